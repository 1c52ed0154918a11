// Assert reports: report lines and the post body, the 20-minute cycle on the
// manual clock, and exception.tmp across a shut-down and a start, posted to a
// loopback server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/exceptionreport/exceptionreport.h"
#include "base/tests/web_test_server.h"
#include "platform/wexa/wexa.h"
#include "platform/win/clock.h"
#include "platform/win/folders.h"
#include "platform/win/msgloop.h"
#include "platform/win/settings.h"
#include "platform/win/strings.h"

namespace fs = std::filesystem;

namespace {

// A fixed reply with status 200, Content-Length 2 and body "ok", which answerAll sends to every
// request.
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// Points the assert-report settings at the server (or at nothing).
void configure(unsigned short port, const std::string& key = "") {
    const std::string root = std::string(std::getenv("TMPDIR")) + "/assert-root";
    fs::create_directories(root);
    setenv("APPLICATION_ROOT_PATH", root.c_str(), 1);
    std::ofstream ini(root + "/settings.ini");
    // Settings are written into the directory exported as APPLICATION_ROOT_PATH, then reloaded, so
    // the new host and port apply to the assert reports that follow.
    ini << "[kornel]\nAssertReportHost=127.0.0.1\nAssertReportPort=" << port << "\n";
    // With an empty key, no AssertReportKey line is written at all.
    if (!key.empty()) ini << "AssertReportKey=" << key << "\n";
    ini.close();
    win::reloadSettings();
}

QvAssert::Options options(const std::string& name) {
    QvAssert::Options o = QvAssert::defaultOptions();
    // Each test names its own pending-record file under TMPDIR so records from one test never
    // reach another.
    o.tmpPath = win::utf8ToUtf16(std::string(std::getenv("TMPDIR")) + "/" + name);
    return o;
}

// The body of the only request the server saw.
std::string postedBody(webtest::ScriptedServer& server, int timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls every 2 ms until a request arrives or the timeout passes.
    while (server.requests().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto r = server.requests();
    // A count other than one returns a "requests: N" text, so the failing comparison shows how
    // many requests came in.
    if (r.size() != 1) return "requests: " + std::to_string(r.size());
    const auto at = r[0].find("\r\n\r\n");
    // Drops the headers at the first blank line; a request without one is returned whole.
    return at == std::string::npos ? r[0] : r[0].substr(at + 4);
}

std::string body(const std::string& lines) {
    // Wraps the report lines in a single multipart field named reportData, using the boundary that
    // the request's Content-Type header names.
    return "-----------------------------51951423effb7648\r\n"
           "Content-Disposition: form-data; name=\"reportData\"\r\n\r\n" +
           lines + "\r\n-----------------------------51951423effb7648--\r\n";
}

}  // namespace

TEST(AssertReport, LinesKeyOrderAndTheFirstThousand) {
    configure(1);
    QvAssert a(options("lines.tmp"));
    a.init(3, "p");
    static const char kPath[] = "c:\\src\\b.cpp";
    EXPECT_TRUE(a.report(true, kPath, "f", 7, "x", "y", nullptr));
    EXPECT_FALSE(a.report(false, kPath, "f", 7, "x", "y", nullptr));
    // Only the function name changes, yet this counts as the same site: a site is keyed by path
    // and line, and the built body below still names "f".
    EXPECT_TRUE(a.report(false, kPath, "changed", 7, "x", "y", nullptr));  // same site
    // Fields are joined by "&&" and each record ends in "@@". The path is cut to its file name,
    // and 3 and "p" come from init().
    EXPECT_EQ(a.build(), body("&&b.cpp&&7&&x&&3&&p&&y&&xssftvtsttk&&f@@"));
    // build() empties the records, so a second build with nothing new gives "".
    EXPECT_EQ(a.build(), "");
    EXPECT_FALSE(a.report(false, kPath, "f", 7, "x", "y", nullptr));  // sent: recorded anew
    a.build();

    // 1500 sites: the post holds the first 1000 by key, the rest are gone.
    static const char kSites[] = "src/many.cpp";
    for (int line = 1500; line >= 1; --line)
        EXPECT_FALSE(a.report(false, kSites, "t", line, "", "", nullptr));
    const std::string many = a.build();
    EXPECT_NE(many.find("many.cpp&&1&&"), std::string::npos);
    EXPECT_NE(many.find("many.cpp&&1000&&"), std::string::npos);
    EXPECT_EQ(many.find("many.cpp&&1001&&"), std::string::npos);
    std::size_t lines = 0;
    for (std::size_t at = many.find("@@"); at != std::string::npos; at = many.find("@@", at + 2))
        ++lines;
    // Every record ends in one "@@", so counting them counts the records.
    EXPECT_EQ(lines, 1000u);
    EXPECT_EQ(a.build(), "");

    // Negative lines and long paths.
    EXPECT_FALSE(a.report(false, kPath, "n", -1, "", "", nullptr));
    EXPECT_FALSE(a.report(false, "c:\\other.cpp", "n", -1, "", "", nullptr));  // another site
    const std::string longPath(300, 'p');
    EXPECT_FALSE(a.report(false, longPath.c_str(), "n", 1, "", "", nullptr));
    const std::string two = a.build();
    // Line -1 is written as 4294967295, which is -1 taken modulo 2^32 as an unsigned 32-bit
    // number.
    EXPECT_NE(two.find("b.cpp&&4294967295&&"), std::string::npos);
    EXPECT_EQ(two.find("ppp"), std::string::npos);  // the long path was refused
}

TEST(AssertReport, ExportsRecordTheCallingModule) {
    configure(1);
    static const char kPath[] = "tests/assert_report_test.cpp";
    EXPECT_FALSE(qvAssertReport(false, kPath, "t3", 42, "t5", "t6"));
    EXPECT_TRUE(qvAssertReport(false, kPath, "t3", 42, "t5", "t6"));
    EXPECT_TRUE(qvAssertReport(true, kPath, "t3", 43, "t5", "t6"));
    EXPECT_EQ(QvAssert::instance().build(),
              body("kornel_tests&&assert_report_test.cpp&&42&&t5&&0&&&&t6&&xssftvtsttk&&t3@@"));
}

TEST(AssertReport, PostsEveryTwentyMinutesOnTheManualClock) {
    webtest::ScriptedServer server({webtest::answerAll(kOk)});
    configure(server.port());
    // With the manual clock, time moves only through advanceMs, so the upload period is reached
    // exactly on the chosen step.
    win::ManualClock clock;
    QvAssert a(options("cycle.tmp"));
    ASSERT_TRUE(a.init(9, "product"));
    static const char kPath[] = "x\\cycle.cpp";
    a.report(false, kPath, "t", 1, "", "", nullptr);
    win::MessageLoop& loop = *win::MessageLoop::current();
    // One millisecond short of the period, a pump uploads nothing. The final millisecond below
    // triggers the post.
    clock.advanceMs(kAssertUploadPeriodMs - 1);
    loop.pump();
    EXPECT_TRUE(a.waitForUploads(20000));
    EXPECT_TRUE(server.requests().empty());
    clock.advanceMs(1);
    loop.pump();
    ASSERT_TRUE(a.waitForUploads(20000));
    EXPECT_EQ(postedBody(server), body("&&cycle.cpp&&1&&&&9&&product&&&&xssftvtsttk&&t@@"));
    const std::string head = server.requests()[0];
    // rfind from position 0 returning 0 checks that the request starts with this line.
    EXPECT_EQ(head.rfind("POST /exceptionreport/admin/upload.php HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(head.find("Content-Type: multipart/form-data; "
                        "boundary=---------------------------51951423effb7648\r\n"),
              std::string::npos);
    // Nothing recorded: the next period posts nothing.
    clock.advanceMs(kAssertUploadPeriodMs);
    loop.pump();
    ASSERT_TRUE(a.waitForUploads(20000));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(AssertReport, PendingFailuresSurviveInExceptionTmp) {
    webtest::ScriptedServer server({webtest::answerAll(kOk)});
    configure(server.port(), "0123456789abcdef");
    const QvAssert::Options o = options("exception.tmp");
    // Removes any file left by an earlier run, so the first uninit() can show that nothing
    // recorded writes no file.
    fs::remove(win::utf16ToUtf8(o.tmpPath));
    {
        QvAssert first(o);
        first.uninit();  // nothing recorded: no file
        EXPECT_FALSE(fs::exists(win::utf16ToUtf8(o.tmpPath)));
        first.init(1, "p");
        static const char kPath[] = "a\\kept.cpp";
        first.report(false, kPath, "t", 5, "", "", nullptr);
        first.uninit();
    }
    const std::string stored = [&] {
        std::string s;
        Wexa::ufile::ReadFileData(o.tmpPath, s);
        return s;
    }();
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.find("kept.cpp"), std::string::npos);  // enciphered
    // Decrypting with a key that differs only in its last character yields "", so the file is
    // readable only with the configured key.
    EXPECT_EQ(Wexa::encryption::AESDecrypt(stored, "0123456789abcdeX"), "");

    QvAssert next(o);
    next.init(1, "p");  // posts the pending body at once and deletes the file
    ASSERT_TRUE(next.waitForUploads(20000));
    EXPECT_FALSE(fs::exists(win::utf16ToUtf8(o.tmpPath)));
    EXPECT_EQ(postedBody(server), body("&&kept.cpp&&5&&&&1&&p&&&&xssftvtsttk&&t@@"));

    // A file written under another key posts nothing.
    Wexa::ufile::WriteFileData(o.tmpPath, Wexa::encryption::AESEncrypt("x", "fedcba9876543210"));
    QvAssert other(o);
    other.init(1, "p");
    ASSERT_TRUE(other.waitForUploads(20000));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(AssertReport, AFailedPostIsDroppedAndLogged) {
    configure(1);  // nothing listens on port 1
    QvAssert a(options("failed.tmp"));
    a.init(1, "p");
    static const char kPath[] = "f.cpp";
    a.report(false, kPath, "t", 1, "", "", nullptr);
    // uploadStep() starts an upload at once instead of waiting for the period. The longer wait
    // leaves time for the connection to fail.
    a.uploadStep();
    ASSERT_TRUE(a.waitForUploads(60000));
    EXPECT_EQ(a.build(), "");  // the records went with the failed post
}

TEST(WexaAes, RoundTripAndTamperDetection) {
    const std::string key = "0123456789abcdef";
    const std::string plain(1000, 'z');
    const std::string c1 = Wexa::encryption::AESEncrypt(plain, key);
    const std::string c2 = Wexa::encryption::AESEncrypt(plain, key);
    EXPECT_NE(c1, c2);  // a fresh nonce each time
    EXPECT_EQ(Wexa::encryption::AESDecrypt(c1, key), plain);
    std::string bad = c1;
    // Flipping one bit at byte 20 makes decryption return "", so a changed ciphertext is rejected.
    bad[20] ^= 1;
    EXPECT_EQ(Wexa::encryption::AESDecrypt(bad, key), "");
    // A 5-byte key gives empty output instead of a ciphertext.
    EXPECT_EQ(Wexa::encryption::AESEncrypt(plain, "short"), "");
    // An empty plaintext comes back as "" after the round trip.
    EXPECT_EQ(Wexa::encryption::AESDecrypt(Wexa::encryption::AESEncrypt("", key), key), "");
}
