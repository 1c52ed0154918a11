#pragma once
// QvEventRouter: carries every framework event from where it arises to the
// handlers that may take it: the view's handler, then the scene's handler,
// then the item tree from the event's target, down to its descendants
// (topmost first) or up through its ancestors. Each step stops once a
// handler accepts the event. An item that takes an event is named in the
// event (relatedItem) and announced to its scene's handler as a
// QvEventAcceptedEvent.
//
// Beyond the item an event starts at, a handler sees events that bubble up
// from a descendant only with its TakesBubbling flag, and events passed
// down from an ancestor only with TakesDescending.
//
// A handler may delete its item, or others, while it handles: the walk
// stops at an item that is gone.
//
// Thread rules: UI thread only.
class QvGraphicsItem;
class QvGraphicsScene;
class QvGraphicsView;
class QvSceneEvent;

class QvEventRouter {
public:
    static QvEventRouter& instance();

    void sendToView(QvGraphicsView* view, QvSceneEvent* event);
    void sendToScene(QvGraphicsScene* scene, QvSceneEvent* event);
    void deliver(QvGraphicsItem* item, QvSceneEvent* event);

    // Nesting of the two tree walks (diagnostics).
    int upDepth() const { return up_; }
    int downDepth() const { return down_; }

private:
    QvEventRouter() = default;
    // True when the item's handler took the event.
    bool offer(QvGraphicsItem* item, QvSceneEvent* event, int depth, unsigned routingBit);
    void down(QvGraphicsItem* item, QvSceneEvent* event);
    void up(QvGraphicsItem* item, QvSceneEvent* event);

    int up_ = 0;
    int down_ = 0;
};
