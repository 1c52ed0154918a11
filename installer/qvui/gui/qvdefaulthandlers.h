#pragma once
// The default scene and view handlers that every frame window installs.
// The router offers each event to the view's handler, then to the scene's,
// then to the target item, so these two see every event first and turn raw
// mouse and key input into the framework's behaviour:
//
//   scene handler   press: the item under the mouse (slot 8), drag start of
//                   a draggable item (slot 7), or an implicit grab of an item
//                   with click focus; moves: drag moves (slot 10); release:
//                   the click (after the release has reached the item), a
//                   release copy to a pressed item the pointer has left,
//                   drag end and drop, then the grabs go and the views'
//                   hover chains catch up.
//   view handler    the hover chain with enter and leave events, focus on
//                   click, Tab and Shift+Tab, resizing the viewport to the
//                   window, painting the view.
//
// Neither consumes ordinary mouse events, so items still receive them.
//
// Thread rules: UI thread only.
#include "installer/qvui/core/qvlist.h"
#include "installer/qvui/core/qvsignal.h"
#include "installer/qvui/gui/qvevent.h"
#include "installer/qvui/gui/qveventhandler.h"
#include "installer/qvui/gui/qvgraphicsscene.h"

class QvDefaultSceneEventHandler : public QvSceneEventHandler {
    QV_RTTI(QvDefaultSceneEventHandler)
public:
    explicit QvDefaultSceneEventHandler(QvGraphicsScene* scene = nullptr)
        : QvSceneEventHandler(scene) {}

    void handleEvent(QvSceneEvent* event) override;
    virtual void onMouseDown(QvMouseDownEvent* event);
    virtual void onMouseUp(QvMouseUpEvent* event);
    virtual void onMouseWheel(QvMouseWheelEvent*) {}
    virtual void onMouseMove(QvMouseMoveEvent* event);
    virtual void onKeyDown(QvKeyDownEvent*) {}
    virtual void onKeyUp(QvKeyUpEvent*) {}
    virtual void onChar(QvCharEvent*) {}
    virtual void onHoverEnter(QvHoverEnterEvent*) {}
    virtual void onHoverGain(QvHoverGainEvent*) {}
    virtual void onHoverLeave(QvHoverLeaveEvent*) {}
    virtual void onEventAccepted(QvEventAcceptedEvent* event);
    virtual void onResize(QvResizeEvent*) {}

    int implicitGrabCount() const { return implicitGrabs_; }

private:
    void releaseImplicitGrabs();

    int implicitGrabs_ = 0;
};

class QvDefaultViewEventHandler : public QvViewEventHandler, public QvTrackable {
    QV_RTTI(QvDefaultViewEventHandler)
public:
    // Listens to the view's scene, when it has one.
    explicit QvDefaultViewEventHandler(QvGraphicsView* view = nullptr);
    ~QvDefaultViewEventHandler() override;

    // Mouse events start with fresh hit tests.
    void dispatch(QvSceneEvent* event) override;
    void handleEvent(QvSceneEvent* event) override;
    virtual void onMouseDown(QvMouseDownEvent* event);
    virtual void onMouseUp(QvMouseUpEvent* event);
    virtual void onMouseWheel(QvMouseWheelEvent*) {}
    virtual void onMouseMove(QvMouseMoveEvent* event);
    virtual void onKeyDown(QvKeyDownEvent* event);
    virtual void onKeyUp(QvKeyUpEvent*) {}
    virtual void onChar(QvCharEvent*) {}
    virtual void onHoverEnter(QvHoverEnterEvent* event);
    virtual void onHoverGain(QvHoverGainEvent*) {}
    virtual void onHoverLeave(QvHoverLeaveEvent* event);
    virtual void onResize(QvResizeEvent* event);
    virtual void onPaint(QvPaintEvent* event);
    virtual void accept(QvSceneEvent* event) { event->setAccepted(true); }
    virtual void onUpdateHover(QvUpdateHoverEvent* event);

    // Outermost first.
    const QvList<QvGraphicsItem*>& hoverChain() const { return hoverChain_; }

private:
    class Listener : public QvGraphicsSceneListener {
    public:
        explicit Listener(QvDefaultViewEventHandler* owner) : owner_(owner) {}
        void notify(int kind, QvGraphicsScene* scene, QvGraphicsItem* item) override;

    private:
        QvDefaultViewEventHandler* owner_;
    };

    QvGraphicsScene* scene() const;
    const QvList<QvGraphicsItem*>& itemsUnderMouse(QvMouseEvent* event);
    void updateHover(QvMouseEvent* event);
    void clickFocus(QvMouseEvent* event);
    void sendHover(QvSceneEvent* event, QvGraphicsItem* item);
    void setHoveredSlot();

    Listener listener_;
    QvList<QvGraphicsItem*> underMouse_;
    bool underMouseValid_ = false;
    QvList<QvGraphicsItem*> hoverChain_;
};
