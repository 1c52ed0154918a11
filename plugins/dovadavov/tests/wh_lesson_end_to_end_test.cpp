// A lesson end to end: the host frame loads libdovadavov.so, relays its
// kind-2 packets to the fake whiteboard server over loopback TCP and hands
// the server's packets back with SendData. The server scripts login,
// session and clock; the teacher adds a page, paints three strokes and
// undoes one; the class stops and the client logs out.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "plugins/dovadavov/paint/vectogram_data.h"
#include "testing/fake_classroom_host.h"
#include "testing/fake_wb_server.h"
#include "testing/log_capture.h"

namespace {

using nlohmann::json;
using orvtest::WbWriter;

constexpr const char* kSession = "a-b-70";
constexpr std::uint32_t kSub = 66;

std::string paintStream(const std::string& frameId, const std::string& paintId, int n) {
    PaintPacketPoints r(3);
    r.frameId = frameId;
    r.paintId = paintId;
    r.paintKind = 0;
    r.ownerUid = 9;
    for (int i = 0; i < 20; ++i) r.points.push_back({i * 7 + n, 300 - i});
    ZQBlockBuffer buffer;
    ZQPack pack(buffer);
    EXPECT_TRUE(marshalPaintPacket(&r, pack));
    std::string stream;
    EXPECT_TRUE(compressData(pack.data(), pack.size(), &stream));
    return stream;
}

// The teacher's requests as the server relays them (terminal 3001).
std::string teacherAddFrame(const std::string& frameId, const std::string& opaque) {
    WbWriter w;
    w.str(kSession).u32(kSub).str(frameId).str(opaque).u64(1).u16(3001).u32(9);
    return w.frame(1875);
}

std::string teacherPaint(const std::string& frameId, const std::string& paintId, int n) {
    WbWriter w;
    w.str(kSession).u32(kSub).str(frameId).str(paintId).str(paintStream(frameId, paintId, n));
    w.u32(static_cast<std::uint32_t>(n)).u64(1'700'000'000'000).u64(n + 1).u16(3001).u32(0);
    return w.frame(1867);
}

std::string teacherUndo(const std::string& frameId, const std::vector<std::string>& ids) {
    WbWriter w;
    w.str(kSession).u32(kSub).str(frameId).u32(0).u64(1'700'000'000'000).u32(9).strs(ids);
    w.u16(3001).u64(1);
    return w.frame(1869);
}

std::string stopClassMulticast() {
    WbWriter w;
    w.str(kSession).u32(kSub).u32(9).u32(1).str("class over").str("r9").u64(0).u16(0);
    return w.frame(2012);
}

class Lesson {
public:
    Lesson() : link(server.port()), host(orvtest::ClassroomHost::builtLibrary()) {
        server.scriptLesson({});
        host.setKind2Relay([this](const std::string& bytes) { link.send(bytes); });
    }

    // Runs the host's events and hands the server's packets to the plug-in
    // until `delivered` reaches n (bounded: loopback I/O).
    bool pumpUntilDelivered(std::size_t n) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            QCoreApplication::processEvents();
            for (const auto& f : link.take()) {
                host.sendKind2(f);
                ++delivered;
            }
            if (delivered >= n) return true;
            link.waitFrames(1, std::chrono::milliseconds(20));
        }
        return false;
    }

    // What the class controller received, from its log lines.
    std::vector<std::string> received(const orvtest::LogCapture& log) const {
        std::vector<std::string> out;
        const std::u16string prefix = u"ZQClass received ";
        for (const auto& t : log.texts("ZelDovadAvov"))
            if (t.compare(0, prefix.size(), prefix) == 0)
                out.push_back(QString::fromStdU16String(t.substr(prefix.size())).toStdString());
        return out;
    }

    orvtest::FakeWbServer server;
    orvtest::WbClientLink link;
    orvtest::ClassroomHost host;
    std::size_t delivered = 0;
};

TEST(WHLessonEndToEnd, ThePluginPlaysALessonScriptedByTheServer) {
    orvtest::LogCapture log;
    Lesson l;
    ASSERT_TRUE(l.link.connected());
    ASSERT_TRUE(l.host.loaded());
    l.host.init();
    ASSERT_TRUE(l.host.waitFor("app.readied"));
    l.host.sendCommand("user.UserInfo", {{"uid", 7001}, {"role", 2}});
    l.host.sendCommand("user.SetCurrentClassInfo", {{"teacheruid", 9},
                                                    {"studentuid", 7001},
                                                    {"topic", "topic-1"},
                                                    {"beginTime", "1000"},
                                                    {"endTime", "2000"},
                                                    {"mediaId", "1234567890"},
                                                    {"lessonId", "L1"},
                                                    {"local", 0}});
    l.host.sendCommand("channel.channelInfo", {{"channelid", kSub}, {"topid", 1}});

    // 1. login, createSession, clock sync (then the user list and breaks).
    l.host.sendCommand("app.canWorking", json::object());
    ASSERT_TRUE(l.pumpUntilDelivered(5));
    EXPECT_EQ(log.count(u" setSession a-b-70"), 1u);

    // 2. the teacher adds a page, paints three strokes, undoes the last.
    const std::string ids[] = {"wb_9_1700000000000_0", "wb_9_1700000000000_1",
                               "wb_9_1700000000000_2"};
    l.server.push(teacherAddFrame("p2", "{\"w\":960}"));
    for (int i = 0; i < 3; ++i) l.server.push(teacherPaint("p2", ids[i], i));
    l.server.push(teacherUndo("p2", {ids[2]}));
    ASSERT_TRUE(l.pumpUntilDelivered(10));

    // 3. the class stops; the client logs out.
    l.server.push(stopClassMulticast());
    ASSERT_TRUE(l.pumpUntilDelivered(11));
    l.host.sendCommand("app.stopclass", json::object());
    ASSERT_TRUE(l.pumpUntilDelivered(12));

    std::vector<std::uint32_t> numbers;
    for (const auto& f : l.server.frames())
        if (f.number() != 1862) numbers.push_back(f.number());  // keep-alives run in real time
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{1856, 1924, 1850, 1991, 2029, 1858}));
    const auto login = l.server.frames(1856);
    ASSERT_EQ(login.size(), 1u);
    orvtest::WbReader r(login[0].body);
    EXPECT_EQ(r.u32(), kSub);
    EXPECT_EQ(r.u16(), 3000);
    EXPECT_EQ(r.str(), "orvanto_ask");
    EXPECT_EQ(r.str(), "topic-1");
    EXPECT_EQ(r.u8(), 2);
    EXPECT_EQ(r.u64(), 1u);
    // Every kind-2 packet the host got went to the server unchanged.
    const auto sent = l.host.kind2();
    ASSERT_EQ(sent.size(), l.server.frames().size());
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i].bytes, l.server.frames()[i].bytes);

    EXPECT_EQ(l.received(log),
              (std::vector<std::string>{
                  "on_startClass server", "on_loadDefaultPage", "on_addFrame 0,p2,{\"w\":960}",
                  "on_go2Frame p2,true", "on_paintReq p2," + ids[0], "on_paintReq p2," + ids[1],
                  "on_paintReq p2," + ids[2], "on_undo 9,p2," + ids[2], "on_stopClass server"}));
    EXPECT_EQ(log.countPrefix(u"s2c_StopClassMulticast session_id=a-b-70 subchannel_id=66 "
                              u"from_uid=9 reason=1 msg=class over req_id=r9"),
              1u);
    l.host.uninit();
}

}  // namespace
