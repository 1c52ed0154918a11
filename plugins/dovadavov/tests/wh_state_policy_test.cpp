// The loading view of pages still downloading, and the tool cursors.
#include <gtest/gtest.h>

#include <QCursor>
#include <QFile>
#include <QImage>
#include <QWidget>

#include <memory>

#include "plugins/dovadavov/canvas/page_id.h"
#include "plugins/dovadavov/canvas/wh_state_policy.h"
#include "plugins/dovadavov/canvas/wh_tool_cursor.h"
#include "plugins/dovadavov/canvas/zq_page_item.h"
#include "plugins/dovadavov/tests/support/classroom_rig.h"
#include "wbcommon/wb_utils.h"

namespace dovadavov_test {
namespace {

// Fixture that links a fresh WHStatePolicy to the rig's controller. setStatePolicy runs before
// setPageRect, and the loading view's geometry is then expected to equal kPageRect.
class StatePolicy : public ClassroomTest {
protected:
    void SetUp() override {
        manualClock();
        host.resize(960, 720);
        policy = new WHStatePolicy(&host, &host);
        rig.zq->setStatePolicy(policy);
        rig.zq->setPageRect(kPageRect);
    }
    // Asks the policy on every call, so after a relink or teardown it reports whatever view the
    // policy holds at that moment.
    WHNewPageState* view() const { return policy->loadingView(); }

    // Declared before rig and policy, so C++ destroys the host last, after the rig that holds the
    // controller.
    QWidget host;
    ClassroomRig rig;
    WHStatePolicy* policy = nullptr;
};

TEST_F(StatePolicy, TheLoadingViewCoversPagesWhileTheyDownloadOrFailed) {
    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(policy->zqClass(), rig.zq.get());
    EXPECT_EQ(view()->geometry(), kPageRect);
    // Until a page is current the view shows the waiting picture.
    EXPECT_FALSE(view()->isHidden());

    // Adding a blank page makes it current. The loading view hides and takes that page's id, so
    // the view follows the current page even when it is not shown.
    ZQPageItem* blank = rig.zq->addBlankPage();
    EXPECT_TRUE(view()->isHidden());
    EXPECT_EQ(view()->pageId(), blank->pageId());

    // Deletes any file left from an earlier download of these two addresses, so each inserted page
    // has to start a download task of its own.
    for (const char* url : {"http://cdn/a.png", "http://cdn/b.png"})
        QFile::remove(rig.downloads.folder + getDownloadFileName(QString::fromLatin1(url)));
    // A picture page that is not current changes nothing on screen.
    ZQPageItem* first =
        rig.zq->insertPageItem(makePageId(1, QStringLiteral("http://cdn/a.png"), 5),
                               makeFrameJson(QStringLiteral("http://cdn/a.png"), {}, {}, 1));
    ZQPageItem* second =
        rig.zq->insertPageItem(makePageId(2, QStringLiteral("http://cdn/b.png"), 5),
                               makeFrameJson(QStringLiteral("http://cdn/b.png"), {}, {}, 2));
    // A picture page reports state 2 right after insertion, before its download ends, and the view
    // stays hidden because the page is not current.
    ASSERT_EQ(first->state(), 2);
    EXPECT_TRUE(view()->isHidden());

    // With gotoPage, the view shows again and is bound to the page whose download has not
    // finished.
    rig.zq->gotoPage(first->pageId(), false);
    EXPECT_EQ(view()->pageId(), first->pageId());
    EXPECT_FALSE(view()->isHidden());
    // Any completed download, even bytes that are not a picture, moves the page to state 1 and
    // hides the view.
    ASSERT_TRUE(rig.downloads.complete(first->downloadTask(), QByteArray("not a picture")));
    EXPECT_EQ(first->state(), 1);
    EXPECT_TRUE(view()->isHidden());

    rig.zq->gotoPage(second->pageId(), false);
    EXPECT_FALSE(view()->isHidden());
    // A failed download leaves the page in state 3 with the view still showing it. Only going to
    // the blank page hides it.
    ASSERT_TRUE(rig.downloads.fail(second->downloadTask()));
    EXPECT_EQ(second->state(), 3);
    EXPECT_FALSE(view()->isHidden());
    rig.zq->gotoPage(blank->pageId(), false);
    EXPECT_TRUE(view()->isHidden());

    // A retry asks for the picture again; nothing in the system raises it.
    const std::size_t tasks = rig.downloads.tasks.size();
    // Only the first argument 7 starts a new task, and the page adopts it as its downloadTask. The
    // same call with 6 adds nothing.
    policy->on_reUpDownload(7, second->pageId());
    ASSERT_EQ(rig.downloads.tasks.size(), tasks + 1);
    EXPECT_EQ(second->downloadTask(), rig.downloads.tasks.back().id);
    policy->on_reUpDownload(6, second->pageId());
    EXPECT_EQ(rig.downloads.tasks.size(), tasks + 1);

    // Clearing the controller's policy also clears the policy's back link.
    rig.zq->setStatePolicy(nullptr);
    EXPECT_EQ(policy->zqClass(), nullptr);

    // A controller that goes before its policy unlinks itself.
    rig.zq->setStatePolicy(policy);
    const QString failed = second->pageId();
    rig.downloads.target = nullptr;
    // The controller is destroyed while the policy is still attached. zqClass becomes null, and a
    // later retry creates no task because there is no controller to reach.
    rig.zq.reset();
    EXPECT_EQ(policy->zqClass(), nullptr);
    policy->on_reUpDownload(7, failed);
    EXPECT_EQ(rig.downloads.tasks.size(), tasks + 1);
}

// target is declared first, so the cursor object that writes to it is destroyed before it.
class ToolCursor : public ::testing::Test {
protected:
    QWidget target;
    WHToolCursor cursor{&target};
};

TEST_F(ToolCursor, PenDotsAndEraserRings) {
    const QColor pen(0, 0, 255, 100);
    // The true flag gives a 24 by 24 dot centred on its hotspot. Pixel (3,12) lies in the outer
    // ring, which keeps the pen's blue, and corner (0,0) stays transparent.
    cursor.penCursor(pen, true);
    QCursor c = target.cursor();
    EXPECT_EQ(c.pixmap().size(), QSize(24, 24));
    EXPECT_EQ(c.hotSpot(), QPoint(12, 12));
    const QImage large = c.pixmap().toImage();
    // The large dot always uses alpha 30 outside and 127 inside.
    EXPECT_NEAR(large.pixelColor(3, 12).alpha(), 30, 2);
    EXPECT_EQ(large.pixelColor(3, 12).blue(), 255);
    EXPECT_GT(large.pixelColor(12, 12).alpha(), 130);
    EXPECT_EQ(large.pixelColor(0, 0).alpha(), 0);

    // The small dot is 4 by 4 with a centred hotspot and uses the pen's own alpha of 100.
    cursor.penCursor(pen, false);
    c = target.cursor();
    EXPECT_EQ(c.pixmap().size(), QSize(4, 4));
    EXPECT_EQ(c.hotSpot(), QPoint(2, 2));
    EXPECT_NEAR(c.pixmap().toImage().pixelColor(2, 2).alpha(), 100, 2);

    // Levels 0 to 2 are rings whose hotspot is half their size, for example 30 gives (15,15).
    // Level 3 is 20 by 20 with hotspot (2,2) and is not a ring, so the loop only checks its size
    // and hotspot.
    const struct {
        int level, size;
        QPoint hot;
    } rings[] = {{0, 8, {4, 4}}, {1, 16, {8, 8}}, {2, 30, {15, 15}}, {3, 20, {2, 2}}};
    for (const auto& r : rings) {
        cursor.eraserCursor(r.level);
        c = target.cursor();
        EXPECT_EQ(c.pixmap().size(), QSize(r.size, r.size)) << r.level;
        EXPECT_EQ(c.hotSpot(), r.hot) << r.level;
        if (r.level > 2) continue;
        const QImage ring = c.pixmap().toImage();
        // An orange outline around a clear middle.
        EXPECT_EQ(ring.pixelColor(r.size / 2, r.size / 2).alpha(), 0) << r.level;
        // (size/2, 1) sits one pixel inside the top edge, on the outline. The middle pixel must be
        // fully transparent.
        const QColor edge = ring.pixelColor(r.size / 2, 1);
        EXPECT_GT(edge.alpha(), 100) << r.level;
        EXPECT_GT(edge.red(), edge.blue()) << r.level;
    }

    // The calls go through WHCursorPolicy member pointers, so the text and move cursors are
    // reached through that base interface. Both must set a pixmap cursor with hotspot (5,5).
    for (const auto& [set, hot] : std::vector<std::pair<void (WHCursorPolicy::*)(), QPoint>>{
             {&WHCursorPolicy::textCursor, {5, 5}}, {&WHCursorPolicy::moveCursor, {5, 5}}}) {
        (cursor.*set)();
        EXPECT_EQ(target.cursor().hotSpot(), hot);
        EXPECT_FALSE(target.cursor().pixmap().isNull());
    }
    cursor.setShape(Qt::ArrowCursor);
    EXPECT_EQ(target.cursor().shape(), Qt::ArrowCursor);
    // The core's view of the same object.
    static_cast<WHBaseCursor&>(cursor).setStandardCursor(Qt::PointingHandCursor);
    EXPECT_EQ(target.cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(ToolCursor, AMovablePaintUnderThePenAsksForTheMoveCursor) {
    ClassroomRig rig;
    ASSERT_TRUE(rig.login());
    rig.zq->setCursorPolicy(&cursor);
    ZQCanvas* c = rig.canvas(rig.zq->currentPageId());
    ASSERT_NE(c, nullptr);
    // Draw type 4 is used to create the text paint. The switch to 3 happens before hovering,
    // because the move cursor is expected only in that mode.
    c->setDrawType(4);
    c->startTextPaint(QString());
    c->updateText(QStringLiteral("move me"), QRect(100, 100, 200, 60), QFont(), 20, true);
    rig.zq->setDrawType(3);
    // Starting from an arrow makes any change by the mouse move visible.
    target.setCursor(Qt::ArrowCursor);
    // (150,120) lies inside the text rect QRect(100,100,200,60), so the pen is over the movable
    // paint.
    rig.zq->currentPageItem()->mouseMove(QPointF(150, 120));
    EXPECT_EQ(target.cursor().hotSpot(), QPoint(5, 5));
    EXPECT_EQ(target.cursor().shape(), Qt::BitmapCursor);
}

}  // namespace
}  // namespace dovadavov_test
