/*
 * Checks the service JSON envelope. makeRequest wraps a payload as escaped text in a cmd 359
 * record; its sid, uid and appId come from the MedioraMgr singleton's parameters and its
 * createTime from the clock. ServiceJsonResp::unpack reads replies back and marks envelope faults.
 * The file also covers command names, choosing the service type from marker files and a test flag,
 * and masking secrets in log text. The Envelope fixture writes shared singleton state and zeroes
 * it afterwards, so these tests depend on that setup.
 */
#include "media/stream/service_json.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "media/core/error_codes.h"
#include "media/session/mediora_mgr.h"
#include "media/stream/stream_cmd.h"
#include "platform/win/clock.h"

namespace {

class Envelope : public ::testing::Test {
protected:
    void SetUp() override {
        MedioraParam& p = SingleTon<MedioraMgr>::instance()->param();
        p.m_sid = 123456;
        p.m_uid = 9001;
        // m_projectType is what the envelope carries as appId: 10000 here, as in golden.
        p.m_projectType = 10000;
    }
    void TearDown() override {
        MedioraParam& p = SingleTon<MedioraMgr>::instance()->param();
        p.m_sid = 0;
        p.m_uid = 0;
        p.m_projectType = 0;
    }
    // The second argument is what makeRequest reports as createTime, 1765800000123 in golden and
    // in each createTime check.
    win::ManualClock clock{0, 1'765'800'000'123};
};

// Keys appear in alphabetical order. jsonData and msgId are pasted in raw, so callers pass text
// already escaped as it must appear inside the string.
std::string golden(const std::string& msgId, const std::string& jsonData) {
    return R"({"cmd":359,"data":{"appId":10000,"createTime":1765800000123,"from":3000,"jsonData":")" +
           jsonData + R"(","msgId":")" + msgId + R"(","sid":123456,"uid":9001,"version":0}})";
}

TEST_F(Envelope, RequestsAreNumberedFromOneAndCarryThePayloadAsText) {
    zel::jsonObject payload;
    payload.writeA("msgtype", 1);
    const ServiceJsonHeader a = makeRequest(kCmdLoginRequest, payload, "");
    const ServiceJsonHeader b = makeRequest(kCmdLoginRequest, zel::jsonObject(), "");
    // ctest runs every test in a process of its own: these are its first requests.
    if (::testing::UnitTest::GetInstance()->test_to_run_count() == 1) {
        EXPECT_EQ(a.msgId, "1");
        EXPECT_EQ(b.msgId, "2");
    }
    EXPECT_EQ(std::stoull(b.msgId), std::stoull(a.msgId) + 1);
    EXPECT_EQ(a.pack, golden(a.msgId, R"({\"msgtype\":1})"));
    // An empty jsonObject yields an empty jsonData string.
    EXPECT_EQ(b.pack, golden(b.msgId, ""));
    EXPECT_EQ(a.from, 3000u);
    EXPECT_EQ(a.createTime, 1'765'800'000'123u);

    // A reader of its own agrees: the payload is JSON text inside a string.
    const nlohmann::json j = nlohmann::json::parse(a.pack);
    EXPECT_EQ(nlohmann::json::parse(j["data"]["jsonData"].get<std::string>())["msgtype"], 1);
    EXPECT_EQ(j["data"]["createTime"].get<std::uint64_t>(), 1'765'800'000'123u);
}

TEST_F(Envelope, AGivenMsgIdIsKeptAndTextsAreEscapedOnce) {
    zel::jsonObject payload;
    payload.writeA("token", "a\"b\\c\nd");
    payload.writeA("name", "\xE4\xB8\xAD");  // UTF-8 passes unchanged
    // The given msgId, quote included, is used as it is and escaped once in the pack, as the parse
    // below shows.
    const ServiceJsonHeader h = makeRequest(kCmdLoginRequest, payload, "ctx\"7");
    EXPECT_EQ(h.msgId, "ctx\"7");
    const nlohmann::json j = nlohmann::json::parse(h.pack);
    EXPECT_EQ(j["data"]["msgId"], "ctx\"7");
    const nlohmann::json inner = nlohmann::json::parse(j["data"]["jsonData"].get<std::string>());
    EXPECT_EQ(inner["token"], "a\"b\\c\nd");
    EXPECT_EQ(inner["name"], "\xE4\xB8\xAD");
}

TEST(Unpack, ReadsAReplyWithItsDefaults) {
    ServiceJsonResp r;
    // Unknown keys such as extra are ignored; a missing error reads as 0 and a missing errMsg as
    // empty.
    ASSERT_TRUE(ServiceJsonResp::unpack(
        R"({"cmd":615,"data":{"msgId":"7","sid":5,"uid":6,"appId":100,"version":2,)"
        R"("createTime":1765800000123,"jsonData":"{\"roomName\":42}","extra":1}})",
        r));
    EXPECT_EQ(r.cmd, 615);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.errMsg, "");
    EXPECT_EQ(r.msgId, "7");
    EXPECT_EQ(r.sid, 5u);
    EXPECT_EQ(r.uid, 6u);
    EXPECT_EQ(r.appId, 100u);
    EXPECT_EQ(r.version, 2u);
    EXPECT_EQ(r.createTime, 1'765'800'000'123u);
    EXPECT_EQ(r.jsonData.valueUIntA("roomName", 0), 42u);

    ServiceJsonResp e;
    ASSERT_TRUE(ServiceJsonResp::unpack(R"({"cmd":1383,"error":2,"errMsg":"gone","data":{}})", e));
    EXPECT_EQ(e.error, 2);
    EXPECT_EQ(e.errMsg, "gone");
    // An empty data object leaves jsonData null.
    EXPECT_TRUE(e.jsonData.isNull());
}

TEST(Unpack, MalformedTextsFailAndTheEnvelopeFaultsAreMarked) {
    struct Case {
        const char* text;
        int error;  // what the record holds afterwards
    };
    // These inputs set kMedioraBadJson with its standard text: anything that is not an object, or
    // that lacks a non-null cmd or an object data. A jsonData that fails to parse still fails
    // unpack but keeps the error as carried, 3 or 0.
    const Case cases[] = {
        {"", kMedioraBadJson},
        {"not json", kMedioraBadJson},
        {"{\"cmd\":615,", kMedioraBadJson},
        {"null", kMedioraBadJson},
        {"{\"data\":{}}", kMedioraBadJson},
        {"{\"cmd\":null,\"data\":{}}", kMedioraBadJson},
        {"{\"cmd\":615}", kMedioraBadJson},
        {"{\"cmd\":615,\"data\":[1]}", kMedioraBadJson},
        {"{\"cmd\":615,\"data\":\"x\"}", kMedioraBadJson},
        {"{\"cmd\":615,\"data\":null}", kMedioraBadJson},
        // A payload that is no JSON keeps the error it carried.
        {"{\"cmd\":615,\"error\":3,\"data\":{\"jsonData\":\"{oops\"}}", 3},
        {"{\"cmd\":615,\"data\":{\"jsonData\":\"{oops\"}}", 0},
    };
    for (const Case& c : cases) {
        ServiceJsonResp r;
        EXPECT_FALSE(ServiceJsonResp::unpack(c.text, r)) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
        // Even on failure the raw input is kept in pack.
        EXPECT_EQ(r.pack, c.text);
        if (c.error == kMedioraBadJson) {
            EXPECT_EQ(r.errMsg, medioraErrorText(kMedioraBadJson));
        }
    }
}

TEST(CmdName, CatalogueNamesAndTheUnknownText) {
    EXPECT_EQ(getCmdName(359), "kCmdLoginRequest");
    EXPECT_EQ(getCmdName(5991), "kCmdPingRequest");
    EXPECT_EQ(getCmdName(4967), "kCmdOnlineUserResp");
    EXPECT_EQ(getCmdName(5223), "kCmdSwitchBroadcast");
    // Unknown numbers, negative ones included, give this text with the number in brackets, spelled
    // exactly as the code has it.
    EXPECT_EQ(getCmdName(5479), "unkown streammgr cmd [5479]");
    EXPECT_EQ(getCmdName(-1), "unkown streammgr cmd [-1]");
}

TEST(ServiceType, MarkerFilesAndTheTestFlag) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "markers";
    fs::create_directories(dir);
    const std::string d = dir.string();
    // With no marker the flag alone decides: 10607 without it, 60388 with it. A test.60388 file
    // forces 60388, and a test.10607 file wins over both the flag and test.60388.
    EXPECT_EQ(serviceTypeFor(false, d), 10607u);
    EXPECT_EQ(serviceTypeFor(true, d), 60388u);
    std::ofstream(dir / "test.60388").put('x');
    EXPECT_EQ(serviceTypeFor(false, d), 60388u);
    EXPECT_EQ(serviceTypeFor(true, d), 60388u);
    std::ofstream(dir / "test.10607");  // empty: only its presence counts
    EXPECT_EQ(serviceTypeFor(true, d), 10607u);
    fs::remove(dir / "test.60388");
    EXPECT_EQ(serviceTypeFor(false, d), 10607u);
    fs::remove_all(dir);

    EXPECT_FALSE(streamMgrTestEnv());
    // getServiceType finds no marker beside the library, so the test flag decides; the flag is
    // reset afterwards for later tests.
    EXPECT_EQ(getServiceType(), 10607u);  // nothing beside the library
    setStreamMgrTestEnv(true);
    EXPECT_EQ(getServiceType(), 60388u);
    setStreamMgrTestEnv(false);
}

TEST(MaskLogText, HidesTokensAndAppIdsAtEveryLevel) {
    struct Case {
        std::string in, out;
    };
    // Values of exactly token, agoraliveAppId and zqliveAppId become ***, whether strings with
    // escaped quotes or numbers, and also inside an escaped jsonData. Keys that merely contain
    // token stay, spacing is kept, a cut-off value still gets ***, and a bare word is untouched.
    const Case cases[] = {
        {R"({"token":"s3cr\"et","x":1})", R"({"token":"***","x":1})"},
        {R"({"jsonData":"{\"token\":\"abc\",\"roomName\":4}"})",
         R"({"jsonData":"{\"token\":\"***\",\"roomName\":4}"})"},
        {R"({"jsonData":"{\"agoraliveAppId\":\"a\\\"b\",\"zqliveAppId\":77}"})",
         R"({"jsonData":"{\"agoraliveAppId\":\"***\",\"zqliveAppId\":***}"})"},
        {R"({"tokens":"keep","mytoken":"keep"})", R"({"tokens":"keep","mytoken":"keep"})"},
        {R"({"token": "a"})", R"({"token": "***"})"},
        {R"({"token":)", R"({"token":***)"},
        {"token", "token"},
    };
    for (const Case& c : cases) EXPECT_EQ(maskLogText(c.in), c.out) << c.in;
}

}  // namespace
