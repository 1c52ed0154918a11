// The reports travel over plain HTTP: nothing the pipeline sends may carry a
// credential or the machine's raw id. Drives the broker (with the unified
// reporter's records) and the ELK module as a client session would, and
// scans every byte that reached the servers, decoded bodies included.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/newkornel/report/elk_report.h"
#include "base/tests/elk_test_util.h"
#include "base/unireport/uni_reporter.h"
#include "base/webreport/message_broker.h"
#include "testing/secret_scan.h"

namespace {

// Checks the scanner first, so that an empty result below means nothing was found. Credential
// names are reported in lower case whatever their case in the text, and an extra secret passed in
// is reported as itself.
TEST(ReportSecrets, ScannerFindsWhatItMust) {
    EXPECT_EQ(orvtest::findSecret("GET / HTTP/1.1\r\nCookie: a=b\r\n"), "cookie");
    EXPECT_EQ(orvtest::findSecret(R"({"Password":"x"})"), "password");
    EXPECT_EQ(orvtest::findSecret("smsCode=1234"), "smscode");
    EXPECT_EQ(orvtest::findSecret("id 0123abcd", {"0123abcd"}), "0123abcd");
    EXPECT_EQ(orvtest::findSecret("plain log line"), "");
}

class ReportSecretsSession : public elktest::ElkTest {};

TEST_F(ReportSecretsSession, NothingSentCarriesACredential) {
    // Each machine id file that exists and holds a word adds that id to the secrets to look for;
    // with neither file, only credential names are searched.
    std::vector<std::string> secrets;
    for (const char* f : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(f);
        std::string id;
        if (in >> id) secrets.push_back(id);
    }

    webtest::ScriptedServer cloud({webtest::answerInTurn(
        {"HTTP/1.1 200 OK\r\nContent-Length: 24\r\n\r\n{\"code\":1000,\"msg\":\"ok\"}"})});
    ZelWeb::BrokerConfig config = ZelWeb::BrokerConfig::fromSettings();
    config.host = "127.0.0.1";
    config.port = cloud.port();
    // A 20 ms cycle makes the broker send to the local server well within the wait below.
    config.cycle = std::chrono::milliseconds(20);
    {
        // The broker lives only in this block, and its records carry the appid, the uid and an
        // account name, so the scan covers identifying values as they were sent.
        ZelWeb::MessageBroker broker("", config);
        zelunp::ReportBoker reporter(
            zelunp::ReportBoker::systemIdentity(),
            [&broker](const std::string& p, const std::string& k, const std::string& s,
                      const std::string& j) { broker.push(p, k, s, ZelWeb::Json::parse(j)); });
        reporter.updateAppid("ZelProto_Init", "260");
        reporter.updateUid("_bizOnLogined", 10086);
        for (const char* text :
             {"ZelProto_LoginWithAccount account:alice", "onLinkStatus 0", "onReadyCallback"}) {
            CZelLogStream s("Quirel", 1, "login/LoginImp", 1, "f");
            s << text;
            reporter.uplogW("Quirel", s, zelunp::LOG_INFO, 0, "log");
        }
        ASSERT_TRUE(cloud.waitForRequests(1));
    }

    // The second path gets the same app id, user and account name, and queues one log line and one
    // statistic.
    ASSERT_TRUE(StartReport("260", "app", "1.0", "10086", "alice", false));
    SYSTEMTIME t{2024, 1, 1, 1, 8, 0, 0, 0};
    EXPECT_TRUE(ReportLog("app", &t, "class joined", "room.cpp", 10, "join"));
    EXPECT_TRUE(ReportStatistics("app", 2, "0"));
    CloseReport("app");  // sends what is queued
    ASSERT_TRUE(server_->waitForRequests(1));

    std::vector<std::string> sent = cloud.requests();
    // Each request to the fixture's server is scanned raw and also as the array its body decodes
    // to; at least three texts must be checked.
    for (const auto& r : server_->requests()) {
        sent.push_back(r);
        sent.push_back(elktest::carriedArray(r));
    }
    ASSERT_GE(sent.size(), 3u);
    for (const auto& s : sent) EXPECT_EQ(orvtest::findSecret(s, secrets), "") << s;
}

}  // namespace
