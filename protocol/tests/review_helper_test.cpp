// The OS text comes from the base runtime's version query, as the log and
// statistics readers of this text expect.
#include <gtest/gtest.h>

#include <string>

#include "base/env/environment.h"
#include "platform/win/strings.h"
#include "protocol/common/proto_helper.h"

namespace {

TEST(ReviewOsVersion, NameAndVersionOfTheBaseRuntime) {
    unsigned short name[259] = {};
    unsigned short version[259] = {};
    int code = 0;
    GetWinVer(name, 259, version, 259, &code);
    const std::string expected =
        win::utf16ToAnsi(win::asU16(name)) + "(" + win::utf16ToAnsi(win::asU16(version)) + ")";
    const std::string got = ProtoHelper::getOSVer();
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(win::utf16ToAnsi(win::asU16(name)).empty());
    EXPECT_LE(got.size(), 1023u);
}

}  // namespace
