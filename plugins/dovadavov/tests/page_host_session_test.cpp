// A lesson in the page host against the fake whiteboard server: login,
// pages, strokes and a text drawn with the mouse and the keyboard, page
// changes with their slides, and what a page change does to an open edit
// box and to a stroke being drawn.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugins/dovadavov/canvas/zq_canvas_editer.h"
#include "plugins/dovadavov/canvas/zq_effects.h"
#include "plugins/dovadavov/canvas/zq_page_item.h"
#include "plugins/dovadavov/paint/vectogram.h"
#include "plugins/dovadavov/paint/vectogram_data.h"
#include "plugins/dovadavov/tests/support/classroom_test.h"
#include "plugins/dovadavov/tests/support/page_host_rig.h"
#include "plugins/dovadavov/whiteboard/wh_network_log.h"
#include "testing/fake_wb_server.h"

namespace dovadavov_test {
namespace {

constexpr std::uint32_t kSub = 66;

// The teacher's go-to-frame, as the server pushes it.
std::string goFrameReq(const std::string& frameId) {
    orvtest::WbWriter w;
    w.str(kRoomSession).u32(kSub).str(frameId).u32(0);
    return w.frame(1865);
}

// A teacher's stroke of n points on a frame, as the server pushes it.
std::string teacherPaint(const std::string& frameId, const std::string& paintId, int n) {
    PaintPacketPoints p(3);
    p.frameId = frameId;
    p.paintId = paintId;
    p.paintKind = 0;
    p.ownerUid = 9;
    p.penWidth = 8;
    p.color = 0xFF0000FF;
    for (int i = 0; i < n; ++i) p.points.push_back({2000 + 1000 * i, 5000});
    PaintRequest request;
    EXPECT_TRUE(packPaintStream(request, p, paintId));
    orvtest::WbWriter w;
    w.str(kRoomSession).u32(kSub).str(frameId).str(paintId).str(request.paint_stream);
    w.u32(1).u64(0).u64(1).u16(3001).u32(0);
    return w.frame(1867);
}

// A paint request the client sent: its frame and the record it carries.
struct SentPaint {
    std::string frameId;
    std::unique_ptr<PaintPacket> record;
};

std::vector<SentPaint> sentPaints(const ClassroomRig& rig, const QString& paintId) {
    std::vector<SentPaint> out;
    for (const orvtest::WbFrame& f : rig.sentFrames(1867)) {
        orvtest::WbReader r(f.body);
        r.str();
        r.u32();
        SentPaint p;
        p.frameId = r.str();
        const std::string id = r.str();
        const std::string stream = r.str();
        if (id != paintId.toStdString()) continue;
        p.record.reset(unpackPaintData(stream.data(), stream.size(), p.frameId, id));
        out.push_back(std::move(p));
    }
    return out;
}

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
    // Opens the text tool's edit box on the canvas and types into it; null
    // (a failure) when no box opened.
    ZQCanvasEditer* typeText(ZQCanvas* canvas, const QString& text) {
        r->zq()->setDrawType(4);
        mouse(QEvent::MouseButtonPress, {500, 400});
        mouse(QEvent::MouseButtonRelease, {500, 400});
        ZQCanvasEditer* editor = r->factory.editor(canvas);
        if (!editor || !editor->edit()) {
            ADD_FAILURE() << "no edit box opened";
            return nullptr;
        }
        QTest::keyClicks(editor->edit(), text);
        return editor;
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
    // A new blank page, current once the server switched the class to it.
    QString addPage() {
        ZQPageItem* page = r->zq()->addBlankPage();
        EXPECT_NE(page, nullptr);
        EXPECT_TRUE(r->rig.settle());
        finishSlide();
        return page ? page->pageId() : QString();
    }
    // The default page, a page after it and one between them, which is
    // current.
    struct ThreePages {
        QString first, middle, last;
    };
    ThreePages threePages() {
        ThreePages p;
        p.first = r->zq()->currentPageId();
        p.last = addPage();
        EXPECT_TRUE(r->zq()->prevPage());
        finishSlide();
        EXPECT_TRUE(r->rig.settle());
        p.middle = addPage();
        EXPECT_EQ(r->zq()->pageIds(), (QStringList{p.first, p.middle, p.last}));
        EXPECT_EQ(r->zq()->currentPageId(), p.middle);
        return p;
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
    ASSERT_NE(typeText(canvas, QStringLiteral("hello")), nullptr);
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

TEST_F(PageHostSession, TheOpenEditBoxIsSentOnceOnItsPageByEveryRoadThatChangesPage) {
    const struct {
        const char* road;
        std::function<void(const ThreePages&)> change;
    } roads[] = {
        {"the teacher's go-to-frame",
         [this](const ThreePages& p) {
             ASSERT_TRUE(r->rig.receive(goFrameReq(p.first.toStdString())));
         }},
        {"the teacher's go-to-frame of a frame not known yet",
         [this](const ThreePages&) { ASSERT_TRUE(r->rig.receive(goFrameReq("f9"))); }},
        {"the teacher painting on another page",
         [this](const ThreePages& p) {
             ASSERT_TRUE(r->rig.receive(teacherPaint(p.last.toStdString(), "wb_9_1_1", 3)));
         }},
        {"the echo of a new page",
         [this](const ThreePages&) {
             ASSERT_NE(r->zq()->addBlankPage(), nullptr);
             ASSERT_TRUE(r->rig.settle());
         }},
        {"the next-page arrow", [this](const ThreePages&) { ASSERT_TRUE(r->zq()->nextPage()); }},
        {"the previous-page arrow",
         [this](const ThreePages&) { ASSERT_TRUE(r->zq()->prevPage()); }},
        {"a thumbnail", [this](const ThreePages& p) { ASSERT_TRUE(r->zq()->selectPage(p.first)); }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        r.reset();
        r = std::make_unique<PageHostRig>(&server);
        ASSERT_TRUE(r->rig.login());
        const ThreePages pages = threePages();
        ZQCanvas* canvas = currentCanvas();
        ASSERT_NE(canvas, nullptr);
        ZQCanvasEditer* editor = typeText(canvas, QStringLiteral("hello"));
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(canvas->textPaint());
        const QString textId = canvas->textPaint()->paintId;
        r->rig.clearSent();

        road.change(pages);
        finishSlide();
        ASSERT_TRUE(r->rig.settle());
        EXPECT_NE(r->zq()->currentPageId(), pages.middle);
        EXPECT_EQ(editor->edit(), nullptr);
        const std::vector<SentPaint> sent = sentPaints(r->rig, textId);
        EXPECT_EQ(sent.size(), 1u);
        if (sent.empty()) continue;
        EXPECT_EQ(sent[0].frameId, pages.middle.toStdString());
        const auto* text = dynamic_cast<const PaintPacketText*>(sent[0].record.get());
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text, "hello");
    }
}

TEST_F(PageHostSession, AStrokeBeingDrawnEndsOnItsPageWhenThePageChanges) {
    const ThreePages pages = threePages();
    ZQCanvas* canvas = currentCanvas();
    ASSERT_NE(canvas, nullptr);
    r->zq()->setDrawType(3);
    mouse(QEvent::MouseButtonPress, {100, 100});
    for (int i = 1; i <= 10; ++i) {
        clock->advanceMs(20);
        mouse(QEvent::MouseMove, {100 + 30 * i, 100 + (i % 3) * 5});
    }
    const ZQCanvas::Paint stroke = canvas->currentPaint();
    ASSERT_TRUE(stroke);
    ASSERT_TRUE(canvas->brushTimer()->isActive());
    const auto drawn = static_cast<std::size_t>(stroke->points().size());
    ASSERT_GT(drawn, 2u);
    r->rig.clearSent();

    // The teacher turns the page while the button is still down.
    ASSERT_TRUE(r->rig.receive(goFrameReq(pages.first.toStdString())));
    finishSlide();
    ASSERT_TRUE(r->rig.settle());
    ASSERT_EQ(r->zq()->currentPageId(), pages.first);
    // The final state went out on the page it was drawn on, as a release
    // sends it; the timer and the gesture are over.
    const std::vector<SentPaint> sent = sentPaints(r->rig, stroke->paintId);
    EXPECT_EQ(sent.size(), 1u);
    if (!sent.empty()) {
        EXPECT_EQ(sent[0].frameId, pages.middle.toStdString());
        const auto* points = dynamic_cast<const PaintPacketPoints*>(sent[0].record.get());
        ASSERT_NE(points, nullptr);
        EXPECT_EQ(points->points.size(), drawn);
    }
    EXPECT_FALSE(canvas->brushTimer()->isActive());
    EXPECT_FALSE(canvas->currentPaint());
    EXPECT_EQ(canvas->findPaint(stroke->paintId), stroke);

    // The old page's thumbnail follows what the teacher draws on it.
    ZQPageItem* middle = r->zq()->pageItem(pages.middle);
    const QImage before = middle->renderPixmap().toImage();
    QSignalSpy images(r->zq(), SIGNAL(sigUpdatePageImage(QString, QPixmap)));
    ASSERT_TRUE(r->rig.receive(teacherPaint(pages.middle.toStdString(), "wb_9_1_1", 5)));
    ASSERT_GE(images.count(), 1);
    EXPECT_EQ(images.at(0).at(0).toString(), pages.middle);
    EXPECT_FALSE(images.at(0).at(1).value<QPixmap>().toImage() == before)
        << "the thumbnail stayed as it was";
}

}  // namespace
}  // namespace dovadavov_test
