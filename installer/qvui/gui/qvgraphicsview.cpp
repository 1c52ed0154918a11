/*
 * Implements the view: it keeps the scene and window links both ways, derives the scene and offset
 * transforms from the viewport and scene rectangles, gathers the scene's dirty rectangles into
 * pending_, and paints. Each call to updateScene unites that tick's rectangles with pending_ and
 * invalidates the result in the window. The next drawViewPort may widen its paint area to
 * pending_, then resets pending_ to empty. The mapping helpers apply the window offset and the
 * scene transform only when the matching identity flag is off, so until computeTransforms has
 * succeeded, view and scene coordinates are the same.
 */
#include "installer/qvui/gui/qvgraphicsview.h"

#include <algorithm>

#include "installer/qvui/core/qvdebug.h"
#include "installer/qvui/gui/qvevent.h"
#include "installer/qvui/gui/qveventhandler.h"
#include "installer/qvui/gui/qveventrouter.h"
#include "installer/qvui/gui/qvgraphicsscene.h"
#include "installer/qvui/platform/qvpainter.h"
#include "installer/qvui/platform/qvwindow.h"

QV_RTTI_IMPL(QvGraphicsView, QvRttiObject, qvFourCC("QGVW"))

namespace {

bool sameRect(const QvRectF& a, const QvRectF& b) {
    return a == b;
}

bool isValid(const QvRect& r) {
    // A default QvRect (0, 0, -1, -1) fails this test, which is how the view tells that no update
    // is waiting.
    return r.left <= r.right && r.top <= r.bottom;
}

QvString rectText(const QvRect& r) {
    QvString s(u"( ");
    s.append(QvString::number(r.left)).append(u", ").append(QvString::number(r.top));
    s.append(u", ").append(QvString::number(r.right)).append(u", ");
    s.append(QvString::number(r.bottom)).append(u")");
    return s;
}

}  // namespace

QvGraphicsView::QvGraphicsView(QvGraphicsScene* scene, QvObject* parent, QvWindow* window)
    : QvObject(parent) {
    setScene(scene);
    setWindow(window);
}

QvGraphicsView::~QvGraphicsView() {
    // Leaving the scene takes the view out of the scene's views; dropping the window deletes it
    // when show made it.
    setScene(nullptr);
    setWindow(nullptr);
    delete handler_;
    handler_ = nullptr;
}

void QvGraphicsView::setScene(QvGraphicsScene* scene) {
    if (scene == scene_) return;
    if (scene_) scene_->removeView(this);
    scene_ = scene;
    if (scene_) scene_->addView(this);
}

void QvGraphicsView::setWindow(QvWindow* window) {
    if (window == window_) return;
    QvWindow* old = window_;
    const bool owned = (flags_ & OwnsWindow) != 0;
    // The window and the ownership bit are dropped before the old window hears of it, so a window
    // passed in later is never taken as owned.
    window_ = nullptr;
    flags_ &= ~static_cast<std::uint32_t>(OwnsWindow);
    if (old) {
        old->setView(nullptr);
        if (owned) delete old;
    }
    window_ = window;
    if (window_) window_->setView(this);
}

void QvGraphicsView::show(int showCommand, const QvRect& geometry) {
    if (!window_) {
        setWindow(new QvWindow);
        // Set after setWindow, which clears the bit.
        flags_ |= OwnsWindow;
    }
    window_->show(showCommand, geometry);
    const QvSize client = window_->clientSize();
    const QvRectF area(0, 0, client.width, client.height);
    // Only empty rectangles take the client area, so rectangles set before show are kept.
    if (viewport_.hasEmptySize()) setViewportRect(area);
    if (sceneRect_.hasEmptySize()) setSceneRect(area);
}

void QvGraphicsView::setViewportRect(const QvRectF& rect) {
    if (sameRect(rect, viewport_)) return;
    viewport_ = rect;
    computeTransforms();
}

void QvGraphicsView::setSceneRect(const QvRectF& rect) {
    if (sameRect(rect, sceneRect_)) return;
    sceneRect_ = rect;
    computeTransforms();
}

void QvGraphicsView::computeTransforms() {
    // With no usable size the transforms and identity flags stay as they were.
    if (viewport_.hasEmptySize() || sceneRect_.hasEmptySize() || sceneRect_.width == 0 ||
        sceneRect_.height == 0)
        return;
    double sx = viewport_.width / sceneRect_.width;
    double sy = viewport_.height / sceneRect_.height;
    // In aspect mode 1 both axes take the smaller ratio: a 200x100 viewport over a 400x400 scene
    // rectangle gives sx 0.5 and sy 0.25, so both become 0.25 and one view unit covers four scene
    // units on each axis.
    if (aspectMode_ == 1) sx = sy = std::min(sx, sy);
    if (sx == 0 || sy == 0) return;
    windowOffset_ = QvTransform::fromTranslate(viewport_.x, viewport_.y);
    sceneTransform_ = QvTransform(1 / sx, 0, 0, 1 / sy, sceneRect_.x, sceneRect_.y);
    flags_ &= ~static_cast<std::uint32_t>(SceneTransformIdentity | WindowOffsetIdentity);
}

void QvGraphicsView::setEventHandler(QvViewEventHandler* handler) {
    if (handler == handler_) return;
    delete handler_;
    handler_ = handler;
}

bool QvGraphicsView::sendEvent(QvSceneEvent* event) {
    if (!event) return false;
    QvEventRouter::instance().sendToView(this, event);
    return event->isAccepted();
}

bool QvGraphicsView::sendEvent(QvSceneEvent* event, const QvPoint& viewPos) {
    // Only a mouse event takes the view position; any other event passes unchanged.
    if (auto* mouse = qv_cast<QvMouseEvent>(event)) mouse->clientPos = viewPos;
    return sendEvent(event);
}

QvPointF QvGraphicsView::mapToScene(const QvPointF& p) const {
    QvPointF r = p;
    if (!(flags_ & WindowOffsetIdentity)) r = windowOffset_.inverted().map(r);
    if (!(flags_ & SceneTransformIdentity)) r = sceneTransform_.map(r);
    return r;
}

QvPoint QvGraphicsView::mapToScene(const QvPoint& p) const {
    return mapToScene(QvPointF(p)).toPoint();
}

QvRectF QvGraphicsView::mapToScene(const QvRectF& rect) const {
    QvRectF r = rect;
    if (!(flags_ & WindowOffsetIdentity)) r = windowOffset_.inverted().mapRect(r);
    if (!(flags_ & SceneTransformIdentity)) r = sceneTransform_.mapRect(r);
    return r;
}

QvPointF QvGraphicsView::mapFromScene(const QvPointF& p) const {
    QvPointF r = p;
    if (!(flags_ & SceneTransformIdentity)) r = sceneTransform_.inverted().map(r);
    if (!(flags_ & WindowOffsetIdentity)) r = windowOffset_.map(r);
    return r;
}

QvRectF QvGraphicsView::mapFromScene(const QvRectF& rect) const {
    QvRectF r = rect;
    if (!(flags_ & SceneTransformIdentity)) r = sceneTransform_.inverted().mapRect(r);
    if (!(flags_ & WindowOffsetIdentity)) r = windowOffset_.mapRect(r);
    return r;
}

QvPoint QvGraphicsView::mapFromGlobal(const QvPoint& screenPos) const {
    QvPoint p = window_ ? window_->mapFromGlobal(screenPos) : screenPos;
    // Only the window offset is removed; the scene transform is not applied.
    if (!(flags_ & WindowOffsetIdentity)) p = windowOffset_.inverted().map(p);
    return p;
}

QvPoint QvGraphicsView::mapToGlobal(const QvPoint& viewPos) const {
    QvPoint p = viewPos;
    if (!(flags_ & WindowOffsetIdentity)) p = windowOffset_.map(p);
    return window_ ? window_->mapToGlobal(p) : p;
}

void QvGraphicsView::updateScene(const QvList<QvRectF>& rects) {
    // Each rectangle is mapped to view coordinates and widened to whole pixels; one that lies
    // wholly outside the viewport is skipped, but the united rectangle is built from the unclipped
    // one.
    const QvRect viewport = viewport_.toAlignedRect();
    // Starts from what is already pending, so several ticks before one paint grow a single
    // rectangle.
    QvRect united = pending_;
    for (auto it = rects.constBegin(); it != rects.constEnd(); ++it) {
        const QvRect r = mapFromScene(*it).toAlignedRect();
        if (!isValid(r) || !isValid(r.intersected(viewport))) continue;
        united = isValid(united) ? united.united(r) : r;
    }
    if (!window_ || !isValid(united)) return;
    pending_ = united;
    window_->update(united.left, united.top, united.right, united.bottom);
}

void QvGraphicsView::setInputMethodState(bool enabled, const QvRect& cursorRect) {
    if (enabled == imEnabled_ && cursorRect == imCursor_) return;
    imEnabled_ = enabled;
    imCursor_ = cursorRect;
    if (window_) window_->inputMethodChanged();
}

void QvGraphicsView::drawViewPort(QvPainter* painter, const QvRectF& rect) {
    if (!scene_ || !painter) return;
    QvRectF r = rect.hasEmptySize() ? viewport_ : rect;
    const bool whole = sameRect(r, viewport_);
    // When a smaller part of the pending rectangle is asked for, the whole pending rectangle is
    // painted instead. Example: pending (0, 0, 100, 100) and a request for (10, 10, 20, 20) paint
    // all of (0, 0, 100, 100).
    if (isValid(pending_) && !whole && !(r.toRect() == pending_) && pending_.contains(r.toRect())) {
        QvString line(u"QvGraphicsView::drawViewPort hi jack upateRect: ");
        line.append(rectText(r.toRect())).append(u" to ").append(rectText(pending_));
        qvDebug() << line;
        r = QvRectF(pending_);
    }
    // Emptied here so that the next tick's updateScene starts a new rectangle.
    pending_ = QvRect();
    const bool clipped = !sameRect(r, viewport_);
    // Clipping to r keeps items that reach past it from painting outside the area that was
    // cleared.
    if (clipped) {
        painter->save();
        painter->setClipRect(r.toRect(), QvClipReplace);
    }
    // Every paint starts from see-through pixels: drawn over the last frame,
    // translucent items (the shadow, anti-aliased edges) would darken.
    painter->surface()->clear(r.toRect(), true);
    // A fully transparent background is not filled, so the cleared pixels stay see-through.
    if (background_.alpha() != 0) painter->fillRect(r, background_);
    const QvRectF exposed = mapToScene(r);
    const bool identity = (flags_ & SceneTransformIdentity) && (flags_ & WindowOffsetIdentity);
    if (identity) {
        scene_->drawItems(painter, nullptr, exposed);
    } else {
        // Scene to view: the inverse of the scene transform, then the window offset, the same
        // order as mapFromScene.
        const QvTransform paintTransform = sceneTransform_.inverted() * windowOffset_;
        scene_->drawItems(painter, &paintTransform, exposed);
    }
    if (clipped) painter->restore();
}
