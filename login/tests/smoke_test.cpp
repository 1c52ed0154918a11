/*
 * Checks that OpenService returns 1 before any init and 0 after a successful ZelProto_Init, then
 * prints each captured report.
 */
#include "login/tests/quirel_fixture.h"
#include "login/zel_proto.h"

namespace quireltest {
namespace {
TEST_F(QuirelTest, Smoke) {
    EXPECT_EQ(ZelProto_OpenService(3), 1);
    EXPECT_EQ(ZelProto_Init("app", "key", 2052, 1, "1.0"), 0);
    EXPECT_EQ(ZelProto_OpenService(3), 0);
    for (auto& r : reported())
        printf("R %s %s %d %d\n", r.module.c_str(), r.text.c_str(), r.level, r.code);
}
}  // namespace
}  // namespace quireltest
