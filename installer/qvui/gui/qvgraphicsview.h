#pragma once
// QvGraphicsView: shows a scene in a native window. It maps between window
// (view), viewport and scene coordinates, turns the scene's dirty
// rectangles into one pending update rectangle that it invalidates in the
// window, paints the scene when the window repaints, and hands the window's
// events to the event router.
//
// The viewport rectangle places the scene in the view; the scene rectangle
// is the part of the scene shown, scaled uniformly by the smaller of the two
// ratios. A view point reaches the scene through the inverse of the window
// offset (the viewport's top-left), then the scene transform.
//
// Thread rules: UI thread only.
#include <cstdint>

#include "installer/qvui/core/qvgeometry.h"
#include "installer/qvui/core/qvlist.h"
#include "installer/qvui/core/qvmetaclass.h"
#include "installer/qvui/core/qvobject.h"
#include "installer/qvui/core/qvtransform.h"
#include "installer/qvui/gui/qvcolor.h"

class QvGraphicsScene;
class QvPainter;
class QvSceneEvent;
class QvViewEventHandler;
class QvWindow;

class QvGraphicsView : public QvRttiObject, public QvObject {
    QV_RTTI(QvGraphicsView)
public:
    enum Flag : std::uint32_t {
        SceneTransformIdentity = 0x1,
        WindowOffsetIdentity = 0x2,
        OwnsWindow = 0x4,
    };

    // Joins the scene's views; the window learns the view.
    explicit QvGraphicsView(QvGraphicsScene* scene = nullptr, QvObject* parent = nullptr,
                            QvWindow* window = nullptr);
    // Leaves the scene; deletes the handler and a window it made.
    ~QvGraphicsView() override;

    virtual QvGraphicsScene* scene() const { return scene_; }
    void setScene(QvGraphicsScene* scene);
    QvWindow* window() const { return window_; }
    // The old window forgets the view (and goes when the view made it).
    void setWindow(QvWindow* window);
    // Makes a window when there is none, shows it, and gives an empty
    // viewport and scene rectangle the window's client area.
    void show(int showCommand, const QvRect& geometry);

    const QvRectF& viewportRect() const { return viewport_; }
    const QvRectF& sceneRect() const { return sceneRect_; }
    // Stored (and the transforms recomputed) when different.
    void setViewportRect(const QvRectF& rect);
    void setSceneRect(const QvRectF& rect);

    // Deletes the old handler.
    void setEventHandler(QvViewEventHandler* handler);
    QvViewEventHandler* eventHandler() const { return handler_; }
    // Through the router's view entry; the accepted flag. The second form
    // first gives a mouse event its view position.
    bool sendEvent(QvSceneEvent* event);
    bool sendEvent(QvSceneEvent* event, const QvPoint& viewPos);

    // View (window client) coordinates to the scene and back.
    virtual QvPoint mapToScene(const QvPoint& viewPos) const;
    QvPointF mapToScene(const QvPointF& viewPos) const;
    QvRectF mapToScene(const QvRectF& viewRect) const;
    QvPointF mapFromScene(const QvPointF& scenePos) const;
    QvRectF mapFromScene(const QvRectF& sceneRect) const;
    // Screen coordinates through the window.
    QvPoint mapFromGlobal(const QvPoint& screenPos) const;
    QvPoint mapToGlobal(const QvPoint& viewPos) const;
    const QvTransform& sceneTransform() const { return sceneTransform_; }
    const QvTransform& windowOffset() const { return windowOffset_; }

    // The scene's rectangles of one tick, called by the scene.
    virtual void updateScene(const QvList<QvRectF>& rects);
    // Paints r (view coordinates; empty: the viewport) from cleared pixels,
    // called when the window paints.
    void drawViewPort(QvPainter* painter, const QvRectF& rect);
    // (0, 0, -1, -1) when nothing waits.
    const QvRect& pendingUpdateRect() const { return pending_; }

    // What the focused text field tells the window's input method: whether
    // it takes text, and its caret (view coordinates) for the candidate
    // window. The window hears of each change.
    void setInputMethodState(bool enabled, const QvRect& cursorRect);
    bool inputMethodEnabled() const { return imEnabled_; }
    const QvRect& inputMethodCursorRect() const { return imCursor_; }

    const QvColor& backgroundColor() const { return background_; }
    void setBackgroundColor(const QvColor& color) { background_ = color; }
    std::uint32_t flags() const { return flags_; }

private:
    void computeTransforms();

    std::uint32_t flags_ = SceneTransformIdentity | WindowOffsetIdentity;
    QvGraphicsScene* scene_ = nullptr;
    QvWindow* window_ = nullptr;
    QvViewEventHandler* handler_ = nullptr;
    QvRectF viewport_;
    QvRectF sceneRect_;
    QvTransform sceneTransform_;
    QvTransform windowOffset_;
    int aspectMode_ = 1;
    QvColor background_{0, 0, 0, 0};
    int updateMode_ = 4;
    QvRect pending_;
    bool imEnabled_ = false;
    QvRect imCursor_;
};
