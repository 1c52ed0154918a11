/*
 * Passes each scene event to the callbacks and handlers of the item, scene or view that receives
 * it. Item dispatch runs the callbacks registered for the event's exact class until one accepts,
 * then falls to handleEvent. The default item handler picks one virtual handler by exact class.
 * The widget handler first emits the widget's per-class signals, then maps hover, press and focus
 * onto its frame item's states. It also moves the widget by each drag offset. Each dispatch holds
 * a QvPointer to its own handler, so a callback that deletes it ends the dispatch.
 */
#include "installer/qvui/gui/qveventhandler.h"

#include "installer/qvui/gui/qvcursor.h"
#include "installer/qvui/gui/qvgraphicsitem.h"

// Registers each handler class with its base class and a four-character code, so that inherits and
// qv_cast can walk the chain.
QV_RTTI_IMPL(QvEventHandler, QvRttiObject, qvFourCC("EHER"))
QV_RTTI_IMPL(QvItemEventHandler, QvEventHandler, qvFourCC("IEHR"))
QV_RTTI_IMPL(QvDefaultItemEventHandler, QvItemEventHandler, qvFourCC("DIEH"))
QV_RTTI_IMPL(QvWidgetEventHandler, QvDefaultItemEventHandler, qvFourCC("QVEH"))
QV_RTTI_IMPL(QvSceneEventHandler, QvEventHandler, qvFourCC("SEHR"))
QV_RTTI_IMPL(QvViewEventHandler, QvEventHandler, qvFourCC("VEHR"))
QV_RTTI_IMPL(QvEventSignalDispatch, QvRttiObject, qvFourCC("ESDH"))

void QvEventHandler::handleEvent(QvSceneEvent*) {}

// A null class or callback is dropped. The same callback added twice runs twice.
void QvItemEventHandler::addEventCallback(const QvMetaClass* eventClass, Callback callback) {
    if (!eventClass || !callback) return;
    callbacks_[eventClass].append(callback);
}

// Only the EnabledFlag bit changes. For example, flags 0x7 disabled become 0x3, and the two
// routing bits keep their values.
void QvItemEventHandler::setEnabled(bool enabled) {
    flags_ = enabled ? flags_ | EnabledFlag : flags_ & ~static_cast<std::uint16_t>(EnabledFlag);
}

// A disabled handler ignores the event entirely, callbacks included. The lookup uses metaClass(),
// so a callback registered for a base class never sees a subclass event.
void QvItemEventHandler::dispatch(QvSceneEvent* event) {
    if (!isEnabled() || !event) return;
    QvPointer<QvItemEventHandler> self(this);
    if (!callbacks_.isEmpty()) {
        // A shared hold: callbacks added meanwhile go to a copy.
        const QvList<Callback> list = callbacks_.value(event->metaClass());
        for (auto it = list.constBegin(); it != list.constEnd(); ++it) {
            (*it)(item_, event);
            // The handler or item may have been destroyed inside the callback; touching members
            // after that would use freed memory.
            if (self.isNull() || event->isAccepted()) return;
        }
    }
    if (!event->isAccepted()) handleEvent(event);
}

void QvSceneEventHandler::setEventCallback(const QvMetaClass* eventClass, Callback callback) {
    if (!eventClass) return;
    callbacks_.insert(eventClass, callback);
}

// Unlike item dispatch, there is no enabled check, and the class has at most one callback.
void QvSceneEventHandler::dispatch(QvSceneEvent* event) {
    if (!event) return;
    QvPointer<QvSceneEventHandler> self(this);
    // value() returns the given null default when no callback is registered, so the if skips
    // straight to handleEvent.
    if (Callback callback = callbacks_.value(event->metaClass(), nullptr)) {
        callback(scene_, event);
        if (self.isNull() || event->isAccepted()) return;
    }
    handleEvent(event);
}

void QvViewEventHandler::setEventCallback(const QvMetaClass* eventClass, Callback callback) {
    if (!eventClass) return;
    callbacks_.insert(eventClass, callback);
}

void QvViewEventHandler::dispatch(QvSceneEvent* event) {
    if (!event) return;
    QvPointer<QvViewEventHandler> self(this);
    if (Callback callback = callbacks_.value(event->metaClass(), nullptr)) {
        callback(view_, event);
        if (self.isNull() || event->isAccepted()) return;
    }
    handleEvent(event);
}

namespace {

// Matches only the exact class. For example, a QvSceneMouseEvent passes the QvMouseEvent test
// below but matches no branch and is dropped.
template <typename E>
E* exactly(QvSceneEvent* event) {
    return event->metaClass() == E::staticMetaClass() ? static_cast<E*>(event) : nullptr;
}

}  // namespace

// The family test comes first, so an event reaches at most one family's branches. Char events go
// through qv_cast rather than an exact match.
void QvDefaultItemEventHandler::handleEvent(QvSceneEvent* event) {
    if (event->isAccepted()) return;
    if (event->inherits(QvMouseEvent::staticMetaClass())) {
        if (auto* e = exactly<QvMouseDownEvent>(event)) return onMouseDown(e);
        if (auto* e = exactly<QvMouseUpEvent>(event)) return onMouseUp(e);
        if (auto* e = exactly<QvMouseWheelEvent>(event)) return onMouseWheel(e);
        if (auto* e = exactly<QvMouseMoveEvent>(event)) return onMouseMove(e);
        if (auto* e = exactly<QvMouseDbClickEvent>(event)) return onMouseDbClick(e);
        if (auto* e = exactly<QvMouseClickedEvent>(event)) return onMouseClicked(e);
        return;
    }
    if (event->inherits(QvKeyEvent::staticMetaClass())) {
        if (auto* e = exactly<QvKeyDownEvent>(event)) return onKeyDown(e);
        if (auto* e = exactly<QvKeyUpEvent>(event)) return onKeyUp(e);
        return;
    }
    if (auto* e = qv_cast<QvCharEvent>(event)) return onChar(e);
    if (event->inherits(QvHoverEvent::staticMetaClass())) {
        if (auto* e = exactly<QvHoverEnterEvent>(event)) return onHoverEnter(e);
        if (auto* e = exactly<QvHoverLeaveEvent>(event)) return onHoverLeave(e);
        return;
    }
    if (event->inherits(QvFocusEvent::staticMetaClass())) {
        if (auto* e = exactly<QvFocusInEvent>(event)) return onFocusIn(e);
        if (auto* e = exactly<QvFocusOutEvent>(event)) return onFocusOut(e);
        return;
    }
    if (event->inherits(QvSceneDragEvent::staticMetaClass())) {
        if (auto* e = exactly<QvDragStartEvent>(event)) return onDragStart(e);
        if (auto* e = exactly<QvDragMoveEvent>(event)) return onDragMove(e);
        if (auto* e = exactly<QvDragEndEvent>(event)) return onDragEnd(e);
    }
}

void QvDefaultItemEventHandler::onMouseDown(QvMouseDownEvent*) {}
void QvDefaultItemEventHandler::onMouseUp(QvMouseUpEvent*) {}
void QvDefaultItemEventHandler::onMouseWheel(QvMouseWheelEvent*) {}
void QvDefaultItemEventHandler::onMouseMove(QvMouseMoveEvent*) {}
void QvDefaultItemEventHandler::onMouseDbClick(QvMouseDbClickEvent*) {}
void QvDefaultItemEventHandler::onMouseClicked(QvMouseClickedEvent*) {}
void QvDefaultItemEventHandler::onKeyDown(QvKeyDownEvent*) {}
void QvDefaultItemEventHandler::onKeyUp(QvKeyUpEvent*) {}
void QvDefaultItemEventHandler::onChar(QvCharEvent*) {}
void QvDefaultItemEventHandler::onDragStart(QvDragStartEvent*) {}
void QvDefaultItemEventHandler::onDragMove(QvDragMoveEvent*) {}
void QvDefaultItemEventHandler::onDragEnd(QvDragEndEvent*) {}

void QvDefaultItemEventHandler::onHoverEnter(QvHoverEnterEvent*) {
    if (item()) item()->update();
}
void QvDefaultItemEventHandler::onHoverLeave(QvHoverLeaveEvent*) {
    if (item()) item()->update();
}
void QvDefaultItemEventHandler::onFocusIn(QvFocusInEvent*) {
    if (item()) item()->update();
}
void QvDefaultItemEventHandler::onFocusOut(QvFocusOutEvent*) {
    if (item()) item()->update();
}

// The signals were made with qvNew in signal(), so they are released with qvDelete.
QvEventSignalDispatch::~QvEventSignalDispatch() {
    for (auto it = signals_.constBegin(); it != signals_.constEnd(); ++it) qvDelete(it.value());
}

// operator[] inserts a null slot for a new class, which is then filled, so later calls return the
// same signal.
QvSignal& QvEventSignalDispatch::signal(const QvMetaClass* eventClass) {
    QvSignal*& s = signals_[eventClass];
    if (!s) s = qvNew<QvSignal>();
    return *s;
}

bool QvEventSignalDispatch::emitEvent(QvSceneEvent* event) {
    QvSignal* s = signals_.value(event->metaClass(), nullptr);
    if (!s) return false;
    // args lives on this stack frame, so slots must not keep the pointer after emit returns.
    QvItemEventArgs args{item_, event};
    s->emit(0, &args);
    return true;
}

// The dynamic_cast yields null when the frame item does not implement QvFrameItemStates, and every
// state call is then skipped.
QvWidgetEventHandler::QvWidgetEventHandler(QvGraphicsItem* item, QvGraphicsItem* frameItem)
    : QvDefaultItemEventHandler(item),
      frame_(frameItem),
      states_(dynamic_cast<QvFrameItemStates*>(frameItem)) {}

QvWidgetEventHandler::~QvWidgetEventHandler() {
    delete dispatch_;
}

QvEventSignalDispatch* QvWidgetEventHandler::signalDispatch() {
    if (!dispatch_) dispatch_ = new QvEventSignalDispatch(item());
    return dispatch_;
}

// states_ is a raw pointer into the frame item, so it is used only while the QvPointer to that
// item is still alive.
QvFrameItemStates* QvWidgetEventHandler::states() const {
    return frame_.isNull() ? nullptr : states_;
}

// The frame-window check goes by class name, so subclasses of QvFrameWindow are excluded too.
bool QvWidgetEventHandler::showsHandCursor() const {
    QvGraphicsItem* widget = item();
    return widget && (widget->flags() & QvGraphicsItem::AcceptsDrag) &&
           !widget->inherits(QvString(u"QvFrameWindow"));
}

void QvWidgetEventHandler::setEnabled(bool enabled) {
    QvDefaultItemEventHandler::setEnabled(enabled);
    if (QvFrameItemStates* s = states()) s->setDisabledState(!enabled);
}

// Signals run only once signalDispatch() has created the dispatcher. The emit result is ignored,
// and the accepted flag alone decides whether the default handlers run.
void QvWidgetEventHandler::handleEvent(QvSceneEvent* event) {
    if (dispatch_) {
        QvPointer<QvWidgetEventHandler> self(this);
        dispatch_->emitEvent(event);
        if (self.isNull() || event->isAccepted()) return;
    }
    QvDefaultItemEventHandler::handleEvent(event);
}

void QvWidgetEventHandler::onMouseDown(QvMouseDownEvent* event) {
    if (QvFrameItemStates* s = states()) s->setPressedState(true);
    event->setAccepted(true);
}

void QvWidgetEventHandler::onMouseUp(QvMouseUpEvent* event) {
    if (QvFrameItemStates* s = states()) s->setPressedState(false);
    event->setAccepted(true);
}

void QvWidgetEventHandler::onHoverEnter(QvHoverEnterEvent* event) {
    if (item()) item()->update();
    if (QvFrameItemStates* s = states()) s->setHoverState(true);
    // Leave restores only if showsHandCursor still holds, so each save is matched with a restore
    // only while the item's drag flag and class stay the same between enter and leave.
    if (showsHandCursor()) {
        QvCursor::saveCursor();
        QvCursor::setOverrideCursor(QvCursor::PointingHand);
    }
    event->setAccepted(true);
}

void QvWidgetEventHandler::onHoverLeave(QvHoverLeaveEvent* event) {
    if (item()) item()->update();
    if (QvFrameItemStates* s = states()) s->setHoverState(false);
    if (showsHandCursor()) QvCursor::restoreOverrideCursor();
    event->setAccepted(true);
}

// The focus handlers leave the event unaccepted, unlike the hover and press handlers.
void QvWidgetEventHandler::onFocusIn(QvFocusInEvent*) {
    if (item()) item()->update();
    if (QvFrameItemStates* s = states()) s->setFocusState(true);
}

void QvWidgetEventHandler::onFocusOut(QvFocusOutEvent*) {
    if (item()) item()->update();
    if (QvFrameItemStates* s = states()) s->setFocusState(false);
}

void QvWidgetEventHandler::onDragStart(QvDragStartEvent* event) {
    event->setAccepted(true);
}

// offset is the movement since the previous drag event. For example, a widget at (10, 20) with
// offset (3, -5) moves to (13, 15).
void QvWidgetEventHandler::onDragMove(QvDragMoveEvent* event) {
    if (QvGraphicsItem* widget = item()) {
        const QvPointF p = widget->pos();
        widget->setPos(QvPointF(p.x + event->offset().x, p.y + event->offset().y));
    }
    event->setAccepted(true);
}

void QvWidgetEventHandler::onDragEnd(QvDragEndEvent* event) {
    event->setAccepted(true);
}
