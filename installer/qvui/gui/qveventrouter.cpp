/*
 * Routes a QvSceneEvent in three stages, each ending the route once a handler accepts it: the
 * view's handler, then the scene's handler, then the item tree from the target the event resolves
 * in that scene. sendToView applies mapFromView before the scene stage. sendToScene resolves the
 * target and maps into its coordinates before deliver chooses the walk direction. offer is the one
 * place an item's handler runs. Both walks keep the event's own depth counters and the router's
 * up_/down_ nesting counters balanced around each recursion.
 */
#include "installer/qvui/gui/qveventrouter.h"

#include "installer/qvui/core/qvpointer.h"
#include "installer/qvui/gui/qvevent.h"
#include "installer/qvui/gui/qveventhandler.h"
#include "installer/qvui/gui/qvgraphicsitem.h"
#include "installer/qvui/gui/qvgraphicsscene.h"
#include "installer/qvui/gui/qvgraphicsview.h"

QvEventRouter& QvEventRouter::instance() {
    // Created on first use and never deleted here, so the reference stays valid for every later
    // caller.
    static QvEventRouter* const router = new QvEventRouter;
    return *router;
}

void QvEventRouter::sendToView(QvGraphicsView* view, QvSceneEvent* event) {
    if (!view || !event) return;
    event->setView(view);
    // The handler may delete the view, and this guard reveals that afterwards instead of leaving a
    // freed pointer in use.
    QvPointer<QvGraphicsView> alive(view);
    if (QvViewEventHandler* handler = view->eventHandler()) {
        handler->dispatch(event);
        // A view deleted by its handler also ends routing, because view->scene() below would read
        // a freed object.
        if (event->isAccepted() || alive.isNull()) return;
    }
    event->mapFromView(view);
    sendToScene(view->scene(), event);
}

void QvEventRouter::sendToScene(QvGraphicsScene* scene, QvSceneEvent* event) {
    if (!scene || !event) return;
    QvPointer<QvGraphicsScene> alive(scene);
    if (QvSceneEventHandler* handler = scene->eventHandler()) {
        handler->dispatch(event);
        if (event->isAccepted() || alive.isNull()) return;
    }
    // The target is resolved only after the scene's handler declined the event.
    QvGraphicsItem* target = event->resolveTarget(scene);
    if (!target) return;
    event->mapToItem(target);
    deliver(target, event);
}

void QvEventRouter::deliver(QvGraphicsItem* item, QvSceneEvent* event) {
    if (!item || !event) return;
    if (event->deliversDown())
        down(item, event);
    else
        up(item, event);
}

// Returns true when the item's handler accepted, even if that handler deleted the item, so the
// walk stops either way. At depth 0 any handler may take the event. Deeper items need routingBit
// in their handler flags. A false return only means the walk goes on, so an ancestor without
// TakesBubbling is skipped and its own parent is still offered the event.
bool QvEventRouter::offer(QvGraphicsItem* item, QvSceneEvent* event, int depth,
                          unsigned routingBit) {
    QvItemEventHandler* handler = item->eventHandler();
    if (!handler || !event->accepts(item)) return false;
    if (depth != 0 && !(handler->flags() & routingBit)) return false;
    QvPointer<QvGraphicsItem> alive(item);
    handler->dispatch(event);
    if (!event->isAccepted()) return false;
    // A deleted item is not set as related item and is not announced, but the event still counts
    // as taken.
    if (alive.isNull()) return true;
    event->setRelatedItem(item);
    // The announcement is a local event sent through sendToScene, so it starts a route of its own
    // and cannot outlive this call.
    QvEventAcceptedEvent accepted(event);
    sendToScene(item->scene(), &accepted);
    return true;
}

void QvEventRouter::down(QvGraphicsItem* item, QvSceneEvent* event) {
    QvPointer<QvGraphicsItem> alive(item);
    // Depth first, the item before its children. downDepth is 0 only at the start item, so only
    // that item skips the TakesDescending check.
    if (offer(item, event, event->downDepth(), QvItemEventHandler::TakesDescending)) return;
    if (alive.isNull()) return;
    // Guarded copies: a handler may add, remove or delete children meanwhile.
    const QvVector<QvGraphicsItem*>& current = item->childItems();
    if (current.isEmpty()) return;
    QvVector<QvPointer<QvGraphicsItem>> children;
    for (QvGraphicsItem* child : current) children.append(QvPointer<QvGraphicsItem>(child));
    // The depth rises for the children and is restored below, so each sibling's subtree starts at
    // the same depth.
    event->setDownDepth(event->downDepth() + 1);
    ++down_;
    // childItems is sorted by ascending z, so walking it backwards offers the topmost child first.
    // The loop ends once any descendant accepts or this item is deleted.
    for (int i = children.size() - 1; i >= 0 && !event->isAccepted() && !alive.isNull(); --i) {
        QvGraphicsItem* child = children.at(i).get();
        // Only children still alive and under the item.
        if (!child || child->parentItem() != item) continue;
        down(child, event);
    }
    --down_;
    event->setDownDepth(event->downDepth() - 1);
}

void QvEventRouter::up(QvGraphicsItem* item, QvSceneEvent* event) {
    QvPointer<QvGraphicsItem> alive(item);
    if (offer(item, event, event->upDepth(), QvItemEventHandler::TakesBubbling)) return;
    if (alive.isNull()) return;
    QvGraphicsItem* parent = item->parentItem();
    if (!parent) return;
    // The parent sees depth one higher, which puts it under the TakesBubbling check in offer.
    event->setUpDepth(event->upDepth() + 1);
    ++up_;
    up(parent, event);
    --up_;
    event->setUpDepth(event->upDepth() - 1);
}
