// The library with the real liblinkora.so, login core and network module of
// the build, from the build's own folder as application root.
#include <gtest/gtest.h>

#include <algorithm>

#include "login/tests/quirel_fixture.h"
#include "login/zel_proto.h"
#include "testing/test_paths.h"

namespace quireltest {
namespace {

using RealLinkora = QuirelTest;

TEST_F(RealLinkora, BindsAndReleasesTheTransportTwice) {
    useRoot(orvtest::binDir() + "/");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        clearStatements();
        ASSERT_EQ(ZelProto_Init("app", "key", 1, 1, "v"), 0);
        const auto texts = takeLogTexts();
        for (const std::string& t : texts) EXPECT_EQ(t.find("fail to"), std::string::npos) << t;
        EXPECT_EQ(ZelProto_GetStatus(), 1) << "not ready before a login";
        EXPECT_EQ(ZelProto_OpenService(3), -5) << "linkora's answer while not logged in";
        EXPECT_EQ(ZelProto_CloseService(3), -2);
        EXPECT_EQ(ZelProto_Release(), 0);
    }
}

}  // namespace
}  // namespace quireltest
