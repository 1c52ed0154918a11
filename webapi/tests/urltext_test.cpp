/*
 * Checks the URL helpers: percent-encoding of every byte outside letters, digits and -._~, masking
 * of secret query values and of the id after by-sid/ in paths, and matching of scheme, host and
 * port between two URLs.
 */
#include "webapi/apiservice/urltext.h"

#include <gtest/gtest.h>

namespace {

using namespace Portavo::https;

TEST(UrlText, EncodesAllButTheUnreservedCharacters) {
    EXPECT_EQ(urlEncode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(urlEncode("a&b/c?d=e f+%"), "a%26b%2Fc%3Fd%3De%20f%2B%25");
    // Each byte of a UTF-8 sequence is encoded on its own, and an embedded zero byte becomes %00.
    EXPECT_EQ(urlEncode("\xE4\xB8\xAD"), "%E4%B8%AD");
    EXPECT_EQ(urlEncode(std::string("a\0b", 3)), "a%00b");
    EXPECT_EQ(urlEncode(""), "");
}

TEST(UrlText, MasksSecretQueryValuesAndTheSidInPaths) {
    const struct {
        const char* url;
        const char* masked;
    } rows[] = {
        {"https://h/api/v2/session/student?phone=1&password=p%26w&verificationCode=9",
         "https://h/api/v2/session/student?phone=1&password=***&verificationCode=***"},
        {"https://h/api/v2/misc/vod-token?channel=abc",
         "https://h/api/v2/misc/vod-token?channel=***"},
        {"https://h/x?sid=s1&nosid=2&sid=", "https://h/x?sid=***&nosid=2&sid=***"},
        {"https://h/api/v2/user/service-info/by-sid/S3CR3T",
         "https://h/api/v2/user/service-info/by-sid/***"},
        {"https://h/x?password=p#frag", "https://h/x?password=***#frag"},
        {"https://h/x?a=1&b=2", "https://h/x?a=1&b=2"},
        {"https://h/x", "https://h/x"},
    };
    for (const auto& r : rows) EXPECT_EQ(maskUrl(r.url), r.masked) << r.url;
}

TEST(UrlText, SameOriginComparesSchemeHostAndPort) {
    // Host case is ignored, and an explicit 443 matches https with no port.
    EXPECT_TRUE(sameOrigin("https://api.example/a", "https://API.example:443/b?c"));
    EXPECT_TRUE(sameOrigin("https://127.0.0.1:8443/f", "https://127.0.0.1:8443"));
    EXPECT_FALSE(sameOrigin("https://127.0.0.1:8443/f", "https://127.0.0.1:8444"));
    EXPECT_FALSE(sameOrigin("http://api.example/f", "https://api.example"));
    // A longer host or a user part before @ does not match, and text that is not a URL never
    // matches, not even itself.
    EXPECT_FALSE(sameOrigin("https://api.example.evil/f", "https://api.example"));
    EXPECT_FALSE(sameOrigin("https://api.example@evil.example/f", "https://api.example"));
    EXPECT_FALSE(sameOrigin("not a url", "not a url"));
}

}  // namespace
