// openUrl: the hook takes the address as given, an empty address goes
// nowhere, and without an application nothing is opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/drovil/open_url.h"

namespace {

TEST(OpenUrl, HookReceivesTheAddressAndIsRestored) {
    std::vector<std::u16string> seen;
    const OpenUrlHook before = setOpenUrlHook([&](const std::u16string& url) {
        seen.push_back(url);
        return true;
    });
    EXPECT_FALSE(before);
    EXPECT_TRUE(openUrl(u"https://help.example/麦克风?a=1&b=2"));
    EXPECT_FALSE(openUrl(u""));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], u"https://help.example/麦克风?a=1&b=2");
    EXPECT_TRUE(setOpenUrlHook(nullptr));
}

TEST(OpenUrl, NothingWithoutAnApplication) {
    // The test main starts no Qt application: the desktop is never reached.
    EXPECT_FALSE(openUrl(u"https://help.example/"));
}

}  // namespace
