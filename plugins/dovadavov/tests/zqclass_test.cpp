// The class controller: pages by id in page order, default and student
// pages, the server's frames, lists, paints, undo and clear reaching the
// right canvas, and the student's own paints going to the server. Over the
// real whiteboard client and class data, against the fake whiteboard server
// on loopback, or in a local lesson.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QSignalSpy>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "plugins/dovadavov/canvas/new_ppt_mgr.h"
#include "plugins/dovadavov/canvas/page_id.h"
#include "plugins/dovadavov/canvas/wh_class_container.h"
#include "plugins/dovadavov/canvas/zq_page_item.h"
#include "plugins/dovadavov/paint/vectogram_data.h"
#include "plugins/dovadavov/tests/support/classroom_rig.h"
#include "testing/log_capture.h"
#include "wbcommon/wb_utils.h"

namespace dovadavov_test {
namespace {

using orvtest::WbWriter;

// kB is also the number that opens kDefaultPage, and the courseware test expects its pages at
// kB+10000 and kB+20000.
constexpr quint64 kB = 1400000000000ULL;
constexpr std::uint32_t kSub = 66;

const QString kDefaultPage = QStringLiteral("1400000000000_7001_blank_0_0_0");

// Builds a stroke of n points at (0,300), (100,300), (200,300) and so on, with owner uid 9. That
// uid is the one teacherUndo sends, and the one the test clears with. A failed pack is recorded as
// a failure of whichever test calls the helper.
std::string paintStream(const std::string& frameId, const std::string& paintId, int n) {
    PaintPacketPoints r(3);
    r.frameId = frameId;
    r.paintId = paintId;
    r.paintKind = 0;
    r.ownerUid = 9;
    for (int i = 0; i < n; ++i) r.points.push_back({100 * i, 300});
    PaintRequest request;
    EXPECT_TRUE(packPaintStream(request, r, paintId));
    return request.paint_stream;
}

// The fake server sends this frame to switch the class to frameId. The tests show that receiving
// it makes frameId the current page, creating the page when it is unknown.
std::string goFrameReq(const std::string& frameId) {
    WbWriter w;
    w.str(kRoomSession).u32(kSub).str(frameId).u32(0);
    return w.frame(1865);
}

// Wraps a stream of n points in frame 1867, so the paint lands on frameId under paintId.
std::string teacherPaint(const std::string& frameId, const std::string& paintId, int n) {
    WbWriter w;
    w.str(kRoomSession).u32(kSub).str(frameId).str(paintId).str(paintStream(frameId, paintId, n));
    w.u32(1).u64(0).u64(1).u16(3001).u32(0);
    return w.frame(1867);
}

// Every id in ids goes into a single 1869 frame. The controller test expects them undone last to
// first.
std::string teacherUndo(const std::string& frameId, const std::vector<std::string>& ids) {
    WbWriter w;
    w.str(kRoomSession).u32(kSub).str(frameId).u32(0).u64(0).u32(9).strs(ids).u16(3001).u64(1);
    return w.frame(1869);
}

// The uid field picks whose paints the clear removes. Passing 9 matches the owner that paintStream
// writes.
std::string teacherClear(const std::string& frameId, std::uint32_t uid) {
    WbWriter w;
    w.str(kRoomSession).u32(kSub).str(frameId).u32(0).u64(0).u32(uid).u16(3001).u64(1);
    return w.frame(1873);
}

// Frame information with the frame's live and undone paints.
orvtest::FakeWbServer::Builder frameInfo(std::vector<std::string> live,
                                         std::vector<std::string> undone) {
    // The lists are captured by value, so the builder outlives the vectors it was given. It reads
    // only the session and the frame id from the request and skips the u32 between them. It
    // answers with the live list, then the undone list, each counted and each paint carrying a
    // three-point stream.
    return [live, undone](const orvtest::WbFrame& req) {
        orvtest::WbReader r(req.body);
        const std::string session = r.str();
        r.u32();
        const std::string frameId = r.str();
        WbWriter w;
        w.u16(0).str(session).str(frameId).str("{}");
        for (const auto* list : {&live, &undone}) {
            w.u32(static_cast<std::uint32_t>(list->size()));
            for (const std::string& id : *list) w.str(id).str(paintStream(frameId, id, 3));
        }
        w.u16(0).u64(0).u64(0);
        return std::vector<std::string>{w.frame(1911)};
    };
}

// Keeps the list's order, so comparisons also check the order of paints on the canvas.
std::vector<std::string> ids(const ZQCanvas::PaintList& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p->paintId.toStdString());
    return out;
}

class Controller : public ClassroomTest {
protected:
    void SetUp() override {
        clock = &manualClock();
        // Every online rig logs in against this scripted lesson.
        server.scriptLesson(roomLesson());
    }
    // An online client of the room.
    std::unique_ptr<ClassroomRig> online(std::uint32_t uid = kOwnUid) {
        auto rig = std::make_unique<ClassroomRig>(&server, ClassroomRig::Options{uid});
        EXPECT_TRUE(rig->login());
        // Clears the sent log, so sent() shows only what a test triggers after login.
        rig->clearSent();
        return rig;
    }

    win::ManualClock* clock = nullptr;
    orvtest::FakeWbServer server;
};

TEST_F(Controller, ALocalLessonMakesItsPagesAtOnceAndSendsNothing) {
    ClassroomRig rig;
    QSignalSpy started(rig.zq.get(), SIGNAL(sigStart()));
    QSignalSpy added(rig.zq.get(), SIGNAL(sigAddPage(QString, bool)));
    QSignalSpy destroyed(rig.zq.get(), SIGNAL(sigDestroyPage()));
    // Before login there is no page, so the controller is neither on the first page nor on the
    // last.
    EXPECT_FALSE(rig.zq->isFirstPage());
    EXPECT_FALSE(rig.zq->isLastPage());
    ASSERT_TRUE(rig.login());
    EXPECT_EQ(rig.zq->currentPageId(), kDefaultPage);
    EXPECT_EQ(started.count(), 1);
    EXPECT_TRUE(rig.zq->isFirstPage());
    EXPECT_TRUE(rig.zq->isLastPage());
    EXPECT_EQ(rig.zq->currentPageIndex(), 1);

    // After the last page a page takes the server time as its number.
    const quint64 now = static_cast<quint64>(getServerTimeMs());
    ZQPageItem* page = rig.zq->addBlankPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->pageId(), makePageId(now, QString(), kOwnUid));
    EXPECT_EQ(rig.zq->currentPageId(), page->pageId());
    EXPECT_EQ(rig.zq->pageCount(), 2);
    EXPECT_EQ(rig.zq->currentPageIndex(), 2);
    // The first signal came from the default page made at login, so the new page is the second.
    ASSERT_EQ(added.count(), 2);
    EXPECT_EQ(added.at(1).at(0).toString(), page->pageId());
    EXPECT_FALSE(added.at(1).at(1).toBool());
    EXPECT_TRUE(rig.zq->prevPage());
    EXPECT_EQ(rig.zq->currentPageId(), kDefaultPage);

    rig.zq->on_stopClass();
    EXPECT_EQ(destroyed.count(), 1);
    // A local lesson puts nothing on the wire, not even on stop.
    EXPECT_TRUE(rig.sent().empty());
    rig.zq->on_destoryClass();
    EXPECT_EQ(rig.zq->pageCount(), 0);
    EXPECT_EQ(rig.zq->currentPageId(), QString());
}

TEST_F(Controller, APageAddedAfterTheCurrentOneIsNumberedBetweenItsNeighbours) {
    const struct {
        quint64 current, next;
        QString number;
    } cases[] = {
        {kB + 10000, kB + 20000, QString::number(kB + 15000)},
        {kB + 10000, kB + 10001, QString::number((kB + 10000) * 10 + 5)},
        {kB + 10000, (kB + 10000) * 10 + 5, QString::number((kB + 10000) * 10 + 2)},
    };
    for (const auto& c : cases) {
        ClassroomRig rig;
        const QString current = makePageId(c.current, QString(), 5);
        const QString next = makePageId(c.next, QString(), 5);
        // The next page is inserted before the current one, yet pageIds below returns them in
        // number order.
        rig.zq->insertPageItem(next, QString());
        rig.zq->insertPageItem(current, QString());
        rig.zq->gotoPage(current, false);
        ZQPageItem* page = rig.zq->addBlankPage();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(pageIdPrefix(page->pageId()), c.number);
        EXPECT_EQ(rig.zq->pageIds(), (QStringList{current, page->pageId(), next}));
    }
}

TEST_F(Controller, AnUnknownFrameIsAskedForAndItsListsFillThePage) {
    auto rig = online();
    // No 1910 handler is set yet, so f9 becomes the current page but stays empty.
    ASSERT_TRUE(rig->receive(goFrameReq("f9")));
    // Only the frame information is asked for (then the rig's keep-alive).
    EXPECT_EQ(rig->sent(), (std::vector<std::uint32_t>{1910, 1862}));
    EXPECT_EQ(rig->zq->currentPageId(), QStringLiteral("f9"));
    EXPECT_NE(rig->zq->currentPageItem(), nullptr);

    // The handler is registered before f10 is requested, so the frame information reply fills the
    // new page.
    server.on(1910, frameInfo({"wb_9_1_1", "wb_9_1_2"}, {"wb_9_1_0"}));
    QSignalSpy changed(rig->zq.get(), SIGNAL(sigPageItemChanged(int)));
    ASSERT_TRUE(rig->receive(goFrameReq("f10")));
    ZQCanvas* c = rig->canvas(QStringLiteral("f10"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ids(c->paintList()), (std::vector<std::string>{"wb_9_1_1", "wb_9_1_2"}));
    EXPECT_EQ(ids(c->undoneList()), (std::vector<std::string>{"wb_9_1_0"}));
    EXPECT_EQ(rig->zq->currentPageId(), QStringLiteral("f10"));
    EXPECT_EQ(rig->zq->currentPageItem(), rig->zq->pageItem(QStringLiteral("f10")));
    // At least two signals are expected: one when f10 is added and one when it becomes current.
    EXPECT_GE(changed.count(), 2);  // added, then current

    // The server undoes several ids last to first; a clear removes only that
    // author's paints.
    ASSERT_TRUE(rig->receive(teacherUndo("f10", {"wb_9_1_1", "wb_9_1_2"})));
    EXPECT_TRUE(c->paintList().empty());
    // The earlier undone paint stays first, and the two new ones are appended in reverse of the
    // order they were sent.
    EXPECT_EQ(ids(c->undoneList()), (std::vector<std::string>{"wb_9_1_0", "wb_9_1_2", "wb_9_1_1"}));
    // Every paint here has owner 9, so clearing uid 9 also empties the undone list.
    ASSERT_TRUE(rig->receive(teacherClear("f10", 9)));
    EXPECT_TRUE(c->undoneList().empty());
}

TEST_F(Controller, AFrameWithAnEmptyIdBecomesNoPage) {
    auto rig = online();
    WbWriter add;
    // This is a teacher frame (1875) whose frame id is empty.
    add.str(kRoomSession).u32(kSub).str("").str("{}").u64(1).u16(3001).u32(9);
    WbWriter info;
    // This is a frame information reply with an empty frame id and two empty lists.
    info.u16(0).str(kRoomSession).str("").str("{}").u32(0).u32(0).u16(0).u64(0).u64(0);
    const struct {
        const char* road;
        std::string frame;
    } roads[] = {
        {"the teacher's new frame", add.frame(1875)},
        {"frame information", info.frame(1911)},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        // The capture is made fresh on each pass, so the count of exactly one refusal applies to
        // each route on its own. Both routes are expected to log the same message.
        orvtest::LogCapture log;
        ASSERT_TRUE(rig->receive(road.frame));
        EXPECT_EQ(rig->zq->pageIds(), QStringList{kDefaultPage});
        EXPECT_EQ(rig->zq->pageCount(), 1);
        EXPECT_EQ(rig->zq->currentPageId(), kDefaultPage);
        EXPECT_EQ(rig->zq->currentPageIndex(), 1);
        EXPECT_TRUE(rig->zq->isFirstPage());
        EXPECT_EQ(log.count(u"ZQClass::on_addFrame empty frame id refused, code 0"), 1u);
    }
}

TEST_F(Controller, ServerMessagesForUnknownFramesAskForTheFrameOnly) {
    auto rig = online();
    // The server never answers 1910, so no page appears. Only the request itself is checked.
    server.on(1910, [](const orvtest::WbFrame&) { return std::vector<std::string>{}; });
    for (const std::string& frame : {teacherPaint("x1", "wb_9_1_1", 3),
                                     teacherUndo("x2", {"wb_9_1_1"}), teacherClear("x3", 9)}) {
        rig->clearSent();
        ASSERT_TRUE(rig->receive(frame));
        EXPECT_EQ(rig->sent(), (std::vector<std::uint32_t>{1910, 1862}));
    }
    EXPECT_EQ(rig->zq->pageCount(), 1);
    EXPECT_EQ(rig->zq->currentPageId(), kDefaultPage);
}

TEST_F(Controller, APaintOnAnotherPageTakesTheStudentThere) {
    auto rig = online();
    ZQPageItem* other = rig->zq->insertPageItem(QStringLiteral("f2"), QString());
    ASSERT_NE(other, nullptr);
    // The page's image is checked to be updated at the full page size.
    QSignalSpy images(rig->zq.get(), SIGNAL(sigUpdatePageImage(QString, QPixmap)));
    ASSERT_TRUE(rig->receive(teacherPaint("f2", "wb_9_1_1", 4)));
    EXPECT_EQ(rig->zq->currentPageId(), QStringLiteral("f2"));
    EXPECT_EQ(ids(other->canvas()->paintList()), (std::vector<std::string>{"wb_9_1_1"}));
    ASSERT_GE(images.count(), 1);
    EXPECT_EQ(images.at(0).at(0).toString(), QStringLiteral("f2"));
    EXPECT_EQ(images.at(0).at(1).value<QPixmap>().size(), kPageRect.size());
}

TEST_F(Controller, AStudentsPageIsAnnouncedAndBecomesCurrentWithTheServersEcho) {
    auto rig = online();
    EXPECT_EQ(rig->zq->currentPageId(), kDefaultPage);
    ZQPageItem* page = rig->zq->addBlankPage();
    ASSERT_NE(page, nullptr);
    // Inserted at once, current only when the server switches the class.
    EXPECT_EQ(rig->zq->pageItem(page->pageId()), page);
    EXPECT_EQ(rig->zq->currentPageId(), kDefaultPage);
    EXPECT_EQ(rig->sent(), std::vector<std::uint32_t>{1875});
    const auto add = rig->sentFrames(1875);
    ASSERT_EQ(add.size(), 1u);
    orvtest::WbReader r(add[0].body);
    EXPECT_EQ(r.str(), kRoomSession);
    EXPECT_EQ(r.u32(), kSub);
    EXPECT_EQ(r.str(), page->pageId().toStdString());
    EXPECT_EQ(r.str(), page->frameJson().toStdString());
    EXPECT_TRUE(page->frameJson().startsWith(
        QStringLiteral("{\"cmd\":\"frame\",\"data\":{\"pageType\":0,")));

    // The server's echo of the frame switches the class to it.
    ASSERT_TRUE(rig->settle());
    EXPECT_EQ(rig->zq->currentPageId(), page->pageId());
}

TEST_F(Controller, DefaultPagesAreAnnouncedByTheStudentWhoseSessionItIs) {
    for (const std::uint32_t uid : {kOwnUid, kOwnUid + 1}) {
        ClassroomRig rig(&server, ClassroomRig::Options{uid});
        ASSERT_TRUE(rig.login());
        // The session's uid part names the default page for both.
        EXPECT_EQ(rig.zq->pageIds(), QStringList{kDefaultPage});
        const auto add = rig.sentFrames(1875);
        // Only the rig whose uid matches the session's uid part announces the page. The other rig
        // adopts the same id without sending anything.
        EXPECT_EQ(add.size(), uid == kOwnUid ? 1u : 0u) << uid;
        // Without courseware the default page is asked to become current.
        EXPECT_EQ(rig.sentFrames(1865).size(), 1u);
    }
}

TEST_F(Controller, CoursewarePagesDownloadTheirPictures) {
    ClassroomRig rig(&server);
    // Nothing downloaded before.
    for (const char* url : {"http://cdn/p/1.png", "http://cdn/p/2.jpg"})
        QFile::remove(rig.downloads.folder + getDownloadFileName(QString::fromLatin1(url)));
    NewPPTMgr* ppt = rig.data.getPPTManager();
    ppt->pages = {{QStringLiteral("http://cdn/p/1.png"), {}, {}},
                  {QStringLiteral("http://cdn/p/2.jpg"), {}, {}}};
    QSignalSpy added(rig.zq.get(), SIGNAL(sigAddPage(QString, bool)));
    QSignalSpy gone(rig.zq.get(), SIGNAL(sigGotoPage(QString)));
    ASSERT_TRUE(rig.login());
    const QStringList pages = rig.zq->pageIds();
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(pageIdNumber(pages[0].toStdString()), kB + 10000);
    EXPECT_EQ(pageIdNumber(pages[1].toStdString()), kB + 20000);
    EXPECT_TRUE(isImagePageId(pages[0]));
    // The first courseware page is gone to first.
    ASSERT_GE(gone.count(), 1);
    EXPECT_EQ(gone.at(0).at(0).toString(), pages[0]);
    ASSERT_EQ(added.count(), 2);
    // The page signal's second argument is true for a courseware page. The local blank page above
    // got false.
    EXPECT_TRUE(added.at(0).at(1).toBool());

    ZQPageItem* first = rig.zq->pageItem(pages[0]);
    ZQPageItem* second = rig.zq->pageItem(pages[1]);
    // The asserted states are 2 while the picture downloads, 1 after the download completes, and 3
    // after it fails.
    EXPECT_EQ(first->pageType(), 1);
    EXPECT_EQ(first->state(), 2);
    ASSERT_EQ(rig.downloads.tasks.size(), 2u);
    EXPECT_EQ(first->downloadTask(), rig.downloads.tasks[0].id);
    // Going to a page that is still downloading promotes its task.
    const QString target = rig.zq->currentPageId() == pages[0] ? pages[1] : pages[0];
    rig.downloads.highPriority.clear();
    rig.zq->gotoPage(target, false);
    EXPECT_EQ(rig.downloads.highPriority,
              std::vector<QString>{rig.zq->pageItem(target)->downloadTask()});

    // A small real PNG is encoded, so completing the task gives the page a background it can
    // decode.
    QImage picture(16, 12, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    ASSERT_TRUE(rig.downloads.complete(first->downloadTask(), png));
    EXPECT_EQ(first->state(), 1);
    EXPECT_TRUE(first->isReady());
    EXPECT_FALSE(first->background().isNull());
    ASSERT_TRUE(rig.downloads.fail(second->downloadTask()));
    EXPECT_EQ(second->state(), 3);
    EXPECT_FALSE(second->isReady());
    // A page made again finds its file: the same URL names the same file.
    rig.zq->on_destoryClass();
    rig.zq->insertPageItem(pages[0], makeFrameJson(QStringLiteral("http://cdn/p/1.png"), {}, {},
                                                   QString::number(kB + 10000)));
    EXPECT_EQ(rig.zq->pageItem(pages[0])->state(), 1);
    EXPECT_EQ(rig.downloads.tasks.size(), 2u);
    // A task id that no page holds is refused.
    EXPECT_FALSE(rig.zq->onPageFileReady(QStringLiteral("nope"), QString(), 0));
}

TEST_F(Controller, TheStudentsPaintsUndoAndClearGoToTheServer) {
    auto rig = online();
    ZQPageItem* page = rig->zq->currentPageItem();
    ASSERT_NE(page, nullptr);
    QSignalSpy changed(rig->zq.get(), SIGNAL(sigPaintDataChanged()));
    rig->zq->setDrawType(3);
    // The clock is advanced between press and move so the move counts as a separate point. The
    // release at the same spot adds no third point.
    page->mousePress(QPointF(100, 100));
    clock->advanceMs(20);
    page->mouseMove(QPointF(200, 150));
    page->mouseRelease(QPointF(200, 150));
    // Press and release: the growing stroke, then its finished state.
    const auto paints = rig->sentFrames(1867);
    // Two frames are sent: the stroke sent on press, then its finished state after release. The
    // second is decoded below.
    ASSERT_EQ(paints.size(), 2u);
    EXPECT_EQ(changed.count(), 2);
    orvtest::WbReader r(paints[1].body);
    EXPECT_EQ(r.str(), kRoomSession);
    r.u32();
    EXPECT_EQ(r.str(), kDefaultPage.toStdString());
    const std::string paintId = r.str();
    const std::string stream = r.str();
    const std::unique_ptr<PaintPacket> back(
        unpackPaintData(stream.data(), stream.size(), kDefaultPage.toStdString(), paintId));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->drawType, 3u);
    EXPECT_EQ(dynamic_cast<const PaintPacketPoints*>(back.get())->points.size(), 2u);
    EXPECT_EQ(back->ownerUid, kOwnUid);
    // The keep-alive carries the page's paint count.
    rig->clearSent();
    // The keep-alive fields are skipped up to the page id and then the paint count. The count is 1
    // for the single stroke.
    rig->net->c2s_keepAlive();
    orvtest::WbReader k(rig->sentFrames(1862).at(0).body);
    k.u32();
    k.str();
    EXPECT_EQ(k.str(), kDefaultPage.toStdString());
    k.u16();
    k.str();
    k.str();
    EXPECT_EQ(k.u32(), 1u);
    ASSERT_TRUE(rig->settle());

    // The echo is dropped by the client; the stroke stays as drawn.
    EXPECT_EQ(page->canvas()->paintCount(), 1);
    rig->clearSent();
    QSignalSpy undone(rig->zq.get(), SIGNAL(sigUndo()));
    rig->zq->undoCurrentPage();
    rig->zq->redoCurrentPage();
    rig->zq->clearCurrentPage();
    // Undo, redo and clear each send their own frame, in call order.
    EXPECT_EQ(rig->sent(), (std::vector<std::uint32_t>{1869, 1871, 1873}));
    EXPECT_EQ(undone.count(), 1);
    orvtest::WbReader u(rig->sentFrames(1869).at(0).body);
    u.str();
    u.u32();
    EXPECT_EQ(u.str(), kDefaultPage.toStdString());
    u.u32();
    u.u64();
    EXPECT_EQ(u.u32(), kOwnUid);
    // The undo names the single stroke by the id sent in the paint frame.
    EXPECT_EQ(u.strs(), std::vector<std::string>{paintId});

    // A page that is not current sends nothing.
    ZQPageItem* other = rig->zq->insertPageItem(QStringLiteral("f3"), QString());
    rig->clearSent();
    other->canvas()->setDrawType(3);
    other->mousePress(QPointF(10, 10));
    other->mouseRelease(QPointF(10, 10));
    // A stroke on a page that is not current is drawn locally but never sent.
    EXPECT_TRUE(rig->sent().empty());
}

TEST(ClassContainer, AControllerDeletedWithTheParentItWasGivenIsForgotten) {
    auto container = std::make_unique<WHClassContainer>(nullptr, nullptr);
    ZQClass* zq = container->getZQClass();
    ASSERT_NE(zq, nullptr);
    {
        // The page host takes the controller as its child.
        QObject pageHost;
        // Leaving the scope destroys pageHost, and with it its child, the controller.
        zq->setParent(&pageHost);
    }
    // The container must notice the deletion and return null instead of a dangling pointer.
    EXPECT_EQ(container->getZQClass(), nullptr);
    container.reset();  // deletes nothing twice
}

}  // namespace
}  // namespace dovadavov_test
