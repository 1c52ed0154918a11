// Event routing through a headless scene with the default scene and view
// handlers: events enter at the view, as the window adapter sends them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/qvui/gui/qveventrouter.h"
#include "installer/qvui/tests/scene_harness.h"

namespace {

using qvtest::EventLog;
using qvtest::HeadlessScene;
using qvtest::LoggedItem;

// The lines of the log for one item whose event names contain one of the parts.
std::vector<std::string> only(const EventLog& log, const std::string& item,
                              std::initializer_list<const char*> parts) {
    // Keeps the lines that start with the item's name and a colon and contain any of the parts,
    // with that prefix cut off. For example, "button:MouseDown" with part Mouse gives "MouseDown".
    // The colon in the prefix test stops "buttons:" from matching "button".
    std::vector<std::string> out;
    for (const std::string& line : log) {
        if (line.rfind(item + ":", 0) != 0) continue;
        for (const char* part : parts)
            if (line.find(part) != std::string::npos) {
                out.push_back(line.substr(item.size() + 1));
                break;
            }
    }
    return out;
}

using Strings = std::vector<std::string>;

// Each test starts from a 400 by 300 page holding a focusable button at (10, 10) and a plain item
// at (10, 100), all accepting the left button. setTestModifiers(0) also installs the test keyboard
// reader.
struct Routing : ::testing::Test {
    Routing() {
        qvRegisterFrameworkClasses();
        qvtest::setTestModifiers(0);
        page = new LoggedItem("page", QvRectF(0, 0, 400, 300), &log);
        page->setAcceptedMouseButtons(QvLeftButton, true);
        button = new LoggedItem("button", QvRectF(10, 10, 100, 30), &log, page);
        button->setAcceptedMouseButtons(QvLeftButton, true);
        button->setFlag(QvGraphicsItem::Focusable, true);
        button->setFocusPolicy(2);
        plain = new LoggedItem("plain", QvRectF(10, 100, 100, 30), &log, page);
        plain->setAcceptedMouseButtons(QvLeftButton, true);
        h.scene->addItem(page);
    }
    // The page is deleted in the destructor body, while h and log still exist. The reader is then
    // removed so later tests do not read this fixture's modifiers.
    ~Routing() override {
        delete page;
        QvKeyEvent::setKeyboardStateReader(nullptr);
    }
    void click(int x, int y) {
        h.press(x, y);
        h.release(x, y);
    }

    HeadlessScene h;
    EventLog log;
    LoggedItem* page;
    LoggedItem* button;
    LoggedItem* plain;
};

TEST_F(Routing, PressAndReleaseMakeOneClickAfterTheRelease) {
    // The same expectations are checked for the focusable button and the plain item.
    for (LoggedItem* item : {button, plain}) {
        log.clear();
        // Five pixels below the item's top edge, so with x = 20 the point falls inside either
        // item's 100 by 30 rectangle.
        const int y = static_cast<int>(item->y()) + 5;
        click(20, y);
        EXPECT_EQ(only(log, qvtest::nameOf(item), {"Mouse"}),
                  (Strings{"MouseDown", "MouseUp", "MouseClicked"}))
            << qvtest::nameOf(item);
        // The page's handler takes no events bubbling up from its children.
        EXPECT_TRUE(only(log, "page", {"Mouse"}).empty());
    }
}

TEST_F(Routing, ReleaseElsewhereMakesNoClickButTheItemHearsTheRelease) {
    // The button is grabbed by its press (click focus); the plain item is not.
    for (LoggedItem* item : {button, plain}) {
        log.clear();
        h.press(20, static_cast<int>(item->y()) + 5);
        // (300, 250) lies on the page but outside both items.
        h.release(300, 250);
        EXPECT_EQ(only(log, qvtest::nameOf(item), {"Mouse"}), (Strings{"MouseDown", "MouseUp"}))
            << qvtest::nameOf(item);
        EXPECT_TRUE(only(log, "page", {"Mouse"}).empty()) << qvtest::nameOf(item);
    }
}

TEST_F(Routing, TheImplicitGrabKeepsMovesOutsideTheItem) {
    // The press makes the button the scene's mouse grabber.
    h.press(20, 20);
    EXPECT_EQ(h.scene->mouseGrabberItem(), button);
    log.clear();
    // move sends the difference between the new and old points, here 330 and 230. Because of the
    // grab, the button still receives it even though the point is outside the button.
    h.move(350, 250, 20, 20);
    EXPECT_EQ(only(log, "button", {"MouseMove"}), (Strings{"MouseMove"}));
    EXPECT_TRUE(only(log, "page", {"MouseMove"}).empty());
    h.release(350, 250);
    EXPECT_EQ(h.scene->mouseGrabberItem(), nullptr);
    log.clear();
    // The release cleared the grabber, so this move goes to the page under the pointer.
    h.move(351, 250, 350, 250);
    EXPECT_EQ(only(log, "page", {"MouseMove"}), (Strings{"MouseMove"}));
}

// With AcceptsDrag set and DragStart accepted, the press and two moves become DragStart and one
// DragMove per move, then DragEnd on release, and no MouseClicked is logged.
TEST_F(Routing, DragStartMovesEndAndNoClick) {
    auto* drag = new LoggedItem("drag", QvRectF(200, 10, 50, 50), &log, page);
    drag->setAcceptedMouseButtons(QvLeftButton, true);
    drag->setFlag(QvGraphicsItem::AcceptsDrag, true);
    drag->handler()->accepting = {QvDragStartEvent::staticMetaClass()};
    h.press(210, 20);
    h.move(215, 22, 210, 20);
    h.move(220, 25, 215, 22);
    h.release(220, 25);
    EXPECT_EQ(only(log, "drag", {"Drag", "Clicked"}),
              (Strings{"DragStart", "DragMove", "DragMove", "DragEnd"}));
    // Slot 7 of the scene's user data is expected to be empty once the drag has ended.
    EXPECT_EQ(h.scene->userData(7), nullptr);
}

// The inner item sits at (20, 20) inside outer, which puts it at 170 to 220 in page coordinates,
// so (180, 180) is inside both. Entering inner sends nothing to outer. Slot 0 holds the innermost
// hovered item.
TEST_F(Routing, HoverEntersInnermostAndLeavesChildFirst) {
    auto* outer = new LoggedItem("outer", QvRectF(150, 150, 200, 100), &log, page);
    auto* inner = new LoggedItem("inner", QvRectF(20, 20, 50, 50), &log, outer);
    outer->setFlag(QvGraphicsItem::AcceptsHover, true);
    inner->setFlag(QvGraphicsItem::AcceptsHover, true);
    h.move(155, 155, 0, 0);
    EXPECT_EQ(only(log, "outer", {"Hover"}), (Strings{"HoverEnter"}));
    EXPECT_EQ(h.scene->userData(0), outer);
    log.clear();
    h.move(180, 180, 155, 155);
    EXPECT_TRUE(only(log, "outer", {"Hover"}).empty());
    EXPECT_EQ(only(log, "inner", {"Hover"}), (Strings{"HoverEnter"}));
    EXPECT_EQ(h.scene->userData(0), inner);
    log.clear();
    h.move(5, 290, 180, 180);
    // Leaving both items sends leave events from the innermost item outward, then the move to the
    // page that is now under the pointer.
    EXPECT_EQ(log, (Strings{"inner:HoverLeave", "outer:HoverLeave", "page:MouseMove"}));

    // A hovered item that leaves the scene leaves the chain without an event.
    h.move(180, 180, 5, 290);
    log.clear();
    // Deleting inner while it is hovered sends no event, so the next move out sends HoverLeave to
    // outer alone.
    delete inner;
    h.move(5, 290, 180, 180);
    EXPECT_EQ(only(log, "outer", {"Hover"}), (Strings{"HoverLeave"}));
}

// Items that hand Tab to the view and step through a ring of their own.
struct RingItem : LoggedItem {
    // Placed at x = 300, 50 by 20, at the given y, and accepting the left button. next and prev
    // start as the item itself, so a lone item forms a ring of one.
    RingItem(const char* name, double y, EventLog* log, QvGraphicsItem* parent)
        : LoggedItem(name, QvRectF(300, y, 50, 20), log, parent) {
        setFlag(QvGraphicsItem::Focusable | 0x80000, true);
        setFocusPolicy(3);
        setAcceptedMouseButtons(QvLeftButton, true);
    }
    QvGraphicsItem* nextInFocusChain() override { return next; }
    QvGraphicsItem* prevInFocusChain() override { return prev; }
    QvGraphicsItem* next = this;
    QvGraphicsItem* prev = this;
};

TEST_F(Routing, ClickFocusTabAndShiftTab) {
    RingItem* ring[3] = {new RingItem("r0", 10, &log, page), new RingItem("r1", 40, &log, page),
                         new RingItem("r2", 70, &log, page)};
    // next is (i + 1) mod 3 and prev is (i + 2) mod 3, so the ring is r0 -> r1 -> r2 -> r0 and
    // backwards the other way.
    for (int i = 0; i < 3; ++i) {
        ring[i]->next = ring[(i + 1) % 3];
        ring[i]->prev = ring[(i + 2) % 3];
    }
    // With r1 disabled, Tab from r0 has to skip over r1.
    ring[1]->setEnabled(false);
    h.scene->setUserData(5, ring[0]);

    click(305, 15);  // r0 takes the focus by click
    EXPECT_EQ(h.scene->focusItem(), ring[0]);
    click(5, 290);  // the page has no click focus: the focus goes
    EXPECT_EQ(h.scene->focusItem(), nullptr);
    click(305, 15);

    // Tab skips the disabled item; Shift+Tab comes back; the walk stops at the head.
    EXPECT_TRUE(h.key(9));
    EXPECT_EQ(h.scene->focusItem(), ring[2]);
    qvtest::setTestModifiers(QvKeyEvent::ShiftDown);
    EXPECT_TRUE(h.key(9));
    EXPECT_EQ(h.scene->focusItem(), ring[0]);
    qvtest::setTestModifiers(QvKeyEvent::ControlDown);
    // With Control held, Tab is not taken: key returns false and the focus stays on r0.
    EXPECT_FALSE(h.key(9));
    EXPECT_EQ(h.scene->focusItem(), ring[0]);
    qvtest::setTestModifiers(0);
    // r2 gained the focus from Tab and lost it to Shift+Tab, once each.
    EXPECT_EQ(only(log, "r2", {"Focus"}), (Strings{"FocusIn", "FocusOut"}));

    // A focus item that keeps Tab (flag 0x80000 clear) gets it itself.
    ring[0]->setFlag(0x80000, false);
    log.clear();
    EXPECT_FALSE(h.key(9));
    EXPECT_EQ(h.scene->focusItem(), ring[0]);
    EXPECT_EQ(only(log, "r0", {"Key"}), (Strings{"KeyDown"}));
}

TEST_F(Routing, AnItemMayDeleteItselfInItsClickHandler) {
    // The callback deletes the clicked item while the click is still being delivered.
    plain->handler()->addEventCallback(QvMouseClickedEvent::staticMetaClass(),
                                       [](QvGraphicsItem* item, QvSceneEvent*) { delete item; });
    click(20, 105);
    // The page is left with the button only, and slot 8 no longer points at the deleted item.
    EXPECT_EQ(page->childItems().size(), 1);
    EXPECT_EQ(h.scene->userData(8), nullptr);
    click(20, 20);  // the scene goes on
    EXPECT_EQ(only(log, "button", {"Clicked"}), (Strings{"MouseClicked"}));
}

TEST_F(Routing, TheViewHandlerAndAcceptedEvents) {
    // The callback lambda captures nothing, so it reaches the counter and the accepting item
    // through the static pointers.
    int accepted = 0;
    static int* counter;
    static QvGraphicsItem* acceptedBy;
    counter = &accepted;
    h.scene->eventHandler()->setEventCallback(
        QvEventAcceptedEvent::staticMetaClass(), [](QvGraphicsScene*, QvSceneEvent* e) {
            ++*counter;
            acceptedBy = static_cast<QvEventAcceptedEvent*>(e)->acceptedEvent()->relatedItem();
        });
    plain->handler()->accepting = {QvMouseDownEvent::staticMetaClass()};
    h.press(20, 105);
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(acceptedBy, plain);
    // Slot 8 is expected to hold the item that accepted the press.
    EXPECT_EQ(h.scene->userData(8), plain);
    // Releases the button so the next press starts a fresh gesture.
    h.release(20, 105);

    // Taken by the view's handler: no scene handler, no item.
    h.view->eventHandler()->setEventCallback(
        QvMouseDownEvent::staticMetaClass(),
        [](QvGraphicsView*, QvSceneEvent* e) { e->setAccepted(true); });
    log.clear();
    accepted = 0;
    h.press(20, 105);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(accepted, 0);
}

// top is added last with z 5, so it is asked before the button. plain has TakesDescending cleared
// and is skipped. The router's depth counter must be back at 0 after delivery.
TEST_F(Routing, DownwardDeliveryAsksChildrenTopmostFirstByTheirBit) {
    auto* top = new LoggedItem("top", QvRectF(0, 0, 10, 10), &log, page);
    top->setZValue(5);
    for (LoggedItem* item : {button, plain, top})
        item->handler()->setFlags(item->handler()->flags() | QvItemEventHandler::TakesDescending);
    plain->handler()->setFlags(plain->handler()->flags() & ~QvItemEventHandler::TakesDescending);
    QvWidgetEvent down;
    down.setFlags(QvEvent::DeliverDown);
    h.scene->sendEventTo(page, &down);
    EXPECT_EQ(log, (Strings{"page:Widget", "top:Widget", "button:Widget"}));
    EXPECT_EQ(QvEventRouter::instance().downDepth(), 0);
}

}  // namespace
