// A lesson in the page host against the fake whiteboard server: login,
// pages, strokes and a text drawn with the mouse and the keyboard, page
// changes with their slides.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

#include <memory>

#include "plugins/dovadavov/canvas/zq_canvas_editer.h"
#include "plugins/dovadavov/canvas/zq_effects.h"
#include "plugins/dovadavov/canvas/zq_page_item.h"
#include "plugins/dovadavov/paint/vectogram.h"
#include "plugins/dovadavov/tests/support/classroom_test.h"
#include "plugins/dovadavov/tests/support/page_host_rig.h"
#include "plugins/dovadavov/whiteboard/wh_network_log.h"

namespace dovadavov_test {
namespace {

class PageHostSession : public ClassroomTest {
protected:
    void SetUp() override {
        clock = &manualClock();
        server.scriptLesson(roomLesson());
        scriptRoom(server);
        r = std::make_unique<PageHostRig>(&server);
        ASSERT_TRUE(r->rig.login());
    }
    void TearDown() override {
        r.reset();
        // The login set the server's clock offset for the process.
        whnet::setServerTimeOffset(0);
        ClassroomTest::TearDown();
    }
    void mouse(QEvent::Type type, const QPoint& pos) {
        const bool move = type == QEvent::MouseMove;
        QMouseEvent e(type, QPointF(pos), QPointF(r->item->mapToGlobal(pos)),
                      move ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(r->item.get(), &e);
    }
    void stroke(int y) {
        r->zq()->setDrawType(3);
        mouse(QEvent::MouseButtonPress, {100, y});
        for (int i = 1; i <= 10; ++i) {
            clock->advanceMs(20);
            mouse(QEvent::MouseMove, {100 + 30 * i, y + (i % 3) * 5});
        }
        mouse(QEvent::MouseButtonRelease, {400, y});
    }
    // Finishes a running slide.
    void finishSlide() {
        ZQWhiteboardEffectPolicy* policy = r->item->effectPolicy();
        if (!policy->isRunning()) return;
        policy->oldPageAnimation()->setCurrentTime(ZQWhiteboardEffectPolicy::kSlideMs);
        policy->newPageAnimation()->setCurrentTime(ZQWhiteboardEffectPolicy::kSlideMs);
    }
    ZQCanvas* currentCanvas() const {
        ZQPageItem* item = r->zq()->currentPageItem();
        return item ? item->canvas() : nullptr;
    }

    win::ManualClock* clock = nullptr;
    orvtest::FakeWbServer server;
    std::unique_ptr<PageHostRig> r;
};

TEST_F(PageHostSession, PagesStrokesATextAndPageChanges) {
    QStringList added;
    for (int i = 0; i < 3; ++i) {
        ZQPageItem* page = r->zq()->addBlankPage();
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(r->rig.settle());
        finishSlide();
        ASSERT_EQ(r->zq()->currentPageId(), page->pageId());
        ASSERT_EQ(r->zq()->currentPageItem(), page);
        added << page->pageId();
        stroke(100 + 50 * i);
        ASSERT_TRUE(r->rig.settle());
        // The server's echo is the same paint.
        EXPECT_EQ(page->canvas()->paintCount(), 1) << i;
    }
    EXPECT_NE(r->factory.canvasCount(), 0);

    // A text on the last page: press, type, press again to commit.
    ZQCanvas* canvas = currentCanvas();
    ASSERT_NE(canvas, nullptr);
    r->zq()->setDrawType(4);
    mouse(QEvent::MouseButtonPress, {500, 400});
    mouse(QEvent::MouseButtonRelease, {500, 400});
    ZQCanvasEditer* editor = r->factory.editor(canvas);
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->edit(), nullptr);
    QTest::keyClicks(editor->edit(), QStringLiteral("hello"));
    mouse(QEvent::MouseButtonPress, {100, 600});
    mouse(QEvent::MouseButtonRelease, {100, 600});
    ASSERT_TRUE(r->rig.settle());
    auto* text = dynamic_cast<VectogramText*>(canvas->textPaint().data());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("hello"));
    ASSERT_TRUE(canvas->findPaint(text->paintId));
    const int withText = canvas->paintCount();

    // Back and forth: each change slides, then the page is current.
    ASSERT_TRUE(r->zq()->prevPage());
    ASSERT_TRUE(r->item->effectPolicy()->isRunning());
    finishSlide();
    ASSERT_TRUE(r->rig.settle());
    EXPECT_EQ(r->zq()->currentPageId(), added[1]);
    EXPECT_EQ(r->zq()->currentPageItem()->canvas()->paintCount(), 1);
    ASSERT_TRUE(r->zq()->selectPage(added[2]));
    finishSlide();
    ASSERT_TRUE(r->rig.settle());
    EXPECT_EQ(r->zq()->currentPageId(), added[2]);
    EXPECT_EQ(r->zq()->currentPageItem()->canvas()->paintCount(), withText);

    // The page host paints the current page.
    QImage image(r->item->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    r->item->render(&image);
    EXPECT_NE(image.pixelColor(10, 10).alpha(), 0);
}

}  // namespace
}  // namespace dovadavov_test
