// The scene's own bookkeeping: repaint coalescing on the fake clock,
// membership and its notifications, stacking of top-level items, focus,
// mouse grabbers and user-data slots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/qvui/kernel/qvtimer.h"
#include "installer/qvui/tests/fake_clock.h"
#include "installer/qvui/tests/qv_printers.h"
#include "installer/qvui/tests/scene_harness.h"

namespace {

using qvtest::EventLog;
using qvtest::HandOverView;
using qvtest::LoggedItem;
using Strings = std::vector<std::string>;

// Each test owns a fake clock. The tests advance it by 16 after deleting their items, running any
// tick still queued before the scene is destroyed.
struct SceneTest : ::testing::Test {
    SceneTest() { qvRegisterFrameworkClasses(); }
    QvFakeClock clock;
    EventLog log;
};

TEST_F(SceneTest, UpdatesWithinOneTickReachEachViewAsOneHandOver) {
    QvGraphicsScene scene;
    HandOverView first(&scene), second(&scene);
    auto* item = new LoggedItem("item", QvRectF(0, 0, 200, 100), &log);
    scene.addItem(item);
    // Flushes the tick queued by addItem and clears its records, so only the requests below are
    // counted.
    clock.advance(16);
    first.handOvers.clear();
    second.handOvers.clear();

    // Three requests; nothing is handed over before the tick.
    scene.update(QvRectF(0, 0, 10, 10));
    // With the first request counted as time 0, the two further requests arrive at 5, nothing is
    // handed over at 15, and at 16 each view receives one hand-over holding all three rectangles.
    clock.advance(5);
    item->update(QvRectF(20, 20, 5, 5));
    scene.update(QvRectF(40, 40, 10, 10));
    clock.advance(10);
    EXPECT_TRUE(first.handOvers.empty());
    clock.advance(1);
    ASSERT_EQ(first.handOvers.size(), 1u);
    EXPECT_EQ(first.handOvers[0].size(), 3u);
    EXPECT_EQ(second.handOvers.size(), 1u);
    EXPECT_FALSE(scene.isRepaintPending());

    // An item's own repaint marks clear once the tick has run.
    item->update();
    EXPECT_TRUE(item->state() & QvGraphicsItem::DirtyPending);
    clock.advance(16);
    EXPECT_FALSE(item->state() & QvGraphicsItem::RepaintBits);
    delete item;
    clock.advance(16);
}

TEST_F(SceneTest, AWholeSceneRequestReplacesTheTicksRectangles) {
    QvGraphicsScene scene;
    HandOverView view(&scene);
    auto* item = new LoggedItem("item", QvRectF(10, 10, 100, 50), &log);
    scene.addItem(item);
    clock.advance(16);
    view.handOvers.clear();
    // A rectangle of zero width schedules no repaint.
    scene.update(QvRectF(0, 0, 0, 10));  // no width: nothing
    EXPECT_FALSE(scene.isRepaintPending());
    scene.update(QvRectF(20, 20, 5, 5));
    scene.update(QvRectF(0, 0, 500, 500));
    scene.update(QvRectF(30, 30, 5, 5));  // ignored while the whole scene waits
    clock.advance(16);
    // The 500 by 500 request replaced the earlier small rectangle and shut out the later one. The
    // view gets two rectangles, the second being the item's own geometry.
    ASSERT_EQ(view.handOvers.size(), 1u);
    ASSERT_EQ(view.handOvers[0].size(), 2u);
    EXPECT_EQ(view.handOvers[0][1], QvRectF(10, 10, 100, 50));
    delete item;
    clock.advance(16);
}

// Every KindLog appends to the one static vector through its reference member, so lines from both
// scenes interleave in the order the notifications fire. Each line is the listener's name, then
// the kind number, then the item's name, as in "a0T".
struct KindLog : QvGraphicsSceneListener {
    explicit KindLog(std::string n) : name(std::move(n)) {}
    void notify(int kind, QvGraphicsScene*, QvGraphicsItem* item) override {
        lines.push_back(name + std::to_string(kind) + qvtest::nameOf(item));
    }
    std::string name;
    std::vector<std::string>& lines = shared;
    static std::vector<std::string> shared;
};
std::vector<std::string> KindLog::shared;

TEST_F(SceneTest, MovingAnItemBetweenScenesNotifiesBoth) {
    QvGraphicsScene a, b;
    KindLog la("a"), lb("b");
    a.addListener(&la);
    b.addListener(&lb);
    KindLog::shared.clear();
    auto* top = new LoggedItem("T", QvRectF(0, 0, 10, 10), &log);
    new LoggedItem("c", QvRectF(0, 0, 5, 5), &log, top);
    a.addItem(top);
    // Adding the tree sends kinds 0, 4 and 1 for T before 0 and 1 for its child c.
    EXPECT_EQ(KindLog::shared, (Strings{"a0T", "a4T", "a1T", "a0c", "a1c"}));
    KindLog::shared.clear();
    b.addItem(top);
    // Moving the tree notifies b's kind 0 first, then a's notifications for T and c, then b's
    // remaining ones, with the child last.
    EXPECT_EQ(KindLog::shared,
              (Strings{"b0T", "a2T", "a3T", "a2c", "a3c", "a5T", "b4T", "b1T", "b0c", "b1c"}));
    EXPECT_TRUE(a.topLevelItems().isEmpty());
    EXPECT_EQ(top->childItems().at(0)->scene(), &b);
    // Removing a live top-level item takes its subtree along and keeps it whole.
    b.removeItem(top);
    EXPECT_EQ(top->childItems().size(), 1);
    EXPECT_EQ(top->childItems().at(0)->scene(), nullptr);
    delete top;
    clock.advance(16);
}

// topLevelItems lists the highest item first. Among equal z values the later insertion is above,
// and raising a to z 1 moves it to the front.
TEST_F(SceneTest, TopLevelStackingByZThenInsertion) {
    QvGraphicsScene scene;
    LoggedItem* items[3];
    for (int i = 0; i < 3; ++i) {
        items[i] = new LoggedItem(std::string(1, static_cast<char>('a' + i)).c_str(),
                                  QvRectF(0, 0, 10, 10), &log);
        scene.addItem(items[i]);
    }
    const auto order = [&] {
        std::string s;
        const QvList<QvGraphicsItem*>& top = scene.topLevelItems();
        for (auto it = top.constBegin(); it != top.constEnd(); ++it) s += qvtest::nameOf(*it);
        return s;
    };
    EXPECT_EQ(order(), "cba");  // equal z: the later one is above
    items[0]->setZValue(1);
    EXPECT_EQ(order(), "acb");
    delete items[1];
    EXPECT_EQ(order(), "ac");
    // After b is deleted, the sequence numbers are renumbered to 0 and 1 in the old order.
    EXPECT_EQ(items[0]->sequenceNumber(), 0);  // compacted by the sort, order kept
    EXPECT_EQ(items[2]->sequenceNumber(), 1);
    delete items[0];
    delete items[2];
    clock.advance(16);
}

TEST_F(SceneTest, FocusRules) {
    QvGraphicsScene scene;
    auto* a = new LoggedItem("a", QvRectF(0, 0, 10, 10), &log);
    auto* b = new LoggedItem("b", QvRectF(0, 0, 10, 10), &log);
    auto* proxy = new LoggedItem("p", QvRectF(0, 0, 10, 10), &log);
    for (LoggedItem* i : {a, b, proxy}) {
        i->setFlag(QvGraphicsItem::Focusable, true);
        scene.addItem(i);
    }
    proxy->setFocusProxy(a);
    // The focus follows the proxy chain to its end, so the proxy passes it to a.
    scene.setFocusItem(proxy, 0);  // the end of the proxy chain takes it
    EXPECT_EQ(scene.focusItem(), a);

    // Hidden or disabled items cannot take the focus: the old item loses it.
    for (bool hide : {true, false}) {
        scene.setFocusItem(a, 0);
        log.clear();
        if (hide)
            b->hide();
        else
            b->setEnabled(false);
        // b is hidden or disabled and refused, yet a still loses the focus, with FocusOut as its
        // only event.
        scene.setFocusItem(b, 1);
        EXPECT_EQ(scene.focusItem(), nullptr);
        EXPECT_EQ(log, (Strings{"a:FocusOut"}));
        b->show();
        b->setEnabled(true);
    }
    // setFocus(0) after clearFocus gives the focus back.
    scene.setFocusItem(b, 0);
    scene.clearFocus();
    // clearFocus keeps the last focus item in slot 2, and setFocus(0) gives it back.
    EXPECT_EQ(scene.userData(2), b);
    scene.setFocus(0);
    EXPECT_EQ(scene.focusItem(), b);

    // Removing the focus item: no event, the flag stays, setFocus does nothing.
    log.clear();
    // Removing the focus item clears it without an event, but hasFocus stays true. setFocus then
    // has nothing to give back.
    scene.removeItem(b);
    EXPECT_EQ(scene.focusItem(), nullptr);
    EXPECT_TRUE(scene.hasFocus());
    EXPECT_TRUE(log.empty());
    scene.setFocus(0);
    EXPECT_EQ(scene.focusItem(), nullptr);
    delete b;
    delete a;
    delete proxy;
    clock.advance(16);
}

TEST_F(SceneTest, GrabbersAndUserDataSlots) {
    QvGraphicsScene scene;
    auto* a = new LoggedItem("a", QvRectF(0, 0, 10, 10), &log);
    auto* b = new LoggedItem("b", QvRectF(0, 0, 10, 10), &log);
    auto* c = new LoggedItem("c", QvRectF(0, 0, 10, 10), &log);
    for (LoggedItem* i : {a, b, c}) scene.addItem(i);
    scene.grabMouse(a, true);
    // After a's grab and then b's, the count is 1 and b is the grabber.
    scene.grabMouse(b, false);  // an implicit grab gives way
    EXPECT_EQ(scene.grabberCount(), 1);
    EXPECT_EQ(scene.mouseGrabberItem(), b);
    scene.grabMouse(c, false);
    // Ungrabbing b also drops c, which was grabbed after it.
    scene.ungrabMouse(b);  // c, above it, goes too
    EXPECT_EQ(scene.mouseGrabberItem(), nullptr);
    scene.grabMouse(a, false);
    scene.ungrabImplicit();  // explicit: stays
    EXPECT_EQ(scene.mouseGrabberItem(), a);

    // Deleting a must clear its grab and every slot pointing at it, while slot 1, which holds b,
    // is kept.
    for (int slot : {0, 6, 7, 8, 10}) scene.setUserData(slot, a);
    scene.setUserData(1, b);
    delete a;
    EXPECT_EQ(scene.mouseGrabberItem(), nullptr);
    for (int slot : {0, 6, 7, 8, 10}) EXPECT_EQ(scene.userData(slot), nullptr) << slot;
    EXPECT_EQ(scene.userData(1), b);
    // Slot 15 is out of range: setting it is ignored and reading it gives null.
    scene.setUserData(15, b);  // out of range: ignored
    EXPECT_EQ(scene.userData(15), nullptr);
    delete b;
    delete c;
    clock.advance(16);
}

TEST_F(SceneTest, AScenePutsTheItemsItOwnsAway) {
    auto* scene = new QvGraphicsScene;
    auto* view = new HandOverView(scene);
    // With OwnsTopLevelItems set, deleting the scene deletes its top-level items. The QvPointer
    // shows this by becoming null.
    scene->setFlag(QvGraphicsScene::OwnsTopLevelItems, true);
    QvPointer<QvGraphicsItem> item(new LoggedItem("i", QvRectF(0, 0, 10, 10), &log));
    scene->addItem(item);
    // Queues a repaint that is still pending when the scene is deleted.
    item->update();
    delete scene;
    EXPECT_TRUE(item.isNull());
    // The view survives the scene, and its scene pointer is expected to be null.
    EXPECT_EQ(view->scene(), nullptr);
    delete view;
}

}  // namespace
