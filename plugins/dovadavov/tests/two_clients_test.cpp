// Two classroom clients in one room of the fake whiteboard server: what one
// draws, adds and undoes, the other one holds the same way.
#include <gtest/gtest.h>

#include <QPointF>

#include <memory>
#include <string>
#include <vector>

#include "plugins/dovadavov/canvas/zq_page_item.h"
#include "plugins/dovadavov/tests/support/classroom_rig.h"

namespace dovadavov_test {
namespace {

// Collects the paint ids in list order, so comparing two of these vectors checks the order as well
// as the membership.
std::vector<std::string> ids(const ZQCanvas::PaintList& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p->paintId.toStdString());
    return out;
}

class TwoClients : public ClassroomTest {
protected:
    void SetUp() override {
        // The manual clock makes the 20 ms steps in draw exact. The lesson and room are scripted
        // before any rig logs in within a test body.
        clock = &manualClock();
        server.scriptLesson(roomLesson());
        scriptRoom(server);
    }

    // A gesture on the client's current page, 20 ms between points.
    void draw(ClassroomRig& rig, int tool, const std::vector<QPointF>& points) {
        rig.zq->setDrawType(tool);
        ZQPageItem* page = rig.zq->currentPageItem();
        ASSERT_NE(page, nullptr);
        page->mousePress(points.front());
        for (std::size_t i = 1; i < points.size(); ++i) {
            clock->advanceMs(20);
            page->mouseMove(points[i]);
            // On every tenth point the brush timer is fired by hand. A 40-point wave fires it at
            // points 10, 20 and 30, so strokes are also sent mid-gesture.
            if (i % 10 == 0) page->canvas()->on_brush_time_out();
        }
        page->mouseRelease(points.back());
    }
    static std::vector<QPointF> wave(int y) {
        std::vector<QPointF> points;
        // Forty points with x running from 100 to 685 in steps of 15, and y stepping through y,
        // y+10, y+20 and y+30.
        for (int i = 0; i < 40; ++i) points.emplace_back(100 + 15 * i, y + (i % 4) * 10);
        return points;
    }
    // Both clients have every answer and relay.
    void settle(ClassroomRig& a, ClassroomRig& b) {
        ASSERT_TRUE(a.settle());
        ASSERT_TRUE(b.settle());
    }
    void expectSame(const ClassroomRig& a, const ClassroomRig& b) {
        // This is an assertion rather than an expectation because the loop below looks up each of
        // a's pages in b too.
        ASSERT_EQ(a.zq->pageIds(), b.zq->pageIds());
        EXPECT_EQ(a.zq->currentPageId(), b.zq->currentPageId());
        for (const QString& id : a.zq->pageIds()) {
            const ZQCanvas* ca = a.canvas(id);
            const ZQCanvas* cb = b.canvas(id);
            ASSERT_TRUE(ca && cb) << id.toStdString();
            EXPECT_EQ(ids(ca->paintList()), ids(cb->paintList())) << id.toStdString();
            EXPECT_EQ(ids(ca->undoneList()), ids(cb->undoneList())) << id.toStdString();
            EXPECT_EQ(ids(ca->displayList()), ids(cb->displayList())) << id.toStdString();
            EXPECT_EQ(ca->elementsStringData(), cb->elementsStringData()) << id.toStdString();
        }
    }

    win::ManualClock* clock = nullptr;
    orvtest::FakeWbServer server;
};

TEST_F(TwoClients, TheSecondHoldsWhatTheFirstDrawsAddsAndUndoes) {
    ClassroomRig a(&server, ClassroomRig::Options{kOwnUid});
    ASSERT_TRUE(a.login());
    // The second connects last: the room's relays go to it.
    ClassroomRig b(&server, ClassroomRig::Options{kOwnUid + 1});
    ASSERT_TRUE(b.login());
    expectSame(a, b);

    draw(a, 3, wave(100));
    draw(a, 9, {QPointF(200, 300), QPointF(300, 350), QPointF(400, 420)});
    settle(a, b);
    // Each gesture becomes one paint, so two gestures give a count of 2.
    ASSERT_EQ(a.canvas(a.zq->currentPageId())->paintCount(), 2);
    expectSame(a, b);

    ZQPageItem* added = a.zq->addBlankPage();
    ASSERT_NE(added, nullptr);
    settle(a, b);
    EXPECT_EQ(a.zq->currentPageId(), added->pageId());
    draw(a, 3, wave(400));
    draw(a, 12, {QPointF(500, 300), QPointF(560, 330)});
    settle(a, b);
    expectSame(a, b);

    // One paint goes to the undone list, yet the first wave still leaves element data on the page,
    // and both pages remain on the second client.
    a.zq->undoCurrentPage();
    settle(a, b);
    EXPECT_EQ(a.canvas(added->pageId())->undoneList().size(), 1u);
    expectSame(a, b);
    EXPECT_EQ(b.zq->pageCount(), 2);
    EXPECT_FALSE(b.canvas(added->pageId())->elementsStringData().isEmpty());
}

}  // namespace
}  // namespace dovadavov_test
