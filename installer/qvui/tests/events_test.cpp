/*
 * Exercises how scene events pick a target, which items they accept, how they copy and guard their
 * pointers, and how item, scene, view and widget handlers dispatch them. It also covers the
 * keyboard-modifier snapshot and the override-cursor stack. The Events fixture gives the scene a
 * canned hit list of a, b and c in that order, with a view origin of (10, 10), so each target
 * choice traces to one item. Handler tests record which callbacks and virtual handlers ran in the
 * global g_calls. Tests that install a keyboard-state reader reset it at the end. Tests that move
 * the override cursor leave it for later tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/qvui/gui/qvcursor.h"
#include "installer/qvui/gui/qvevent.h"
#include "installer/qvui/gui/qveventhandler.h"
#include "installer/qvui/tests/item_harness.h"
#include "installer/qvui/tests/qv_printers.h"

namespace {

using qvtest::RecordingScene;
using qvtest::RecordingView;

// An item of a class that only the registry knows by name.
struct Registered : QvGraphicsItem {
    // Looks the class up by name at construction, so the registry must already hold it, which is
    // why the fixture registers the framework classes first. metaClass() then reports that class,
    // and the window and widget checks below rely on it.
    explicit Registered(const char16_t* className, QvGraphicsItem* parent = nullptr)
        : QvGraphicsItem(parent),
          meta_(QvMetaClassRegistry::instance().find(QvString(className))) {}
    const QvMetaClass* metaClass() const override { return meta_; }
    const QvMetaClass* meta_;
};

struct Events : ::testing::Test {
    // b sits at (10, 10), and only b and c accept the left button. A left-button event therefore
    // passes over a, which is first in the hit list, and lands on b. Client points become scene
    // points by adding the view origin (10, 10).
    Events() {
        qvRegisterFrameworkClasses();
        for (QvGraphicsItem* i : {&a, &b, &c}) scene.addItem(i);
        b.setPos(10, 10);
        b.setAcceptedMouseButtons(QvLeftButton, true);
        c.setAcceptedMouseButtons(QvLeftButton, true);
        scene.under = {&a, &b, &c};
        view.origin = QvPoint(10, 10);
    }
    RecordingScene scene;
    RecordingView view{&scene};
    QvGraphicsItem a, b, c;
};

TEST_F(Events, MouseHitTestSkipsItemsThatRefuseTheButton) {
    QvMouseDownEvent down;
    down.buttons = QvLeftButton;
    down.clientPos = QvPoint(5, 5);
    // Client (5, 5) plus origin (10, 10) gives scene (15, 15), which is the only itemsAt query
    // made. Mapping into b, placed at (10, 10), then gives item point (5, 5).
    EXPECT_EQ(down.deliver(&view), &b);
    EXPECT_EQ(down.scenePos, QvPoint(15, 15));
    EXPECT_EQ(scene.itemsAtQueries, std::vector<QvPoint>{QvPoint(15, 15)});
    EXPECT_EQ(down.target(), &b);
    down.mapToItem(&b);
    EXPECT_EQ(down.itemPos, QvPoint(5, 5));
    // Resolved once per event.
    EXPECT_EQ(down.resolveTarget(&scene), &b);
    EXPECT_EQ(scene.itemsAtQueries.size(), 1u);

    // Without buttons every item passes; the grabber wins over the hit test.
    QvMouseMoveEvent move;
    // A move carries no buttons, so a, first in the hit list, is taken.
    EXPECT_EQ(move.resolveTarget(&scene), &a);
    QvMouseMoveEvent grabbed;
    // A grabber and an item holding the mouse each override the hit test. Each is cleared
    // afterwards so the next case starts from the plain list.
    scene.grabber = &c;
    EXPECT_EQ(grabbed.resolveTarget(&scene), &c);
    scene.grabber = nullptr;
    QvMouseMoveEvent pressed;
    scene.mouseItem = &b;
    EXPECT_EQ(pressed.resolveTarget(&scene), &b);
    scene.mouseItem = nullptr;

    // An item that hides the items below ends the search without a target.
    a.setFlag(QvGraphicsItem::HidesItemsBelow, true);
    QvMouseUpEvent up;
    up.buttons = QvLeftButton;
    // a refuses the left button but still ends the search. b and c, which would accept, are never
    // reached.
    EXPECT_EQ(up.resolveTarget(&scene), nullptr);
    // A wheel goes to a focusable item, else to the focus item.
    QvMouseWheelEvent wheel;
    scene.focus = &c;
    // No listed item is focusable yet, so the focus item c is used. Once a is made focusable, it
    // wins as the first focusable hit.
    EXPECT_EQ(wheel.resolveTarget(&scene), &c);
    a.setFlag(QvGraphicsItem::Focusable, true);
    QvMouseWheelEvent wheel2;
    EXPECT_EQ(wheel2.resolveTarget(&scene), &a);
    // An event built with its target goes straight to that target on delivery.
    QvMouseClickedEvent clicked(&c);
    EXPECT_EQ(clicked.deliver(&view), &c);
}

TEST_F(Events, TargetsOfOtherKinds) {
    // Key events: the grabber, else the stored target, else the focus item.
    QvKeyDownEvent key(13);
    scene.focus = &b;
    EXPECT_EQ(key.resolveTarget(&scene), &b);
    // Each step adds a higher-priority source: focus item b, then stored target c, then grabber a.
    // The same key event is resolved again each time and follows the change, so key targets are
    // not cached the way mouse targets are.
    key.setTarget(&c);
    EXPECT_EQ(key.resolveTarget(&scene), &c);
    scene.grabber = &a;
    EXPECT_EQ(key.resolveTarget(&scene), &a);
    EXPECT_TRUE(key.accepts(&a));
    EXPECT_TRUE(key.accepts(&b));
    EXPECT_FALSE(key.accepts(&c));
    scene.grabber = nullptr;

    QvHoverEnterEvent hover;
    // Hover acceptance needs the AcceptsHover flag. c never gets it here, and b loses acceptance
    // again once hidden.
    b.setFlag(QvGraphicsItem::AcceptsHover, true);
    EXPECT_TRUE(hover.accepts(&b));
    EXPECT_FALSE(hover.accepts(&c));
    b.setVisible(false);
    EXPECT_FALSE(hover.accepts(&b));  // never an invisible item

    QvFocusInEvent focus;
    EXPECT_EQ(focus.reason(), 8);
    EXPECT_FALSE(focus.accepts(&c));
    // A drag start resolves to the item it was built with, but acceptance still depends on
    // AcceptsDrag, so c is refused until the flag is set.
    QvDragStartEvent drag(&c);
    EXPECT_EQ(drag.resolveTarget(&scene), &c);
    EXPECT_FALSE(drag.accepts(&c));
    c.setFlag(QvGraphicsItem::AcceptsDrag, true);
    EXPECT_TRUE(drag.accepts(&c));
    // The wrapper reports the wrapped drag and does not accept c, even though c now accepts drags
    // itself.
    QvEventAcceptedEvent accepted(&drag);
    EXPECT_FALSE(accepted.accepts(&c));
    EXPECT_EQ(accepted.acceptedEvent(), &drag);
    QvPaintEvent paint;
    EXPECT_TRUE(paint.deliversDown());
    EXPECT_FALSE(drag.deliversDown());

    // Window events go to the frame window kept in user-data slot 6.
    Registered window(u"QvFrameWindow");
    scene.user[6] = static_cast<QvGraphicsItem*>(&b);
    QvMoveEvent notAWindow;
    // A plain item in the slot is not a frame window, so the move event gets no target. The
    // registered window does qualify, and resolveTarget also stores it as target().
    EXPECT_EQ(notAWindow.resolveTarget(&scene), nullptr);
    scene.user[6] = static_cast<QvGraphicsItem*>(&window);
    QvResizeEvent resize;
    EXPECT_EQ(resize.resolveTarget(&scene), &window);
    EXPECT_EQ(resize.target(), &window);
    // b was hidden earlier in this test, so resize, like hover, passes over invisible items while
    // visible a is accepted.
    EXPECT_TRUE(resize.accepts(&a));
    EXPECT_FALSE(resize.accepts(&b));  // hidden

    // A hit test only finds widgets.
    Registered widget(u"QvWidgetItem");
    // a comes first in the list but is not a widget, so the hit test passes it over. The scene
    // point is (1, 2) plus origin (10, 10), giving (11, 12).
    scene.under = {&a, &widget};
    QvNcHitTestEvent hit;
    hit.clientPos = QvPoint(1, 2);
    EXPECT_EQ(hit.deliver(&view), &widget);
    EXPECT_EQ(hit.scenePos, QvPoint(11, 12));
    EXPECT_EQ(hit.hitTest, 1);
}

TEST_F(Events, DropsNeverLandOnTheDroppedItem) {
    // The item given at construction is both the reported dropped item and one the drop refuses.
    QvDragDropEvent drop(&a);
    EXPECT_FALSE(drop.accepts(&a));
    EXPECT_FALSE(drop.accepts(&b));  // state bit 13 is not set on plain items
    EXPECT_EQ(drop.droppedItem(), &a);
}

TEST(QvKeyEvent, ModifiersReadWhenBuilt) {
    const struct {
        std::uint8_t state;
        std::uint32_t word;
    } cases[] = {{0, 0},
                 {QvKeyEvent::ShiftDown, 0x2000000},
                 {QvKeyEvent::ControlDown, 0x4000000},
                 {QvKeyEvent::AltDown | QvKeyEvent::ControlDown, 0xC000000}};
    // Static storage lets the lambda read the current row's state without a capture.
    static std::uint8_t state = 0;
    QvKeyEvent::setKeyboardStateReader([] { return state; });
    for (const auto& c : cases) {
        state = c.state;
        // The key is built after state is set for each row, and its modifiers match that row, so
        // they are read when the event is constructed.
        const QvKeyUpEvent key(27, 0x10001);
        EXPECT_EQ(key.modifierBits(), c.state);
        // modifiers() widens the state byte into a word. The Alt plus Control row, 0xC000000,
        // equals Control's 0x4000000 plus 0x8000000, so each bit maps on its own.
        EXPECT_EQ(key.modifiers(), c.word);
        EXPECT_EQ(key.keyCode(), 27u);
        EXPECT_EQ(key.keyData(), 0x10001u);
    }
    // Resetting the reader keeps later tests from reading this test's static state.
    QvKeyEvent::setKeyboardStateReader(nullptr);
}

TEST(QvSceneEvent, GuardedTargetsAndCopies) {
    // Allocated with new so it can be deleted mid-test, which shows that the event's item pointers
    // are guarded.
    auto* item = new QvGraphicsItem;
    QvMouseDownEvent e;
    e.setTarget(item);
    e.setRelatedItem(item);
    e.buttons = 3;
    e.scenePos = QvPoint(4, 5);
    e.setAccepted(true);
    // A copy keeps the target, the accepted flag and the buttons.
    const QvMouseDownEvent copy = e;
    EXPECT_EQ(copy.target(), item);
    EXPECT_TRUE(copy.isAccepted());
    EXPECT_EQ(copy.buttons, 3u);
    QvMouseUpEvent filled;
    // copyMouseFields carries position fields such as scenePos but leaves the target unset.
    filled.copyMouseFields(e);
    EXPECT_EQ(filled.scenePos, QvPoint(4, 5));
    EXPECT_EQ(filled.target(), nullptr);
    delete item;
    // After the delete, the original's target and the copy's related item both read null, so the
    // guard carries over into copies.
    EXPECT_EQ(e.target(), nullptr);
    EXPECT_EQ(copy.relatedItem(), nullptr);
}

// Global so that captureless callbacks and the overrides can both append. Each case clears it
// before dispatching.
std::vector<std::string> g_calls;

// Only these handlers record their names. An event whose virtual handler is not overridden here
// records nothing from the virtual path.
struct RecordingHandler : QvDefaultItemEventHandler {
    using QvDefaultItemEventHandler::QvDefaultItemEventHandler;
    void onMouseDown(QvMouseDownEvent*) override { g_calls.push_back("onMouseDown"); }
    void onMouseClicked(QvMouseClickedEvent*) override { g_calls.push_back("onMouseClicked"); }
    void onKeyUp(QvKeyUpEvent*) override { g_calls.push_back("onKeyUp"); }
    void onChar(QvCharEvent*) override { g_calls.push_back("onChar"); }
    void onDragEnd(QvDragEndEvent*) override { g_calls.push_back("onDragEnd"); }
};

TEST(QvItemEventHandler, CallbacksFirstThenTheVirtualHandlers) {
    QvGraphicsItem item;
    // setEventHandler hands the handler to the item, which deletes a handler it replaces, as the
    // end of this test shows.
    auto* handler = new RecordingHandler(&item);
    item.setEventHandler(handler);
    // Callbacks of one class run in the order they were added. The first one accepts, which stops
    // both the second callback and the onMouseDown override, so the down case records only first.
    handler->addEventCallback(QvMouseDownEvent::staticMetaClass(),
                              [](QvGraphicsItem*, QvSceneEvent* e) {
                                  g_calls.push_back("first");
                                  e->setAccepted(true);
                              });
    handler->addEventCallback(QvMouseDownEvent::staticMetaClass(),
                              [](QvGraphicsItem*, QvSceneEvent*) { g_calls.push_back("second"); });
    // Registered on the base class, this callback fires for none of the derived events below, so
    // no case records base.
    handler->addEventCallback(QvMouseEvent::staticMetaClass(),  // the exact class only
                              [](QvGraphicsItem*, QvSceneEvent*) { g_calls.push_back("base"); });

    const struct {
        QvSceneEvent* (*make)();
        std::vector<std::string> calls;
    } cases[] = {
        {[]() -> QvSceneEvent* { return new QvMouseDownEvent; }, {"first"}},
        {[]() -> QvSceneEvent* { return new QvMouseClickedEvent; }, {"onMouseClicked"}},
        {[]() -> QvSceneEvent* { return new QvMouseHoverEvent; }, {}},  // dropped
        {[]() -> QvSceneEvent* { return new QvKeyUpEvent; }, {"onKeyUp"}},
        {[]() -> QvSceneEvent* { return new QvCharEvent; }, {"onChar"}},
        {[]() -> QvSceneEvent* { return new QvDragEndEvent; }, {"onDragEnd"}},
        {[]() -> QvSceneEvent* { return new QvWidgetEvent; }, {}},
    };
    for (const auto& c : cases) {
        QvSceneEvent* e = c.make();
        g_calls.clear();
        handler->dispatch(e);
        // Streaming the row index makes a failure name its case.
        EXPECT_EQ(g_calls, c.calls) << static_cast<int>(&c - cases);
        delete e;
    }
    // A disabled item's handler runs nothing.
    item.setEnabled(false);
    // The handler's enabled state follows the item's setEnabled calls in both directions.
    EXPECT_FALSE(handler->isEnabled());
    g_calls.clear();
    QvMouseDownEvent down;
    handler->dispatch(&down);
    EXPECT_TRUE(g_calls.empty());
    item.setEnabled(true);
    EXPECT_TRUE(handler->isEnabled());
    // A new handler learns the enabled state; the old one is deleted.
    item.setEnabled(false);
    // Created while the item is disabled. setEventHandler passes that state on and deletes the
    // previous handler, which is not touched afterwards.
    auto* next = new QvItemEventHandler(&item);
    item.setEventHandler(next);
    EXPECT_FALSE(next->isEnabled());
}

TEST(QvItemEventHandler, ACallbackMayDeleteTheItem) {
    auto* item = new QvGraphicsItem;
    auto* handler = new RecordingHandler(item);
    item->setEventHandler(handler);
    // Static so the captureless callback can reach the item. The first callback deletes it, and
    // dispatch must stop before the second callback, so late is never recorded.
    static QvGraphicsItem* victim;
    victim = item;
    handler->addEventCallback(QvMouseDownEvent::staticMetaClass(),
                              [](QvGraphicsItem*, QvSceneEvent*) { delete victim; });
    handler->addEventCallback(QvMouseDownEvent::staticMetaClass(),
                              [](QvGraphicsItem*, QvSceneEvent*) { g_calls.push_back("late"); });
    g_calls.clear();
    QvMouseDownEvent down;
    handler->dispatch(&down);  // no use after free
    EXPECT_TRUE(g_calls.empty());
}

TEST(QvSceneEventHandler, OneCallbackPerClass) {
    RecordingScene scene;
    QvSceneEventHandler handler(&scene);
    static int calls;
    calls = 0;
    handler.setEventCallback(QvResizeEvent::staticMetaClass(),
                             [](QvGraphicsScene*, QvSceneEvent*) { calls += 1; });
    handler.setEventCallback(QvResizeEvent::staticMetaClass(),
                             [](QvGraphicsScene*, QvSceneEvent* e) {
                                 calls += 10;
                                 e->setAccepted(true);
                             });
    QvResizeEvent resize;
    handler.dispatch(&resize);
    // setEventCallback replaces rather than appends, so only the second callback ran: calls is 10,
    // not 11.
    EXPECT_EQ(calls, 10);
    EXPECT_TRUE(resize.isAccepted());

    RecordingView view(&scene);
    QvViewEventHandler viewHandler(&view);
    static QvGraphicsView* seen;
    // The view handler passes its own view to the callback. This callback does not accept, so
    // paint stays unaccepted.
    viewHandler.setEventCallback(QvPaintEvent::staticMetaClass(),
                                 [](QvGraphicsView* v, QvSceneEvent*) { seen = v; });
    QvPaintEvent paint;
    viewHandler.dispatch(&paint);
    EXPECT_EQ(seen, &view);
    EXPECT_FALSE(paint.isAccepted());
}

// Implements the frame-state interface by recording each change as a string, and disabled as a
// flag, so tests can read the order in which the handler drove the states.
struct Frame : QvGraphicsItem, QvFrameItemStates {
    using QvGraphicsItem::QvGraphicsItem;
    void setHoverState(bool on) override { states.push_back(on ? "hover" : "-hover"); }
    void setPressedState(bool on) override { states.push_back(on ? "pressed" : "-pressed"); }
    void setFocusState(bool on) override { states.push_back(on ? "focus" : "-focus"); }
    void setDisabledState(bool on) override { disabled = on; }
    std::vector<std::string> states;
    bool disabled = false;
};

TEST(QvWidgetEventHandler, FrameStatesCursorAndDrag) {
    RecordingScene scene;
    QvGraphicsItem widget(nullptr, &scene);
    Frame* frame = new Frame(&widget);
    // The handler drives the frame's states. setEventHandler then hands the handler to the widget.
    auto* handler = new QvWidgetEventHandler(&widget, frame);
    widget.setEventHandler(handler);

    QvMouseDownEvent down;
    QvMouseUpEvent up;
    QvFocusInEvent in;
    QvFocusOutEvent out;
    // The dispatch order yields pressed, its clearing on release, then focus in and out. The press
    // is accepted but focus in is not.
    for (QvSceneEvent* e : std::initializer_list<QvSceneEvent*>{&down, &up, &in, &out})
        handler->dispatch(e);
    EXPECT_EQ(frame->states, (std::vector<std::string>{"pressed", "-pressed", "focus", "-focus"}));
    EXPECT_TRUE(down.isAccepted());
    EXPECT_FALSE(in.isAccepted());

    // The hand over a draggable widget, the earlier cursor back on leave.
    QvCursor::setOverrideCursor(QvCursor::IBeam);
    // Read after the override is set so the hover pair can later be shown to leave the count
    // unchanged.
    const int saved = QvCursor::savedCount();
    QvHoverEnterEvent enter;
    handler->dispatch(&enter);
    EXPECT_EQ(QvCursor::currentShape(), QvCursor::IBeam);  // not draggable yet
    QvHoverLeaveEvent leave;
    handler->dispatch(&leave);
    // With AcceptsDrag on, the next enter switches to the pointing hand and the next leave
    // restores IBeam.
    widget.setFlag(QvGraphicsItem::AcceptsDrag, true);
    QvHoverEnterEvent enter2;
    handler->dispatch(&enter2);
    EXPECT_EQ(QvCursor::currentShape(), QvCursor::PointingHand);
    EXPECT_EQ(QvCursor::systemCursor(), static_cast<int>(Qt::PointingHandCursor));
    QvHoverLeaveEvent leave2;
    handler->dispatch(&leave2);
    EXPECT_EQ(QvCursor::currentShape(), QvCursor::IBeam);
    // An equal count means the enter saved exactly one cursor and the leave restored it.
    EXPECT_EQ(QvCursor::savedCount(), saved);
    EXPECT_EQ(frame->states.back(), "-hover");

    // A frame window never changes the cursor.
    Registered window(u"QvFrameWindow");
    window.setFlag(QvGraphicsItem::AcceptsDrag, true);
    // No frame is given, and the item reports the QvFrameWindow class, so the cursor stays IBeam
    // even though the item accepts drags.
    QvWidgetEventHandler windowHandler(&window, nullptr);
    QvHoverEnterEvent enter3;
    windowHandler.dispatch(&enter3);
    EXPECT_EQ(QvCursor::currentShape(), QvCursor::IBeam);
    EXPECT_TRUE(enter3.isAccepted());  // without a frame the states are skipped

    widget.setPos(10, 10);
    QvDragMoveEvent move(&widget, QvPoint(1, 1), QvPoint(5, -3));
    handler->dispatch(&move);
    // The new position (15, 7) is the old (10, 10) plus the move's (5, -3).
    EXPECT_EQ(widget.pos(), QvPointF(15, 7));
    EXPECT_TRUE(move.isAccepted());

    // Signals of the dispatch object come first.
    struct Receiver : QvTrackable {
        int heard = 0;
    } receiver;
    handler->signalDispatch()
        ->signal(QvMouseDownEvent::staticMetaClass())
        .connect(
            &receiver, +[](Receiver* r, int, void* p, std::uintptr_t) {
                auto* args = static_cast<QvItemEventArgs*>(p);
                ++r->heard;
                // Accepting in the slot stops the handler before it reaches the frame, so no
                // pressed state is recorded.
                args->event->setAccepted(true);
            });
    frame->states.clear();
    QvMouseDownEvent down2;
    handler->dispatch(&down2);
    EXPECT_EQ(receiver.heard, 1);
    EXPECT_TRUE(frame->states.empty());
    // Once the frame is gone its states are left alone.
    delete frame;
    QvMouseUpEvent up2;
    handler->dispatch(&up2);
    // With the frame deleted the handler no longer calls into it, yet the release is still
    // accepted.
    EXPECT_TRUE(up2.isAccepted());
}

TEST(QvCursor, ShapesSavingAndRestoring) {
    const struct {
        int shape;
        Qt::CursorShape qt;
        bool exists;
    } shapes[] = {
        {0, Qt::ArrowCursor, true},      {1, Qt::UpArrowCursor, true},
        {2, Qt::CrossCursor, true},      {3, Qt::WaitCursor, true},
        {4, Qt::IBeamCursor, true},      {5, Qt::SizeVerCursor, true},
        {6, Qt::SizeHorCursor, true},    {7, Qt::SizeBDiagCursor, true},
        {8, Qt::SizeFDiagCursor, true},  {9, Qt::SizeAllCursor, true},
        {10, Qt::ArrowCursor, true},     {13, Qt::PointingHandCursor, true},
        {14, Qt::ForbiddenCursor, true}, {15, Qt::WhatsThisCursor, true},
        {16, Qt::BusyCursor, true},      {24, Qt::ArrowCursor, false},
        {25, Qt::ArrowCursor, false},    {99, Qt::ArrowCursor, true},
    };
    for (const auto& s : shapes) {
        // qt starts as BlankCursor, which no row expects, so an existing row passes only if
        // qtShape wrote its shape.
        Qt::CursorShape qt = Qt::BlankCursor;
        EXPECT_EQ(QvCursor::qtShape(s.shape, &qt), s.exists) << s.shape;
        if (s.exists) {
            EXPECT_EQ(qt, s.qt) << s.shape;
        }
    }

    QvCursor::setOverrideCursor(QvCursor::Wait);
    EXPECT_EQ(QvCursor::systemCursor(), static_cast<int>(Qt::WaitCursor));
    // Nothing saved here: restoring changes nothing.
    while (QvCursor::savedCount() > 0) QvCursor::restoreOverrideCursor();
    QvCursor::setOverrideCursor(QvCursor::Wait);
    QvCursor::restoreOverrideCursor();
    EXPECT_EQ(QvCursor::currentShape(), QvCursor::Wait);
    // No cursor at all: no current record, the system cursor untouched.
    QvCursor::setOverrideCursor(25);
    EXPECT_EQ(QvCursor::currentShape(), -1);
    EXPECT_EQ(QvCursor::systemCursor(), static_cast<int>(Qt::WaitCursor));
    QvCursor::saveCursor();  // nothing current: nothing saved
    EXPECT_EQ(QvCursor::savedCount(), 0);
    // Cross is saved, SizeAll replaces it, and one restore brings Cross back both as the current
    // record and as the system cursor.
    QvCursor::setOverrideCursor(QvCursor::Cross);
    QvCursor::saveCursor();
    QvCursor::setOverrideCursor(QvCursor::SizeAll);
    QvCursor::restoreOverrideCursor();
    EXPECT_EQ(QvCursor::currentShape(), QvCursor::Cross);
    EXPECT_EQ(QvCursor::systemCursor(), static_cast<int>(Qt::CrossCursor));
    QvCursor arrow;
    EXPECT_EQ(arrow.shape(), 0);
    // A default cursor has shape 0. A cursor of shape 24, which qtShape reports as missing, has
    // shape -1.
    EXPECT_EQ(QvCursor(24).shape(), -1);
}

}  // namespace
