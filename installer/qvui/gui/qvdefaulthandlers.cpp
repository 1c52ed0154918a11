/*
 * Supplies the default scene and view handlers. The scene handler turns press, move and release
 * into drags, clicks and implicit grabs, and keeps state across calls in scene user-data slots.
 * Slot 8 holds the pressed item, slot 7 the dragged item, and slot 10 is non-null once a drag has
 * moved; implicitGrabs_ counts the grabs to undo. The view handler caches the items under the
 * mouse for each event and diffs a hover chain to send leave and enter events. After every send,
 * QvPointer guards are checked, since handlers can destroy the scene, the handler or items.
 */
#include "installer/qvui/gui/qvdefaulthandlers.h"

#include <cstring>

#include "installer/qvui/core/qvpointer.h"
#include "installer/qvui/gui/qveventrouter.h"
#include "installer/qvui/gui/qvgraphicsitem.h"
#include "installer/qvui/gui/qvgraphicssceneindex.h"
#include "installer/qvui/gui/qvgraphicsview.h"

QV_RTTI_IMPL(QvDefaultSceneEventHandler, QvSceneEventHandler, qvFourCC("DSEH"))
QV_RTTI_IMPL(QvDefaultViewEventHandler, QvViewEventHandler, qvFourCC("DVEH"))

namespace {

// Item flags read here.
constexpr std::uint32_t kClickStopsFocusSearch = 0x20000;
constexpr std::uint32_t kLetsViewHandleTab = 0x80000;
constexpr int kTabKey = 9;

// Matches the exact class only, so a subclass of, say, QvMouseDownEvent gets none of the
// mouse-down handling.
template <typename E>
E* exactly(QvSceneEvent* event) {
    return event->metaClass() == E::staticMetaClass() ? static_cast<E*>(event) : nullptr;
}

// A drag event carries the mouse event's screen, client, scene and item
// positions in its drag data, as eight 32-bit ints.
void carryPositions(QvSceneDragEvent* drag, const QvMouseEvent& mouse) {
    // The order is screen x, y, client x, y, scene x, y, then item x, y; receivers decode the data
    // by position.
    const std::int32_t v[8] = {mouse.screenPos.x, mouse.screenPos.y, mouse.clientPos.x,
                               mouse.clientPos.y, mouse.scenePos.x,  mouse.scenePos.y,
                               mouse.itemPos.x,   mouse.itemPos.y};
    // The build fails unless dragData is exactly these 32 bytes.
    static_assert(sizeof(v) == sizeof(drag->dragData));
    std::memcpy(drag->dragData, v, sizeof(v));
}

bool isEnabledItem(const QvGraphicsItem* item) {
    return item->isEnabled();
}

}  // namespace

void QvDefaultSceneEventHandler::handleEvent(QvSceneEvent* event) {
    // An event that another handler has already accepted is left alone.
    if (!event || event->isAccepted()) return;
    if (event->inherits(QvMouseEvent::staticMetaClass())) {
        if (auto* e = exactly<QvMouseMoveEvent>(event)) return onMouseMove(e);
        if (auto* e = exactly<QvMouseDownEvent>(event)) return onMouseDown(e);
        if (auto* e = exactly<QvMouseUpEvent>(event)) return onMouseUp(e);
        if (auto* e = exactly<QvMouseWheelEvent>(event)) return onMouseWheel(e);
        // Other mouse classes, such as a click or a drop, stop here and never reach the checks
        // below.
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
        if (auto* e = exactly<QvHoverGainEvent>(event)) return onHoverGain(e);
        if (auto* e = exactly<QvHoverLeaveEvent>(event)) return onHoverLeave(e);
        return;
    }
    if (auto* e = exactly<QvEventAcceptedEvent>(event)) return onEventAccepted(e);
    if (auto* e = exactly<QvResizeEvent>(event)) return onResize(e);
}

void QvDefaultSceneEventHandler::releaseImplicitGrabs() {
    QvGraphicsScene* s = scene();
    // Calls ungrabImplicit once for each grab counted; the count is reset even when there is no
    // scene.
    for (int i = 0; i < implicitGrabs_ && s; ++i) s->ungrabImplicit();
    implicitGrabs_ = 0;
}

void QvDefaultSceneEventHandler::onMouseDown(QvMouseDownEvent* event) {
    QvGraphicsScene* s = scene();
    if (!s) return;
    // Grabs left over from a press that never saw its release are dropped first.
    releaseImplicitGrabs();
    QvGraphicsItem* item = event->resolveTarget(s);
    // Slot 8 is overwritten on every press, null included, so a press on empty space forgets the
    // previous item.
    s->setUserData(8, item);
    s->setPressInProgress(true);
    if (!item) return;
    if (item->flags() & QvGraphicsItem::AcceptsDrag) {
        event->setTarget(item);
        QvPointer<QvGraphicsScene> alive(s);
        QvDragStartEvent start(item);
        carryPositions(&start, *event);
        s->sendEventTo(item, &start);
        if (alive.isNull()) return;
        // Only an accepted start begins a drag, and the item it names is the one that later moves
        // and ends; if the scene died during delivery, nothing is recorded.
        s->setUserData(7, start.isAccepted() ? start.relatedItem() : nullptr);
    } else if ((item->acceptedMouseButtons() & event->buttons) && (item->focusPolicy() & 2)) {
        // Otherwise an item that takes one of the pressed buttons and has focus-policy bit 2 is
        // grabbed, and the count lets the release undo the grab.
        ++implicitGrabs_;
        s->grabMouse(item, true);
    }
}

void QvDefaultSceneEventHandler::onEventAccepted(QvEventAcceptedEvent* event) {
    QvSceneEvent* accepted = event->acceptedEvent();
    // Only a mouse-down that some item accepted moves the pressed slot.
    if (!accepted || !exactly<QvMouseDownEvent>(accepted)) return;
    QvGraphicsItem* item = accepted->relatedItem();
    // Slot 8 then names the item that took the press, and onMouseUp compares the release target
    // against it.
    if (item && item->scene()) item->scene()->setUserData(8, item);
}

void QvDefaultSceneEventHandler::onMouseMove(QvMouseMoveEvent* event) {
    QvGraphicsScene* s = scene();
    if (!s) return;
    auto* drag = static_cast<QvGraphicsItem*>(s->userData(7));
    if (!drag) {
        // Without a drag, slot 10 is cleared so the next release can still produce a click.
        s->setUserData(10, nullptr);
        return;
    }
    event->setTarget(drag);
    // Marking slot 10 is what stops the click on release once a drag has moved.
    s->setUserData(10, drag);
    // The drag move carries the position local to the dragged item plus the raw move deltas.
    const QvPoint local = drag->mapFromScene(QvPointF(event->scenePos)).toPoint();
    QvDragMoveEvent move(drag, local, QvPoint(event->moveX, event->moveY));
    carryPositions(&move, *event);
    s->sendEventTo(drag, &move);
}

void QvDefaultSceneEventHandler::onMouseUp(QvMouseUpEvent* event) {
    QvGraphicsScene* s = scene();
    if (!s) return;
    QvPointer<QvGraphicsScene> alive(s);
    QvPointer<QvDefaultSceneEventHandler> self(this);
    // Held in a QvPointer so that an item deleted during delivery reads as null afterwards.
    if (QvPointer<QvGraphicsItem> pressed = static_cast<QvGraphicsItem*>(s->userData(8))) {
        QvGraphicsItem* now = event->resolveTarget(s);
        if (now == pressed.get()) {
            event->setTarget(pressed);
            event->mapToItem(pressed);
            const bool inside =
                pressed->boundingRect().contains(event->itemPos.x, event->itemPos.y);
            const bool moved = s->userData(10) != nullptr;
            // The release reaches the item before the click it makes.
            QvEventRouter::instance().deliver(pressed, event);
            event->setAccepted(true);
            if (alive.isNull() || self.isNull()) return;
            // A click needs the release inside the pressed item's bounds and no drag move; a press
            // and release on a button with no drag gives the release, then the click.
            if (inside && !moved && pressed) {
                QvMouseClickedEvent clicked(pressed);
                clicked.copyMouseFields(*event);
                clicked.itemPos = event->itemPos;
                // Sent through the scene, where QvMouseClickedEvent resolves to its clicked item
                // rather than hit testing.
                s->sendEvent(&clicked);
                if (alive.isNull() || self.isNull()) return;
            }
        } else {
            // Straight to the item: through the scene it would come back here.
            QvMouseUpEvent copy;
            // The copy keeps positions, buttons and view, and mapToItem then fills itemPos for the
            // pressed item.
            copy.copyMouseFields(*event);
            copy.setTarget(pressed);
            copy.mapToItem(pressed);
            QvEventRouter::instance().deliver(pressed, &copy);
            event->setAccepted(true);
            if (alive.isNull() || self.isNull()) return;
        }
    }
    if (auto* drag = static_cast<QvGraphicsItem*>(s->userData(7))) {
        QvPointer<QvGraphicsItem> dragged(drag);
        event->setTarget(drag);
        // Cleared before the end event, so a nested release finds no drag to end a second time.
        s->setUserData(7, nullptr);
        QvDragEndEvent end(drag);
        carryPositions(&end, *event);
        s->sendEventTo(drag, &end);
        if (alive.isNull() || self.isNull()) return;
        // The drop goes through the scene, where QvDragDropEvent::accepts turns down the dragged
        // item itself.
        QvDragDropEvent drop(dragged);
        drop.copyMouseFields(*event);
        s->sendEvent(&drop);
        if (alive.isNull() || self.isNull()) return;
    }
    s->setPressInProgress(false);
    // updateHover does nothing while an item grabs the mouse, so once the grabs go, each view is
    // asked to rebuild its hover chain from this release.
    if (implicitGrabs_ != 0) {
        releaseImplicitGrabs();
        const QvList<QvGraphicsView*> views = s->views();
        for (auto it = views.constBegin(); it != views.constEnd(); ++it) {
            QvUpdateHoverEvent hover(event);
            (*it)->sendEvent(&hover);
            if (alive.isNull()) return;
        }
    }
}

void QvDefaultViewEventHandler::Listener::notify(int kind, QvGraphicsScene*, QvGraphicsItem* item) {
    if (kind != ItemAboutToBeRemoved) return;
    // Removes the item from both lists before it goes, so no later hover event targets it.
    owner_->underMouse_.removeAll(item);
    owner_->hoverChain_.removeAll(item);
}

QvDefaultViewEventHandler::QvDefaultViewEventHandler(QvGraphicsView* view)
    : QvViewEventHandler(view), listener_(this) {
    // Registers only if the view already has a scene at construction.
    if (view && view->scene()) view->scene()->addListener(&listener_);
}

QvDefaultViewEventHandler::~QvDefaultViewEventHandler() = default;

QvGraphicsScene* QvDefaultViewEventHandler::scene() const {
    return view() ? view()->scene() : nullptr;
}

void QvDefaultViewEventHandler::dispatch(QvSceneEvent* event) {
    if (event && event->inherits(QvMouseEvent::staticMetaClass())) {
        // Each mouse event starts with an empty cache and an invalidated scene hit-test cache, so
        // itemsUnderMouse hit tests once per event.
        underMouse_.clear();
        underMouseValid_ = false;
        if (QvGraphicsScene* s = scene()) s->invalidateItemsAtCache();
    }
    QvViewEventHandler::dispatch(event);
}

void QvDefaultViewEventHandler::handleEvent(QvSceneEvent* event) {
    if (!event || event->isAccepted()) return;
    if (event->inherits(QvMouseEvent::staticMetaClass())) {
        if (auto* e = exactly<QvMouseMoveEvent>(event)) return onMouseMove(e);
        if (auto* e = exactly<QvMouseDownEvent>(event)) return onMouseDown(e);
        if (auto* e = exactly<QvMouseUpEvent>(event)) return onMouseUp(e);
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
        if (auto* e = exactly<QvHoverGainEvent>(event)) return onHoverGain(e);
        if (auto* e = exactly<QvHoverLeaveEvent>(event)) return onHoverLeave(e);
        return;
    }
    if (auto* e = exactly<QvResizeEvent>(event)) return onResize(e);
    if (auto* e = exactly<QvPaintEvent>(event)) return onPaint(e);
    if (auto* e = exactly<QvUpdateHoverEvent>(event)) return onUpdateHover(e);
}

const QvList<QvGraphicsItem*>& QvDefaultViewEventHandler::itemsUnderMouse(QvMouseEvent* event) {
    if (!underMouseValid_) {
        // Marked valid even with no scene or event, which leaves an empty list until the next
        // mouse event.
        underMouseValid_ = true;
        QvGraphicsScene* s = scene();
        if (s && event) {
            // Fills scenePos from the client position before the hit test.
            event->mapFromView(view());
            underMouse_ = s->itemsAt(event->scenePos);
        }
    }
    return underMouse_;
}

void QvDefaultViewEventHandler::setHoveredSlot() {
    // Slot 0 gets the innermost chain item, or null when the chain is empty.
    if (QvGraphicsScene* s = scene())
        s->setUserData(0, hoverChain_.isEmpty() ? nullptr : hoverChain_.last());
}

void QvDefaultViewEventHandler::sendHover(QvSceneEvent* event, QvGraphicsItem* item) {
    // Chain items without AcceptsHover, such as ancestors entered on the way, stay in the chain
    // but receive nothing.
    if (!(item->flags() & QvGraphicsItem::AcceptsHover) || !view()) return;
    event->setTarget(item);
    view()->sendEvent(event);
}

void QvDefaultViewEventHandler::updateHover(QvMouseEvent* event) {
    QvGraphicsScene* s = scene();
    // The chain stays frozen while any item grabs the mouse.
    if (!s || !event || s->mouseGrabberItem()) return;
    QvPointer<QvDefaultViewEventHandler> self(this);
    QvGraphicsItem* hover = qvFirstWithFlags(itemsUnderMouse(event), QvGraphicsItem::AcceptsHover);
    QvGraphicsItem* common = nullptr;
    int position = -1;
    if (hover && !hoverChain_.isEmpty()) {
        // The shared point is the common ancestor of the new item and the current innermost item,
        // raised to one that accepts hover; it must have the same top-level item as the new item.
        QvGraphicsItem* shared = hover->commonAncestorItem(hoverChain_.last());
        shared = qvAncestorWithFlags(shared, QvGraphicsItem::AcceptsHover);
        if (shared && shared->topLevelItem() == hover->topLevelItem()) {
            int i = 0;
            for (auto it = hoverChain_.constBegin(); it != hoverChain_.constEnd(); ++it, ++i) {
                // position ends at the last index holding shared; -1 means every item leaves.
                if (*it == shared) {
                    common = shared;
                    position = i;
                }
            }
        }
    }
    QvPointer<QvGraphicsItem> target(hover);
    QvPointer<QvGraphicsItem> keep(common);
    // Leave: innermost first.
    while (hoverChain_.size() > position + 1) {
        QvPointer<QvGraphicsItem> leaving(hoverChain_.last());
        hoverChain_.removeLast();
        if (leaving.isNull()) continue;
        QvHoverLeaveEvent leave;
        sendHover(&leave, leaving);
        if (self.isNull()) return;
    }
    hover = target.get();
    // Nothing enters when there is no new item or when a leave handler deleted the kept ancestor.
    if (!hover || (common && keep.isNull())) return;
    // Enter: outermost first, up to the common item.
    QvList<QvPointer<QvGraphicsItem>> entering;
    // Walks up from the new item and prepends, so the list runs outermost first and stops just
    // below common.
    for (QvGraphicsItem* p = hover; p && p != common; p = p->parentItem())
        entering.prepend(QvPointer<QvGraphicsItem>(p));
    for (auto it = entering.constBegin(); it != entering.constEnd(); ++it) {
        QvGraphicsItem* item = it->get();
        // Skips items that earlier enter handlers deleted or moved to another scene.
        if (!item || item->scene() != s) continue;
        hoverChain_.append(item);
        QvHoverEnterEvent enter;
        sendHover(&enter, item);
        if (self.isNull()) return;
    }
}

void QvDefaultViewEventHandler::clickFocus(QvMouseEvent* event) {
    QvGraphicsScene* s = scene();
    if (!s || s->mouseGrabberItem()) return;
    // A copy, since focus changes can send events that rebuild the cache.
    const QvList<QvGraphicsItem*> items = itemsUnderMouse(event);
    for (auto it = items.constBegin(); it != items.constEnd(); ++it) {
        QvGraphicsItem* item = *it;
        // Topmost first, the first focusable, enabled item with focus-policy bit 2 takes focus; if
        // focus is already on it, nothing changes.
        if ((item->flags() & QvGraphicsItem::Focusable) && isEnabledItem(item) &&
            (item->focusPolicy() & 2)) {
            if (s->focusItem() != item) s->setFocusItem(item, QvGraphicsScene::NoReason);
            return;
        }
        // An item with this flag ends the search and focus is cleared, the same as when no item
        // qualifies.
        if (item->flags() & kClickStopsFocusSearch) break;
    }
    s->setFocusItem(nullptr, QvGraphicsScene::NoReason);
}

void QvDefaultViewEventHandler::onMouseDown(QvMouseDownEvent* event) {
    QvPointer<QvDefaultViewEventHandler> self(this);
    updateHover(event);
    // Hover handlers may destroy this handler before focus is set.
    if (self.isNull()) return;
    clickFocus(event);
}

void QvDefaultViewEventHandler::onMouseUp(QvMouseUpEvent* event) {
    updateHover(event);
}

void QvDefaultViewEventHandler::onMouseMove(QvMouseMoveEvent* event) {
    updateHover(event);
}

void QvDefaultViewEventHandler::onUpdateHover(QvUpdateHoverEvent* event) {
    QvMouseEvent* mouse = event->mouseEvent();
    if (!mouse) return;
    // Update-hover is not a mouse event, so dispatch did not clear the cache; it is cleared here
    // so the hit test sees the items as they are after the grab.
    underMouse_.clear();
    underMouseValid_ = false;
    if (QvGraphicsScene* s = scene()) s->invalidateItemsAtCache();
    updateHover(mouse);
}

void QvDefaultViewEventHandler::onKeyDown(QvKeyDownEvent* event) {
    QvGraphicsScene* s = scene();
    // A set slot 4 turns off Tab handling, and so does a focused item without kLetsViewHandleTab.
    if (!s || s->userData(4)) return;
    QvGraphicsItem* focus = s->focusItem();
    if (focus && !(focus->flags() & kLetsViewHandleTab)) return;
    if (event->keyCode() != kTabKey) return;
    if (event->modifierBits() & (QvKeyEvent::ControlDown | QvKeyEvent::AltDown)) return;
    const bool next = (event->modifierBits() & QvKeyEvent::ShiftDown) == 0;
    // Accepted only when focus moved, so a Tab that moves nothing goes on to the items.
    event->setAccepted(s->focusNextPrev(next));
}

void QvDefaultViewEventHandler::onHoverEnter(QvHoverEnterEvent*) {
    setHoveredSlot();
}

void QvDefaultViewEventHandler::onHoverLeave(QvHoverLeaveEvent*) {
    setHoveredSlot();
}

void QvDefaultViewEventHandler::onResize(QvResizeEvent* event) {
    QvGraphicsView* v = view();
    if (!v) return;
    QvPointer<QvDefaultViewEventHandler> self(this);
    // The viewport and scene rectangles both become the client area at the origin.
    const QvRectF area(0, 0, event->clientSize.width, event->clientSize.height);
    v->setViewportRect(area);
    v->setSceneRect(area);
    // Every hovered item leaves on resize, innermost first, and focus is cleared afterwards.
    while (!hoverChain_.isEmpty()) {
        QvPointer<QvGraphicsItem> leaving(hoverChain_.last());
        hoverChain_.removeLast();
        if (leaving.isNull()) continue;
        QvHoverLeaveEvent leave;
        sendHover(&leave, leaving);
        if (self.isNull()) return;
    }
    if (QvGraphicsScene* s = scene()) s->clearFocus();
}

void QvDefaultViewEventHandler::onPaint(QvPaintEvent* event) {
    if (view()) view()->drawViewPort(event->painter, event->rect);
    // Paint events are always consumed here.
    accept(event);
}
