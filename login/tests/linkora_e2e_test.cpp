// A whole login through the real liblinkora.so and network module against
// the fake load balancer and access point on loopback, with the login core
// simulating the account service: account login, service login, transport
// ready, the status callback and the three logged-in callbacks.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "login/tests/login_fixture.h"
#include "login/zel_proto.h"
#include "platform/morvane/morvane_script.h"
#include "service/discovery/svc_ap_lbs.h"
#include "testing/fake_service.h"
#include "testing/frame_server.h"
#include "testing/test_paths.h"
#include "testing/test_util.h"

namespace quireltest {
namespace {

namespace fs = std::filesystem;
using orvtest::FakeAccessPoint;
using orvtest::FakeLoadBalancer;

std::atomic<int> g_status{-1};
void onStatus(int status) {
    g_status = status;
}

class LinkoraE2E : public LoginTest {
protected:
    void SetUp() override {
        LoginTest::SetUp();
        // The real libraries of the build, by full path from a root of our own.
        const std::string root = this->root() + "real/";
        fs::create_directories(root);
        for (const char* lib : {"liblinkora.so", "libmorvane.so", "libnerrit.so"})
            fs::create_symlink((orvtest::binDir() + "/") + lib, root + lib);
        useRoot(root);
        orvtest::trustLoopbackCert();

        balancer.setAps({{"127.0.0.1", 9, {ap.port()}}});
        SvcApLbs::Config c;
        c.backupOther = {orvtest::loopbackIp()};
        c.backupIsp2 = {orvtest::loopbackIp()};
        c.aplbsPorts = {balancer.port()};
        c.hardAps = {orvtest::loopbackIp()};
        c.hardApPorts = {ap.port()};
        // The test links the same liblinkora.so the library loads.
        SvcApLbs::getInstance()->reset();
        SvcApLbs::getInstance()->setConfig(c);
        SvcApLbs::getInstance()->setResolver({});
        g_status = -1;
    }
    void TearDown() override {
        LoginTest::TearDown();
        SvcApLbs::getInstance()->setConfig(SvcApLbs::configFromSettings());
    }
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return orvtest::waitFor(
            [&] {
                pump();
                return done();
            },
            limit);
    }

    FakeLoadBalancer balancer;
    FakeAccessPoint ap;
};

TEST_F(LinkoraE2E, AWholeLoginThroughTheRealLinkora) {
    morvane::SimulatedAccount a;
    a.account = u"student";
    a.password = "pw-enc";
    a.uid = 4242;
    a.credit = "credit-1";
    a.cookie = "cookie";
    a.token = "tok";
    morvane::simulateAccount(a);
    init();
    ZelProto_SetStatusCallback(onStatus);
    ASSERT_EQ(ZelProto_LoginWithPwdEncrypt(u"student", "pw-enc"), 0);
    ASSERT_TRUE(script().waitIdle());
    ASSERT_TRUE(wasLogged("login service return ok code:0")) << "the transport took the login";

    // The transport's login starts with the access-point discovery.
    ASSERT_TRUE(pumpUntil([&] { return !balancer.received(FakeLoadBalancer::kQueryUri).empty(); },
                          std::chrono::seconds(10)));

    ASSERT_TRUE(pumpUntil([] { return g_status.load() == 0; }, std::chrono::seconds(30)))
        << "the transport reports ready";
    ASSERT_TRUE(waitCalls(3, std::chrono::seconds(10)));
    const auto c = calls();
    EXPECT_EQ(c[0].what, "logined2 4242 credit-1/8 tok/3 first");
    EXPECT_EQ(c[1].what, "logined 4242 credit-1 first");
    EXPECT_EQ(ZelProto_GetStatus(), 0);
    EXPECT_EQ(balancer.received(FakeLoadBalancer::kQueryUri).size(), 1u);
}

}  // namespace
}  // namespace quireltest
