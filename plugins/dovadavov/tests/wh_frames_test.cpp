// Frame and paint messages: frames with their lists, the teacher's paints,
// undo, redo and clear, and the answers to this client's own requests.
#include <gtest/gtest.h>

#include "plugins/dovadavov/paint/vectogram_data.h"
#include "plugins/dovadavov/tests/support/wh_network_support.h"
#include "testing/log_capture.h"
#include "wbcommon/counter_timer.h"

namespace dovadavov_test {
namespace {

// Writes two lowercase hex digits per byte, high nibble first: byte 0x7f becomes "7f" and 0x0a
// becomes "0a". The result is pasted into bytes.fromhex(...) in the packet texts.
std::string hexOf(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bytes) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

// A stroke's record and its paint stream, as a teacher's client packs it.
struct PackedStroke {
    // The marshalled, uncompressed stroke; the delivered paint is compared against these bytes.
    std::string record;
    // The compressed form of the record, which is what travels inside a PaintReq packet.
    std::string stream;
};

// Each point i is (i * 10, 500 - i), so 100 points run from (0, 500) to (990, 401). The
// EXPECT_TRUE checks record a failure but still return whatever was built.
PackedStroke packStroke(const std::string& frameId, const std::string& paintId, int points) {
    PaintPacketPoints r(3);
    r.frameId = frameId;
    r.paintId = paintId;
    r.color = 0xFF112233;
    r.penWidth = 3;
    r.paintKind = 0;
    r.ownerUid = 9;
    for (int i = 0; i < points; ++i) r.points.push_back({i * 10, 500 - i});
    ZQBlockBuffer buffer;
    ZQPack pack(buffer);
    EXPECT_TRUE(marshalPaintPacket(&r, pack));
    PackedStroke out;
    // The uncompressed bytes are copied out before compression so both forms are kept.
    out.record.assign(reinterpret_cast<const char*>(pack.data()), pack.size());
    EXPECT_TRUE(compressData(pack.data(), pack.size(), &out.stream));
    return out;
}

// Every test starts online, so the incoming packets are handled rather than ignored.
class WHFramesTest : public WHNetworkTest {
protected:
    void SetUp() override {
        WHNetworkTest::SetUp();
        goOnline();
    }
};

// The same frame packet is delivered under three current-page states. The add and list signals
// always appear; the move to the frame depends on the page.
TEST_F(WHFramesTest, FrameInfoFillsTheListsAndGoesWhereItShould) {
    const auto p = pythonPackets({{"f",
                                   "FrameInfo(record=(b'p1', b'{\"n\":1}', ((b'r1', b'x'),),"
                                   " ((b'u1', b'y'), (b'u2', b'z'))))"},
                                  {"noTail", "FrameInfo(tail=False)"}});
    struct Case {
        const char* page;
        int pages;
        bool go;
    };
    // An empty page with no pages goes to p1, and so does current page p1. Current page "p9" with
    // two pages open gets only the add and the two lists.
    const Case cases[] = {{"", 0, true}, {"p9", 2, false}, {"p1", 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        // The log is cleared before each case, so the expected list covers only this delivery.
        signalLog.events.clear();
        owner.pageId = c.page;
        owner.pages = c.pages;
        deliver(*net, p.at("f"));
        std::vector<std::string> expected = {"sigAddFrame 0 p1 {\"n\":1}", "sigUndoList p1 u1,u2",
                                             "sigRedoList p1 r1"};
        if (c.go) expected.push_back("sigGo2Frame p1 1");
        EXPECT_EQ(signalLog.events, expected);
    }
    signalLog.events.clear();
    // Only the number of signals is checked for the packet without a tail, not their contents.
    deliver(*net, p.at("noTail"));
    EXPECT_EQ(signalLog.events.size(), 4u);
}

TEST_F(WHFramesTest, FrameInfoReplyAndWhiteboardInfo) {
    const auto p = pythonPackets({
        {"resp5", "GetFrameInfoResp(resp_code=5)"},
        {"respOther", "GetFrameInfoResp(session_id=b'q')"},
        {"resp0", "GetFrameInfoResp(record=(b'', b'{}', (), ()))"},
        {"ext", "WhiteboardInfoExtend(frame_ids=[b'p1', b'p2'])"},
        {"extFrame", "WhiteboardInfoExtend(frame_id=b'p7', flag_bit=6)"},
        {"extBare", "WhiteboardInfoExtend(tail=False)"},
        {"extOther", "WhiteboardInfoExtend(subchannel_id=5, frame_id=b'p7')"},
    });
    // A non-zero resp_code and a reply for another session both produce no signals.
    deliver(*net, p.at("resp5"));
    deliver(*net, p.at("respOther"));
    EXPECT_TRUE(signalLog.events.empty());
    deliver(*net, p.at("resp0"));  // an empty frame id: filled, never shown
    EXPECT_EQ(signalLog.events,
              (std::vector<std::string>{"sigAddFrame 0  {}", "sigUndoList  ", "sigRedoList  "}));
    signalLog.events.clear();
    // Of the four extend packets, only "ext" and "extFrame" move to a frame; "ext" goes to the
    // first id in its list. owner.flags collects three values across the four deliveries, in
    // delivery order.
    for (const char* n : {"ext", "extFrame", "extBare", "extOther"}) deliver(*net, p.at(n));
    EXPECT_EQ(signalLog.events, (std::vector<std::string>{"sigGo2Frame p1 1", "sigGo2Frame p7 1"}));
    EXPECT_EQ(owner.flags, (std::vector<std::uint32_t>{2, 6, 0}));
}

TEST_F(WHFramesTest, PaintFromTheTeacherEqualsWhatItPacked) {
    // The teacher's paint id carries uid 9. The "own" id carries 7001, the from_uid this client
    // uses in its own requests (see the add-frame report below).
    const PackedStroke stroke = packStroke("p1", "wb_9_1700000000000_0", 100);
    const PackedStroke own = packStroke("p1", "wb_7001_1700000000000_4", 3);
    // Six packets: the teacher's paint and this client's echo are accepted. The copy with a
    // trailing 3001, the other session, the other subchannel and the undecompressible stream are
    // each dropped.
    const auto p = pythonPackets({
        {"teacher", "PaintReq(b'a-b-70', 66, b'p1', b'wb_9_1700000000000_0', bytes.fromhex('" +
                        hexOf(stroke.stream) + "'), 0, 5, 1)"},
        {"echo", "PaintReq(b'a-b-70', 66, b'p1', b'wb_7001_1700000000000_4', bytes.fromhex('" +
                     hexOf(own.stream) + "'), 0, 5, 1)"},
        {"otherTerminal",
         "PaintReq(b'a-b-70', 66, b'p1', b'wb_7001_1700000000000_4', "
         "bytes.fromhex('" +
             hexOf(own.stream) + "'), 0, 5, 1, 3001)"},
        {"otherSession", "PaintReq(b'q-q-1', 66, b'p1', b'wb_9_1_0', b'', 0, 5, 1)"},
        {"otherChannel", "PaintReq(b'a-b-70', 65, b'p1', b'wb_9_1_0', b'', 0, 5, 1)"},
        {"broken", "PaintReq(b'a-b-70', 66, b'p1', b'wb_9_1_1', b'\\x78\\x9cjunk', 0, 5, 1)"},
    });
    orvtest::LogCapture log;
    for (const char* n :
         {"teacher", "echo", "otherTerminal", "otherSession", "otherChannel", "broken"})
        deliver(*net, p.at(n));
    // Only the two accepted packets reach sigPaintReq, in delivery order.
    EXPECT_EQ(signalLog.events,
              (std::vector<std::string>{"sigPaintReq p1 wb_9_1700000000000_0",
                                        "sigPaintReq p1 wb_7001_1700000000000_4"}));
    ASSERT_EQ(signalLog.paintRecords.size(), 2u);
    // The record handed on is byte-for-byte what packStroke marshalled, so decompression restores
    // the exact packing.
    EXPECT_EQ(signalLog.paintRecords[0], stroke.record);
    EXPECT_EQ(signalLog.paintRecords[1], own.record);
    // The bad stream is logged once, naming the frame and the paint id.
    EXPECT_EQ(log.count(u"s2c_PaintReq _zipData ZIP fail p1 paintId wb_9_1_1"), 1u);
}

TEST_F(WHFramesTest, PaintRoundTripIsReported) {
    const auto p = pythonPackets({{"resp", "PaintResp(frame_id=b'p1', second_id=b'wb_7001_1_0')"},
                                  {"other", "PaintResp(frame_id=b'p2')"}});
    // Sending the request starts the round-trip measurement at the manual clock's current tick,
    // 1,000,000 ms.
    net->c2s_paintReq("p1", "wb_7001_1_0", "S", 1);
    manualClock().advanceMs(35);
    // A reply for another frame does not finish the measurement.
    deliver(*net, p.at("other"));
    EXPECT_TRUE(owner.elkOf("paint").empty());
    orvtest::LogCapture log;
    deliver(*net, p.at("resp"));
    const auto reports = owner.elkOf("paint");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].startTick, 1'000'000u);
    EXPECT_EQ(reports[0].ext,
              " Req: frameid p1 paint_id wb_7001_1_0 paint_stream S"
              "s2c_PaintResp resp_code=0 session_id=a-b-70 frameid=p1");
    // The 35 ms advanced between request and reply shows up as receive time 1000035 and delta 35.
    EXPECT_EQ(log.count(u"MOUSE_RELEASE recv p1 1000035 delta 35"), 1u);
}

TEST_F(WHFramesTest, AddFrameIsResentUntilTheServerHasIt) {
    net->c2s_addFrame("p3", "{}", 1);
    auto* timer = timerOf(*net, "addFrameTimer");
    // After 10 s without an answer, the expired timer sends the request again under the same
    // message number. That gives two 1875 entries and one resend report stamped with the original
    // tick.
    manualClock().advanceMs(10000);
    expire(timer);
    EXPECT_EQ(channel.numbers(), (std::vector<std::uint32_t>{1875, 1875}));
    const auto resend = owner.elkOf("addframe");
    ASSERT_EQ(resend.size(), 1u);
    EXPECT_EQ(resend[0].startTick, 1'000'000u);
    EXPECT_EQ(resend[0].ext,
              "[on_timeout_to_addframe] p3[Ext:][c2s_addFrame] frameid p3 subsid 66 sessionId "
              "a-b-70 wb_seq_id 1 from_uid 7001");
    EXPECT_TRUE(timer->isActive());  // restarted by the re-send

    // The server relays the request back: the entry is done.
    const auto p = pythonPackets({{"echo",
                                   "AddFrameReq(b'a-b-70', 66, b'p3', b'{}', 2, 3000, "
                                   "7001)"},
                                  {"relayNoTail",
                                   "AddFrameReq(b'a-b-70', 66, b'p4', b'{\"x\":1}',"
                                   " tail=False)"}});
    // The relayed request carries this client's own uid 7001. Receiving it removes p3 from the
    // pending map and adds a second report.
    deliver(*net, p.at("echo"));
    EXPECT_TRUE(net->pendingAddFrames().empty());
    const auto retrans = owner.elkOf("addframe");
    ASSERT_EQ(retrans.size(), 2u);
    // rfind(prefix, 0) == 0 is a starts-with test; only the beginning of the report text is fixed.
    EXPECT_EQ(retrans[1].ext.rfind("[s2c_AddFrameReq check retrans] s2c_AddFrameReq "
                                   "session_id=a-b-70 subchannel_id=66 frame_id=p3[Ext:]"
                                   "[c2s_addFrame] frameid p3",
                                   0),
              0u);
    // A relay with no tail still adds the frame and moves to it.
    deliver(*net, p.at("relayNoTail"));
    EXPECT_EQ(signalLog.events,
              (std::vector<std::string>{"sigAddFrame 0 p3 {}", "sigGo2Frame p3 1",
                                        "sigAddFrame 0 p4 {\"x\":1}", "sigGo2Frame p4 1"}));
    // The sent log is cleared so the next check sees only what the timer sends.
    channel.sent.clear();
    expire(timer);  // nothing left to re-send
    EXPECT_TRUE(channel.sent.empty());
}

TEST_F(WHFramesTest, AddFrameReplyGoesAfterAddingOrKeepsTheEntry) {
    const auto p = pythonPackets({{"ok", "FrameResp(1876, frame_id=b'p3')"},
                                  {"err", "FrameResp(1876, resp_code=2, frame_id=b'p5')"}});
    // Both frames are now pending. Clearing the sent log leaves only what the replies trigger.
    net->c2s_addFrame("p3", "{}", 1);
    net->c2s_addFrame("p5", "{}", 0);
    channel.sent.clear();
    // A successful reply for p3 sends one packet (1865) and drops p3 from the pending map.
    deliver(*net, p.at("ok"));
    EXPECT_EQ(channel.numbers(), (std::vector<std::uint32_t>{1865}));
    EXPECT_EQ(net->pendingAddFrames().keys(), (QList<std::string>{"p5"}));
    // A reply with resp_code 2 for p5 keeps its entry and reports status (31011, 2). The code also
    // becomes the first field of sigAddFrame.
    deliver(*net, p.at("err"));
    EXPECT_EQ(net->pendingAddFrames().keys(), (QList<std::string>{"p5"}));
    EXPECT_EQ(owner.statuses.back(), std::make_pair(31011, 2));
    EXPECT_EQ(signalLog.events,
              (std::vector<std::string>{"sigAddFrame 0 p3 ", "sigAddFrame 2 p5 "}));
}

TEST_F(WHFramesTest, GoFrameRoundTrip) {
    const auto p = pythonPackets({{"p1", "FrameResp(1866, frame_id=b'p1')"},
                                  {"p1err", "FrameResp(1866, resp_code=5, frame_id=b'p1')"},
                                  {"p2", "FrameResp(1866, frame_id=b'p2')"},
                                  {"relay", "GoFrameReq(b'a-b-70', 66, b'p8', 5)"},
                                  {"relayOther", "GoFrameReq(b'q', 66, b'p8', tail=False)"}});
    // Starting a frame move and advancing 20 ms gives the replies below a measured start.
    net->c2s_goFrame("p1");
    manualClock().advanceMs(20);
    orvtest::LogCapture log;
    // A reply naming another frame is logged as a mismatch and is not reported.
    deliver(*net, p.at("p2"));
    EXPECT_EQ(log.count(u"s2c_GoFrameResp bug!!!frameid p2 mismatch with wbaction_ p1"), 1u);
    EXPECT_TRUE(owner.elkOf("goframe").empty());
    // Both p1 replies are reported: result 0 for the success, result 1 for resp_code 5. The
    // failure also sets status (31007, 5).
    deliver(*net, p.at("p1"));
    deliver(*net, p.at("p1err"));
    const auto reports = owner.elkOf("goframe");
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].startTick, 1'000'000u);
    EXPECT_EQ(reports[0].result, 0);
    EXPECT_EQ(reports[1].result, 1);
    EXPECT_EQ(reports[1].ext,
              "s2c_GoFrameResp resp_code=5 frame_id=p1 session_id=a-b-70resp code err");
    EXPECT_EQ(owner.statuses.back(), std::make_pair(31007, 5));
    // Only the relayed move from this session produces sigGo2Frame.
    deliver(*net, p.at("relay"));
    deliver(*net, p.at("relayOther"));
    EXPECT_EQ(signalLog.events, (std::vector<std::string>{"sigGo2Frame p8 1"}));
}

TEST_F(WHFramesTest, UndoRedoClearFromTheTeacherAndTheReplies) {
    const auto p = pythonPackets({
        {"undo", "UndoRedoReq(1869, b'a-b-70', 66, b'p1', 5, 9, [b'a', b'b'], 1)"},
        {"undoEmpty", "UndoRedoReq(1869, b'a-b-70', 66, b'p1', 5, 9, [], 1)"},
        {"redo", "UndoRedoReq(1871, b'a-b-70', 66, b'p1', 5, 9, [b'c'], 1)"},
        {"clear", "ClearReq(b'a-b-70', 66, b'p1', 5, 9, 1)"},
        {"undoOther", "UndoRedoReq(1869, b'q', 66, b'p1', 5, 9, [b'a'], 1)"},
        {"undoResp", "FrameResp(1870, resp_code=4)"},
        {"redoResp", "FrameResp(1872, resp_code=0)"},
        {"clearResp", "ClearPaintResp(resp_code=6, tail=False)"},
    });
    // All eight packets are delivered before checking. An empty undo list still signals, with an
    // empty tail, and the other session's undo is dropped. Only the replies with a non-zero
    // resp_code (4 and 6) set a status; redo's 0 sets none.
    for (const char* n :
         {"undo", "undoEmpty", "redo", "clear", "undoOther", "undoResp", "redoResp", "clearResp"})
        deliver(*net, p.at(n));
    EXPECT_EQ(signalLog.events, (std::vector<std::string>{"sigUndo 9 p1 a,b", "sigUndo 9 p1 ",
                                                          "sigRedo 9 p1 c", "sigClear 9 p1"}));
    EXPECT_EQ(owner.statuses, (std::vector<std::pair<int, int>>{{31008, 4}, {31010, 6}}));
}

}  // namespace
}  // namespace dovadavov_test
