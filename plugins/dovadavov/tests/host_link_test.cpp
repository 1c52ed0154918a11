// The kind-0 channel: framing both ways and the messages for the host.
#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "plugins/dovadavov/core/wh_data.h"
#include "plugins/dovadavov/core/wh_uitransfercallback.h"
#include "plugins/dovadavov/tests/support/core_host.h"
#include "testing/log_capture.h"
#include "testing/python_fixture.h"

namespace {

using dovadavov_test::CoreHost;
using dovadavov_test::hexOf;

// Sends three texts on the channel: 65535 bytes, 65536 bytes and a short UTF-8 JSON. Only the
// first and last come out as frames; the middle one leaves a log line instead. Both frames are
// then checked byte for byte against Python's struct packing, which builds a frame as two
// little-endian u32 zeros, a u16 length and the text.
TEST(HostLink, OutboundFramesMatchPythonStructUpToTheLengthLimit) {
    CoreHost host;
    host.clear();
    orvtest::LogCapture log;
    WHUiTransferCallback* link = host.root()->getUiTransferObject();
    // 65535 is the largest value the u16 length field can carry, so this is the longest text that
    // still goes out.
    link->send(std::string(65535, 'a'));
    // One byte too long for the u16 length: no frame is written, which is why two messages are
    // expected and not three.
    link->send(std::string(65536, 'b'));
    // The length counts UTF-8 bytes, so the three-byte character makes this text 11 bytes long
    // although it has 9 characters.
    link->send("{\"x\":\"\xE4\xB8\xAD\"}");
    ASSERT_EQ(host.messages().size(), 2u);
    // 65545 is the 10-byte header (4 + 4 + 2) plus the 65535 bytes of text.
    EXPECT_EQ(host.messages()[0].bytes.size(), 65545u);
    EXPECT_EQ(log.countPrefix(u"WHUiTransferCallback send: message of 65536 bytes"), 1u);
    // The reference prints three lines: the SHA-1 of the long frame, the hex of the UTF-8 frame,
    // and the hex of an inbound command frame for "{} ", which has a u32 length and no u16 field.
    const auto py = orvtest::runPython(
        "import struct, hashlib\n"
        "def f(t): return struct.pack('<IIH', 0, 0, len(t)) + t\n"
        "print(hashlib.sha1(f(b'a' * 65535)).hexdigest())\n"
        "print(f('{\"x\":\"中\"}'.encode('utf-8')).hex())\n"
        "print((struct.pack('<II', 0, 3) + b'{} ').hex())\n");
    ASSERT_EQ(py.status, 0) << py.output;
    // The long frame is compared by hash rather than as 131090 hex digits: it is written to a
    // scratch file, and the immediately invoked lambda returns that path as the script's argument.
    const auto sha1 = orvtest::runPython(
        "import sys, hashlib\nprint(hashlib.sha1(open(sys.argv[1], 'rb').read()).hexdigest())\n",
        {[&] {
            const std::string p = orvtest::scratchFile("frame65535");
            orvtest::writeFile(p, host.messages()[0].bytes);
            return p;
        }()});
    // Inbound, as the host frames a command: u32 type 0, u32 length, text.
    EXPECT_EQ(sha1.output + hexOf(host.messages()[1].bytes) + "\n" +
                  hexOf(orvtest::ClassroomHost::commandFrame("{} ")) + "\n",
              py.output);
}

// Every sender method produces exactly one framed message whose text is the expected JSON, and
// exactly one matching log line. The JSON escapes slashes as \/ and escapes quotes, keeps
// non-ASCII as raw UTF-8, and writes negative and 64-bit numbers as they are. The log lines keep
// the text unescaped, and some use a different key from the JSON (command versus playOrStop,
// userData versus userdata).
TEST(HostLink, EachMessageHasItsCommandTextAndLogLine) {
    struct Row {
        std::function<void(WHUiTransferCallback&)> send;
        const char* text;
        const char16_t* log;
    };
    const std::vector<Row> rows = {
        {[](auto& t) { t.sendReadied(); }, R"({"cmd":"app.readied","data":{}})",
         u"WHUiTransferCallback sendReadied app.readied"},
        {[](auto& t) { t.sendWindowCreated(-2); },
         R"({"cmd":"app.windowCreated","data":{"code":-2}})",
         u"WHUiTransferCallback sendWindowCreated app.windowCreated code:-2"},
        {[](auto& t) { t.sendClosed(); }, R"({"cmd":"app.closed","data":{}})",
         u"WHUiTransferCallback sendClosed app.closed"},
        {[](auto& t) { t.sendDropFileInfo(QString::fromUtf8("/a/中.png|/b.png")); },
         "{\"cmd\":\"user.dropFile\",\"data\":{\"filesPath\":\"\\/a\\/\xE4\xB8\xAD.png|\\/"
         "b.png\"}}",
         u"WHUiTransferCallback sendDropFileInfo user.dropFile filesPath:/a/中.png|/b.png"},
        {[](auto& t) { t.sendSelectPageInfo("md5"); },
         R"({"cmd":"user.selectPage","data":{"fileMd5":"md5"}})",
         u"WHUiTransferCallback sendSelectPageInfo user.selectPage fileMd5:md5"},
        {[](auto& t) { t.sendControlMedia(1); },
         R"({"cmd":"user.controlMedia","data":{"playOrStop":1}})",
         u"WHUiTransferCallback sendControlMedia user.controlMedia command:1"},
        {[](auto& t) { t.sendSelectAnserSheet(); }, R"({"cmd":"user.answerSheet","data":{}})",
         u"WHUiTransferCallback sendSelectAnserSheet user.answerSheet"},
        {[](auto& t) { t.sendDisplayInfo("say \"hi\"/bye"); },
         R"({"cmd":"user.showNotifier","data":{"msg":"say \"hi\"\/bye"}})",
         u"WHUiTransferCallback sendDisplayInfo user.showNotifier msg:say \"hi\"/bye"},
        {[](auto& t) { t.sendWHStartInfo(-3, -1700000000000LL); },
         R"({"cmd":"app.whStartInfo","data":{"respCode":-3,"startTime":-1700000000000}})",
         u"WHUiTransferCallback sendWHStartInfo app.whStartInfo code:-3, time:-1700000000000"},
        {[](auto& t) { t.sendRestarted(); }, R"({"cmd":"user.restarted","data":{}})",
         u"WHUiTransferCallback sendRestarted user.restarted"},
        {[](auto& t) { t.sendTokenExpired(); }, R"({"cmd":"app.getToken","data":{}})",
         u"WHUiTransferCallback sendTokenExpired app.getToken"},
        {[](auto& t) { t.reqKXBTicket(u"ud"); },
         R"({"cmd":"user.requstTicket","data":{"userdata":"ud"}})",
         u"WHUiTransferCallback reqKXBTicket user.requstTicket userData:ud"},
    };
    // One host serves all rows, and clear() empties its message list first so that messages()[0]
    // is always this row's message.
    CoreHost host;
    for (const Row& row : rows) {
        host.clear();
        // A fresh capture on each pass, so each count covers only this row's send.
        orvtest::LogCapture log;
        row.send(*host.root()->getUiTransferObject());
        ASSERT_EQ(host.messages().size(), 1u) << row.text;
        EXPECT_TRUE(host.messages()[0].framed) << row.text;
        EXPECT_EQ(host.messages()[0].text, row.text);
        EXPECT_EQ(log.count(row.log), 1u) << row.text;
    }
}

// Each row is fed on channel 0 and must leave the uid at 0, which shows the user-info command
// never reached its handler. Empty or short input gives the size error, as do lengths of 0, of one
// past the text, or of 0xFFFFFFFF. A length that fits but frames incomplete JSON gives the parser
// error. A frame whose first u32 is 2 instead of 0 is dropped without any error line.
TEST(HostLink, MalformedInboundDataReachesNoHandler) {
    struct Row {
        std::string bytes;
        const char16_t* error;  // null: ignored without a line
    };
    // Encodes a value as four little-endian bytes, low byte first, in the same order as '<I' in
    // the Python reference.
    const auto u32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8),
                           static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    };
    // This command sets the uid to 9 when it gets through, so the uid shows whether any row
    // reached a handler.
    const std::string cmd = R"({"cmd":"user.UserInfo","data":{"uid":9}})";
    const std::vector<Row> rows = {
        {"", u"jvlogerror: json recv data packet error,size=0"},
        {u32(0), u"jvlogerror: json recv data packet error,size=0"},
        {u32(0) + u32(0) + cmd, u"jvlogerror: json recv data packet error,size=0"},
        {u32(0) + u32(static_cast<std::uint32_t>(cmd.size() + 1)) + cmd,
         u"jvlogerror: json recv data packet error,size=0"},
        {u32(0) + u32(0xFFFFFFFF) + cmd, u"jvlogerror: json recv data packet error,size=0"},
        {u32(0) + u32(4) + "cmd:", u"jvlogerror: json recv data packet error,parser"},
        {u32(0) + u32(5) + "{\"a\":", u"jvlogerror: json recv data packet error,parser"},
        {u32(2) + u32(static_cast<std::uint32_t>(cmd.size())) + cmd, nullptr},
    };
    CoreHost host;
    for (const Row& row : rows) {
        orvtest::LogCapture log;
        host.sendData(0, row.bytes);
        EXPECT_EQ(host.root()->getWHData()->getUid(), 0u) << hexOf(row.bytes);
        if (row.error)
            EXPECT_EQ(log.count(row.error), 1u) << hexOf(row.bytes);
        else
            EXPECT_EQ(log.countPrefix(u"jvlogerror"), 0u);
    }
    // A well-formed frame followed by extra bytes is still accepted: the declared length bounds
    // the text, the trailing "tail" is not parsed, and the uid becomes 9.
    host.sendData(0, u32(0) + u32(static_cast<std::uint32_t>(cmd.size())) + cmd + "tail");
    EXPECT_EQ(host.root()->getWHData()->getUid(), 9u);
}

}  // namespace
