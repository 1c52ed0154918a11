// The view's coordinate mapping, its pending update rectangle and the
// painting of the viewport.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/qvui/tests/qv_printers.h"
#include "installer/qvui/tests/scene_harness.h"

namespace {

// Each test registers the framework classes itself before it builds a scene and a view.
TEST(QvGraphicsView, MappingThroughTheWindowOffsetAndTheSceneTransform) {
    qvRegisterFrameworkClasses();
    QvGraphicsScene scene;
    QvGraphicsView view(&scene);
    // Equal rectangles map every point to itself.
    view.setViewportRect(QvRectF(0, 0, 400, 300));
    view.setSceneRect(QvRectF(0, 0, 400, 300));
    EXPECT_EQ(view.mapToScene(QvPoint(123, 45)), QvPoint(123, 45));
    EXPECT_EQ(view.mapFromScene(QvPointF(7, 8)), QvPointF(7, 8));

    // A viewport at (10, 20) showing the scene's (100, 100, 200, 300) at half
    // size: the smaller ratio (0.5) scales both axes.
    view.setViewportRect(QvRectF(10, 20, 100, 200));
    view.setSceneRect(QvRectF(100, 100, 200, 300));
    // View point (60, 70) lies 50 units right of and below the viewport origin. Dividing by 0.5
    // and adding the scene origin 100 gives (200, 200). The inverse maps the scene rectangle's
    // size of 20 by 40 to 10 by 20.
    EXPECT_EQ(view.mapToScene(QvPoint(10, 20)), QvPoint(100, 100));
    EXPECT_EQ(view.mapToScene(QvPoint(60, 70)), QvPoint(200, 200));
    EXPECT_EQ(view.mapFromScene(QvPointF(200, 200)), QvPointF(60, 70));
    EXPECT_EQ(view.mapFromScene(QvRectF(100, 100, 20, 40)), QvRectF(10, 20, 10, 20));
    // The scaled mapping leaves the identity flag clear, unlike the case of equal rectangles.
    EXPECT_FALSE(view.flags() & QvGraphicsView::SceneTransformIdentity);
}

TEST(QvGraphicsView, PendingUpdatesAndTheHijackedPaint) {
    qvRegisterFrameworkClasses();
    QvGraphicsScene scene;
    QvGraphicsView view(&scene);
    view.setViewportRect(QvRectF(0, 0, 400, 300));
    view.setSceneRect(QvRectF(0, 0, 400, 300));
    // Without a window nothing becomes pending.
    view.updateScene({QvRectF(10, 10, 20, 20)});
    EXPECT_EQ(view.pendingUpdateRect(), QvRect());

    qvtest::RecordingSurface surface;
    QvPainter painter(&surface);
    view.setBackgroundColor(QvColor(9, 9, 9, 255));
    // Painting the whole viewport first clears, then fills the viewport rectangle with the
    // background colour.
    view.drawViewPort(&painter, QvRectF());  // the whole viewport: no clip
    ASSERT_GE(surface.ops.size(), 2u);
    EXPECT_EQ(surface.ops[0].op, "clear");
    EXPECT_EQ(surface.ops[1].op, "fill");
    EXPECT_EQ(surface.ops[1].target, QvRectF(0, 0, 400, 300));

    surface.ops.clear();
    // With a clip rectangle, the drawing is bracketed by save and restore, so the clip does not
    // outlive this call.
    view.drawViewPort(&painter, QvRectF(5, 6, 10, 10));
    ASSERT_GE(surface.ops.size(), 3u);
    EXPECT_EQ(surface.ops[0].op, "save");
    EXPECT_EQ(surface.ops[1].op, "clip");
    EXPECT_EQ(surface.ops[1].target, QvRectF(5, 6, 10, 10));
    EXPECT_EQ(surface.ops[1].text, "1");  // replace
    EXPECT_EQ(surface.ops.back().op, "restore");
}

TEST(QvGraphicsView, UpdatesOutsideTheViewportAreDropped) {
    qvRegisterFrameworkClasses();
    QvGraphicsScene scene;
    struct Counting : QvGraphicsView {
        using QvGraphicsView::QvGraphicsView;
        // Counting each rectangle handed in shows that the call reached the view, so an empty
        // pending rectangle afterwards comes from the view itself.
        void updateScene(const QvList<QvRectF>& rects) override {
            calls += rects.size();
            QvGraphicsView::updateScene(rects);
        }
        int calls = 0;
    } view(&scene);
    view.setViewportRect(QvRectF(0, 0, 100, 100));
    view.setSceneRect(QvRectF(0, 0, 100, 100));
    // This rectangle lies wholly outside the 100 by 100 scene rectangle.
    view.updateScene({QvRectF(200, 200, 10, 10)});
    EXPECT_EQ(view.calls, 1);
    EXPECT_EQ(view.pendingUpdateRect(), QvRect());
}

}  // namespace
