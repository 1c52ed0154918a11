/*
 * Runs ZelWebApi::SyncRequest against a FakeWebApi served on loopback. The tests check that
 * verified TLS works, that each request is recorded with its raw target and headers, that routes
 * match by pattern, and that per-route overrides change the answer. A 500 status still counts as a
 * completed transfer, while a dropped answer or an untrusted certificate makes ok false with the
 * transport-failure text.
 */
#include "testing/fake_webapi.h"

#include <gtest/gtest.h>

#include "base/webreport/api_client.h"

namespace {

using orvtest::FakeWebApi;
using orvtest::LoopbackHttp;

TEST(FakeWebApi, AnswersOverVerifiedTlsAndRecordsTheRequest) {
    FakeWebApi api;
    ZelWebApi::RES r =
        ZelWebApi::SyncRequest("https", api.host(), "GET", "/api/v2/lesson?x=1&y=%26", "",
                               {{"Authorization", "Bearer t"}}, true);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.body, FakeWebApi::canned(29));
    ASSERT_EQ(api.http().requestCount(), 1u);
    const auto seen = api.http().requests()[0];
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, "/api/v2/lesson?x=1&y=%26");
    // The recorded target keeps the query and its escapes, while path() is only the part before
    // "?".
    EXPECT_EQ(seen.path(), "/api/v2/lesson");
    EXPECT_EQ(seen.headers.at("Authorization"), "Bearer t");
}

TEST(FakeWebApi, RoutesByPatternAndPerRouteFaults) {
    FakeWebApi api;
    auto get = [&](const std::string& path) {
        return ZelWebApi::SyncRequest("http", api.http().hostPort(), "GET", path, "", {}, false);
    };
    EXPECT_EQ(get("/api/v2/lesson/all-tag").body, FakeWebApi::canned(34));
    EXPECT_EQ(get("/api/v2/lesson/L%2F1").body, FakeWebApi::canned(30));
    // Exactly one segment after /api/v2/lesson/ matches. "L%2F1" fits because its slash is
    // escaped, but "a/b" has two segments and gets 404.
    EXPECT_EQ(get("/api/v2/lesson/a/b").status.substr(0, 3), "404");

    api.http().update("GET", "/api/v2/lesson", [](LoopbackHttp::Answer& a) {
        a.status = 500;
        a.body = "not json";
    });
    ZelWebApi::RES r = get("/api/v2/lesson");
    // ok covers only the transfer, so the 500 and its body come back as given.
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.status.substr(0, 3), "500");
    EXPECT_EQ(r.body, "not json");

    api.http().update("GET", "/api/v2/lesson", [](LoopbackHttp::Answer& a) { a.drop = true; });
    r = get("/api/v2/lesson");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, "zelweb connect fail");
}

TEST(FakeWebApi, AnUntrustedCertificateIsATransportFailure) {
    FakeWebApi api(FakeWebApi::Trust::no);
    ZelWebApi::RES r =
        ZelWebApi::SyncRequest("https", api.host(), "GET", "/api/v2/lesson", "", {}, false);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, "zelweb connect fail");
    // The handshake fails before any request is read, so nothing is recorded.
    EXPECT_EQ(api.http().requestCount(), 0u);
}

}  // namespace
