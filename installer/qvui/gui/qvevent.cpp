/*
 * Implements how each event class finds its target and which items it accepts. deliver maps view
 * coordinates into the event and then calls resolveTarget. Mouse-like events hit test the scene
 * topmost first through firstAccepting, filtered by their class's accepts, and a mouse grabber
 * always wins. Key and char events go to the grabber, then to an explicit target, then to the
 * focus item. They read modifier state once, at construction, through a reader that can be
 * replaced.
 */
#include "installer/qvui/gui/qvevent.h"

#include <QtGui/QGuiApplication>

#include "installer/qvui/gui/qvgraphicsitem.h"
#include "installer/qvui/gui/qvgraphicsscene.h"
#include "installer/qvui/gui/qvgraphicsview.h"

QV_RTTI_IMPL(QvEvent, QvRttiObject, 0)
QV_RTTI_IMPL(QvSceneEvent, QvEvent, 0)
QV_RTTI_IMPL(QvCharEvent, QvSceneEvent, 0)
QV_RTTI_IMPL(QvEraseBkgndEvent, QvSceneEvent, 0)
QV_RTTI_IMPL(QvEventAcceptedEvent, QvSceneEvent, 0)
QV_RTTI_IMPL(QvFocusEvent, QvSceneEvent, 0)
QV_RTTI_IMPL(QvFocusGainEvent, QvFocusEvent, 0)
QV_RTTI_IMPL(QvFocusInEvent, QvFocusEvent, 0)
QV_RTTI_IMPL(QvFocusOutEvent, QvFocusEvent, 0)
QV_RTTI_IMPL(QvHoverEvent, QvSceneEvent, 0)
QV_RTTI_IMPL(QvHoverEnterEvent, QvHoverEvent, 0)
QV_RTTI_IMPL(QvHoverGainEvent, QvHoverEvent, 0)
QV_RTTI_IMPL(QvHoverLeaveEvent, QvHoverEvent, 0)
QV_RTTI_IMPL(QvKeyEvent, QvSceneEvent, 0)
QV_RTTI_IMPL(QvKeyDownEvent, QvKeyEvent, 0)
QV_RTTI_IMPL(QvKeyUpEvent, QvKeyEvent, 0)
QV_RTTI_IMPL(QvMouseEvent, QvSceneEvent, 0)
QV_RTTI_IMPL(QvDragDropEvent, QvMouseEvent, 0)
QV_RTTI_IMPL(QvMouseClickedEvent, QvMouseEvent, 0)
QV_RTTI_IMPL(QvMouseDbClickEvent, QvMouseEvent, 0)
QV_RTTI_IMPL(QvMouseDownEvent, QvMouseEvent, 0)
QV_RTTI_IMPL(QvMouseHoverEvent, QvMouseEvent, 0)
QV_RTTI_IMPL(QvMouseLeaveEvent, QvMouseEvent, 0)
QV_RTTI_IMPL(QvMouseMoveEvent, QvMouseEvent, 0)
QV_RTTI_IMPL(QvMouseUpEvent, QvMouseEvent, 0)
QV_RTTI_IMPL(QvMouseWheelEvent, QvMouseEvent, 0)
QV_RTTI_IMPL(QvSceneMouseEvent, QvMouseEvent, 0)
QV_RTTI_IMPL(QvMouseNcToClientEvent, QvSceneEvent, 0)
QV_RTTI_IMPL(QvPaintEvent, QvSceneEvent, 0)
QV_RTTI_IMPL(QvSceneDragEvent, QvSceneEvent, 0)
QV_RTTI_IMPL(QvDragEndEvent, QvSceneDragEvent, 0)
QV_RTTI_IMPL(QvDragMoveEvent, QvSceneDragEvent, 0)
QV_RTTI_IMPL(QvDragStartEvent, QvSceneDragEvent, 0)
QV_RTTI_IMPL(QvUpdateHoverEvent, QvSceneEvent, 0)
QV_RTTI_IMPL(QvWidgetEvent, QvSceneEvent, 0)
QV_RTTI_IMPL(QvWinEventBase, QvSceneEvent, 0)
QV_RTTI_IMPL(QvMoveEvent, QvWinEventBase, 0)
QV_RTTI_IMPL(QvResizeEvent, QvWinEventBase, 0)
QV_RTTI_IMPL(QvWinCommandEventBase, QvWinEventBase, 0)
QV_RTTI_IMPL(QvWinCommandEvent, QvWinCommandEventBase, 0)
QV_RTTI_IMPL(QvWinSysCommandEvent, QvWinCommandEventBase, 0)
QV_RTTI_IMPL(QvWinEvent, QvWinEventBase, 0)
QV_RTTI_IMPL(QvNcHitTestEvent, QvWinEvent, 0)
QV_RTTI_IMPL(QvWinOnShowEvent, QvWinEventBase, 0)
QV_RTTI_IMPL(QvWindowEvent, QvWinEventBase, 0)

namespace {

std::uint8_t platformKeyboardState() {
    // Reports no modifiers when no QGuiApplication exists.
    if (!QGuiApplication::instance()) return 0;
    const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
    std::uint8_t bits = 0;
    if (m & Qt::ShiftModifier) bits |= QvKeyEvent::ShiftDown;
    if (m & Qt::ControlModifier) bits |= QvKeyEvent::ControlDown;
    if (m & Qt::AltModifier) bits |= QvKeyEvent::AltDown;
    return bits;
}

// The reader every QvKeyEvent constructor calls; setKeyboardStateReader swaps it.
QvKeyEvent::KeyboardStateReader g_keyboardState = &platformKeyboardState;

// The first item under pos, topmost first, that event accepts; an item that
// hides the items below it ends the search.
QvGraphicsItem* firstAccepting(QvSceneEvent* event, QvGraphicsScene* scene, const QvPoint& pos) {
    const QvList<QvGraphicsItem*> items = scene->itemsAt(pos);
    for (auto it = items.constBegin(); it != items.constEnd(); ++it) {
        QvGraphicsItem* item = *it;
        if (event->accepts(item)) return item;
        // With items [A, B, C], where B hides the items below and neither A nor B is accepted, the
        // result is null and C is never tested.
        if (item->flags() & QvGraphicsItem::HidesItemsBelow) break;
    }
    return nullptr;
}

QvGraphicsItem* keyTarget(QvSceneEvent* event, QvGraphicsScene* scene) {
    if (scene) {
        // A grabber takes key input ahead of any target set on the event.
        if (QvGraphicsItem* grabber = scene->mouseGrabberItem()) return grabber;
    }
    if (QvGraphicsItem* target = event->target()) return target;
    return scene ? scene->focusItem() : nullptr;
}

bool keyAccepts(QvGraphicsItem* item) {
    QvGraphicsScene* scene = item->scene();
    // An item accepts keys when it has focus or grabs the mouse.
    return item->hasFocus() || (scene && scene->mouseGrabberItem() == item);
}

}  // namespace

// Base events carry no positions, so both mappings do nothing, and resolveTarget returns whatever
// target was set.
void QvSceneEvent::mapFromView(QvGraphicsView*) {}
void QvSceneEvent::mapToItem(QvGraphicsItem*) {}

QvGraphicsItem* QvSceneEvent::resolveTarget(QvGraphicsScene*) {
    return target();
}

QvGraphicsItem* QvSceneEvent::deliver(QvGraphicsView* view) {
    mapFromView(view);
    return resolveTarget(view ? view->scene() : nullptr);
}

bool QvSceneEvent::accepts(QvGraphicsItem*) {
    return true;
}

void QvMouseEvent::mapFromView(QvGraphicsView* view) {
    // scenePos keeps its old value when there is no view.
    if (view) scenePos = view->mapToScene(clientPos);
}

void QvMouseEvent::mapToItem(QvGraphicsItem* item) {
    if (!item) return;
    const QvPointF local = item->mapFromScene(QvPointF(scenePos));
    // Only itemPos changes, so scenePos must already be mapped.
    itemPos = local.toPoint();
}

QvGraphicsItem* QvMouseEvent::hitTest(QvGraphicsScene* scene) {
    if (!scene) return nullptr;
    // Checked on every call, so a grab taken after an earlier hit test still wins.
    if (QvGraphicsItem* grabber = scene->mouseGrabberItem()) {
        setTarget(grabber);
        return grabber;
    }
    // The scene hit test runs at most once per event. Later calls return the stored target, which
    // stays as it was when no item accepts.
    if (!hitTestDone_) {
        hitTestDone_ = true;
        if (QvGraphicsItem* item = firstAccepting(this, scene, scenePos)) setTarget(item);
    }
    return target();
}

QvGraphicsItem* QvMouseEvent::resolveTarget(QvGraphicsScene* scene) {
    return hitTest(scene);
}

bool QvMouseEvent::accepts(QvGraphicsItem* item) {
    // Events with no buttons, such as moves, accept any item; otherwise buttons 2 accepts an item
    // taking buttons 3 but not one taking 1.
    if (buttons == 0) return true;
    return (item->acceptedMouseButtons() & buttons) != 0;
}

void QvMouseEvent::copyMouseFields(const QvMouseEvent& other) {
    // itemPos is not copied, so callers set it separately.
    screenPos = other.screenPos;
    clientPos = other.clientPos;
    scenePos = other.scenePos;
    mappedPos = other.mappedPos;
    buttons = other.buttons;
    setView(other.view());
}

QvGraphicsItem* QvMouseClickedEvent::resolveTarget(QvGraphicsScene*) {
    // Resolves to the clicked item without a hit test.
    return clicked_;
}

QvGraphicsItem* QvMouseClickedEvent::deliver(QvGraphicsView* view) {
    mapFromView(view);
    return clicked_;
}

QvGraphicsItem* QvMouseMoveEvent::resolveTarget(QvGraphicsScene* scene) {
    if (!scene) return nullptr;
    // The order is the grabber, then the scene's current mouse item, then a fresh hit test.
    if (QvGraphicsItem* grabber = scene->mouseGrabberItem()) {
        setTarget(grabber);
        return grabber;
    }
    if (QvGraphicsItem* current = scene->currentMouseItem()) {
        setTarget(current);
        return current;
    }
    return hitTest(scene);
}

QvGraphicsItem* QvMouseWheelEvent::resolveTarget(QvGraphicsScene* scene) {
    // Falls back to the focus item when no focusable item is under the pointer.
    if (QvGraphicsItem* item = hitTest(scene)) return item;
    return scene ? scene->focusItem() : nullptr;
}

bool QvMouseWheelEvent::accepts(QvGraphicsItem* item) {
    return (item->flags() & QvGraphicsItem::Focusable) != 0;
}

QvDragDropEvent::QvDragDropEvent(QvGraphicsItem* dropped) : dropped_(dropped) {}

bool QvDragDropEvent::accepts(QvGraphicsItem* item) {
    // The dropped item never accepts its own drop.
    if (item == dropped_.get()) return false;
    constexpr std::uint32_t needed = (1u << 13) | QvGraphicsItem::Visible | QvGraphicsItem::Enabled;
    // Every bit of needed must be set in the item's state.
    return (item->state() & needed) == needed;
}

QvKeyEvent::QvKeyEvent(std::uint32_t keyCode, std::uint32_t keyData)
    : keyCode_(keyCode), keyData_(keyData), modifierBits_(g_keyboardState()), modifiers_(0) {
    if (modifierBits_ & ShiftDown) modifiers_ |= ShiftModifier;
    if (modifierBits_ & ControlDown) modifiers_ |= ControlModifier;
    if (modifierBits_ & AltDown) modifiers_ |= AltModifier;
}

void QvKeyEvent::setKeyboardStateReader(KeyboardStateReader reader) {
    // A null reader brings back the platform reader.
    g_keyboardState = reader ? reader : &platformKeyboardState;
}

QvGraphicsItem* QvKeyEvent::resolveTarget(QvGraphicsScene* scene) {
    return keyTarget(this, scene);
}

bool QvKeyEvent::accepts(QvGraphicsItem* item) {
    return keyAccepts(item);
}

QvGraphicsItem* QvCharEvent::resolveTarget(QvGraphicsScene* scene) {
    return keyTarget(this, scene);
}

bool QvCharEvent::accepts(QvGraphicsItem* item) {
    return keyAccepts(item);
}

bool QvFocusEvent::accepts(QvGraphicsItem* item) {
    return (item->flags() & QvGraphicsItem::Focusable) != 0;
}

bool QvHoverEvent::accepts(QvGraphicsItem* item) {
    return item->isVisible() && (item->flags() & QvGraphicsItem::AcceptsHover) != 0;
}

bool QvSceneDragEvent::accepts(QvGraphicsItem* item) {
    return (item->flags() & QvGraphicsItem::AcceptsDrag) != 0;
}

QvGraphicsItem* QvWinEventBase::resolveTarget(QvGraphicsScene* scene) {
    // An explicit target wins; otherwise the item in scene slot 6 is used, and only if it inherits
    // QvFrameWindow.
    if (QvGraphicsItem* t = target()) return t;
    if (!scene) return nullptr;
    auto* window = static_cast<QvGraphicsItem*>(scene->userData(6));
    if (window && window->inherits(QvString(u"QvFrameWindow"))) {
        setTarget(window);
        return window;
    }
    return nullptr;
}

bool QvResizeEvent::accepts(QvGraphicsItem* item) {
    return item->isVisible();
}

void QvNcHitTestEvent::mapFromView(QvGraphicsView* view) {
    if (view) scenePos = view->mapToScene(clientPos);
}

QvGraphicsItem* QvNcHitTestEvent::resolveTarget(QvGraphicsScene* scene) {
    if (!scene) return nullptr;
    if (QvGraphicsItem* grabber = scene->mouseGrabberItem()) {
        setTarget(grabber);
        return grabber;
    }
    // The same once-per-event hit test as mouse events, limited by accepts to QvWidgetItem items.
    if (!hitTestDone_) {
        hitTestDone_ = true;
        if (QvGraphicsItem* item = firstAccepting(this, scene, scenePos)) setTarget(item);
    }
    return target();
}

bool QvNcHitTestEvent::accepts(QvGraphicsItem* item) {
    return item->inherits(QvString(u"QvWidgetItem"));
}
