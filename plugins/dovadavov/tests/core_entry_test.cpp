// The plug-in's entries, its root and the two handler registries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/dovadavov/core/wh_data.h"
#include "plugins/dovadavov/core/wh_handler_registry.h"
#include "plugins/dovadavov/core/wh_packet_registry.h"
#include "plugins/dovadavov/core/wh_uitransfercallback.h"
#include "plugins/dovadavov/tests/support/core_host.h"
#include "testing/log_capture.h"
#include "testing/python_fixture.h"
#include "wbcommon/json_value.h"

namespace {

using dovadavov_test::CoreHost;
using dovadavov_test::hexOf;

// Records each call as text, "server KEY REMAINING" for packets and "comm" for commands. It then
// runs onCall, so a test can act from inside a dispatch.
struct Recorder : IWHHandler {
    std::vector<std::string> seen;
    std::function<void()> onCall;
    void onServer(int key, ZQUnPack& up) override {
        seen.push_back("server " + std::to_string(key) + " " + std::to_string(up.remaining()));
        if (onCall) onCall();
    }
    void onComm(const JsonValue&) override {
        seen.push_back("comm");
        if (onCall) onCall();
    }
};

// After init the host has exactly one message, of kind 0. Its bytes must equal the ones Python
// packs: two u32 zeros and a u16 text length, little-endian, followed by the JSON text.
TEST(PluginEntry, InitGreetsWithTheReadiedFrame) {
    CoreHost host;
    ASSERT_EQ(host.messages().size(), 1u);
    const auto& m = host.messages()[0];
    EXPECT_EQ(m.kind, 0);
    const auto py = orvtest::runPython(
        "import struct\n"
        "t = b'{\"cmd\":\"app.readied\",\"data\":{}}'\n"
        "print((struct.pack('<IIH', 0, 0, len(t)) + t).hex())\n");
    ASSERT_EQ(py.status, 0) << py.output;
    EXPECT_EQ(hexOf(m.bytes) + "\n", py.output);
}

TEST(PluginEntry, OtherKindsAreIgnoredAndUnInitThenInitWorks) {
    CoreHost host;
    const std::string userInfo =
        orvtest::ClassroomHost::commandFrame(R"({"cmd":"user.UserInfo","data":{"uid":7}})");
    // Kinds 1, 3 and -1 are dropped, since the uid stays 0; only kind 0 applies the command.
    for (int kind : {1, 3, -1}) host.sendData(kind, userInfo);
    EXPECT_EQ(host.root()->getWHData()->getUid(), 0u);
    host.sendData(0, userInfo);
    EXPECT_EQ(host.root()->getWHData()->getUid(), 7u);

    // After uninit there is no current root, data sent is dropped and a second UnInit does
    // nothing. The next init starts with empty data and greets again, making two readied messages
    // in all.
    host.uninit();
    EXPECT_EQ(WHObject::current(), nullptr);
    host.sendData(0, userInfo);  // no root: nothing
    UnInit();                    // twice: nothing
    host.init();
    ASSERT_NE(host.root(), nullptr);
    EXPECT_EQ(host.root()->getWHData()->getUid(), 0u);
    EXPECT_EQ(host.messagesOf("app.readied").size(), 2u);
}

// A second init without uninit makes the first root leave and be freed once. Its uid of 5 is not
// carried over, and each root greets once.
TEST(PluginEntry, ASecondInitLeavesTheFirstRootBeforeTheNewOneGreets) {
    orvtest::LogCapture log;
    CoreHost host;
    host.sendCommand("user.UserInfo", {{"uid", 5}});
    host.init();
    EXPECT_EQ(host.root()->getWHData()->getUid(), 0u);
    EXPECT_EQ(host.messagesOf("app.readied").size(), 2u);
    const auto lines = log.texts("ZelDovadAvov");
    const auto leave = std::find(lines.begin(), lines.end(), u"WHObject leave");
    ASSERT_NE(leave, lines.end());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), u"WHObject enter -> transfer sendReadied"), 2);
    EXPECT_EQ(log.count(u" ~WHObject begin:app: free instance"), 1u);
}

// Lengths 0, 3, 4 and 9 each log one line and reach no handler. Ten zero bytes reach the handler
// for key 2 with 10 remaining, so the header check admits 10 bytes.
TEST(PacketRegistry, PacketsShorterThanTheFrameHeaderAreDroppedWithALogLine) {
    orvtest::LogCapture log;
    WHPacketRegistry registry(nullptr);
    Recorder r;
    registry.registerHandler(2, &r);
    const std::string bytes(16, '\0');
    for (int n : {0, 3, 4, 9})
        registry.receive(reinterpret_cast<const std::uint8_t*>(bytes.data()), n);
    EXPECT_TRUE(r.seen.empty());
    EXPECT_EQ(log.countPrefix(u"WHPacketRegistry receive: packet shorter than its header"), 4u);
    registry.receive(reinterpret_cast<const std::uint8_t*>(bytes.data()), 10);
    EXPECT_EQ(r.seen, std::vector<std::string>{"server 2 10"});
}

// Dispatch works on a copy of the list. Entries follow registration order, and one handler
// registered twice runs twice.
TEST(HandlerRegistry, DispatchRunsACopyOfTheListInRegistrationOrder) {
    WHHandlerRegistry reg;
    Recorder a, b;
    reg.registerHandler(1, &a);
    reg.registerHandler(1, &b);
    reg.registerHandler(1, &a);  // twice: runs twice
    // a takes itself out while it runs: still called this time.
    bool once = false;
    a.onCall = [&] {
        if (!once) reg.unregisterHandler(1, &a);
        once = true;
    };
    reg.dispatch(1, JsonValue::null());
    EXPECT_EQ(a.seen.size(), 2u);
    EXPECT_EQ(b.seen.size(), 1u);
    reg.dispatch(1, JsonValue::null());  // one of a's two entries is left
    EXPECT_EQ(a.seen.size(), 3u);
    reg.unregisterHandler(1, &a);
    // A has no entry left, and key 9 never had one, so these calls and the dispatch change
    // nothing; b alone remains under key 1.
    reg.unregisterHandler(1, &a);  // absent: nothing
    reg.unregisterHandler(9, &a);
    reg.dispatch(9, JsonValue::null());
    EXPECT_EQ(reg.handlerCount(1), 1u);
}

// destroy from inside a handler keeps the root alive for the handler after it: the free line is
// not yet logged and its data still reads. The root is deleted once the dispatch ends, so the next
// command finds no root and logs nothing.
TEST(PluginEntry, DestroyDuringADispatchDeletesTheRootAfterIt) {
    orvtest::LogCapture log;
    CoreHost host;
    WHObject* root = host.root();
    Recorder destroyer, after;
    destroyer.onCall = [&] { root->destroy(); };
    bool aliveAfter = false;
    after.onCall = [&] {
        aliveAfter = log.count(u" ~WHObject begin:app: free instance") == 0 &&
                     root->getWHData()->getUid() == 0;
    };
    root->getUiTransferObject()->registry().registerHandler(1, &destroyer);
    root->getUiTransferObject()->registry().registerHandler(1, &after);
    host.sendCommand("app.visibilityChanged", nlohmann::json::object());
    EXPECT_TRUE(aliveAfter);
    EXPECT_EQ(WHObject::current(), nullptr);
    EXPECT_EQ(log.count(u" ~WHObject end : app: uninit ok"), 1u);
    host.sendCommand("app.visibilityChanged", nlohmann::json::object());  // no root
    EXPECT_EQ(log.count(u"WHCommHandler onComm app.visibilityChanged"), 1u);
}

}  // namespace
