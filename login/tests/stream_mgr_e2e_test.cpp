// The media library's stream-manager client over the real login library,
// liblinkora.so and network module, against the fake load balancer and
// access point on loopback, where the fake stream-manager service answers:
// the account and transport login, then the client's service open, login,
// heartbeat and logout as service messages each way.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "login/tests/login_fixture.h"
#include "login/zel_proto.h"
#include "media/core/media_timer.h"
#include "media/session/mediora_mgr.h"
#include "media/stream/stream_cmd.h"
#include "media/stream/stream_mgr.h"
#include "media/tests/media_test_util.h"
#include "platform/morvane/morvane_script.h"
#include "service/discovery/svc_ap_lbs.h"
#include "testing/fake_service.h"
#include "testing/fake_stream_service.h"
#include "testing/frame_server.h"
#include "testing/test_paths.h"
#include "testing/test_util.h"

namespace quireltest {
namespace {

namespace fs = std::filesystem;
using orvtest::FakeAccessPoint;
using orvtest::FakeLoadBalancer;
using orvtest::FakeStreamService;

// The client's timers fire only when the test says so; the links keep real
// time (a manual clock would stop theirs too).
class StepTimer final : public MediaTimer {
public:
    // A non-positive interval stores nothing and returns 0. Id 0 gets a fresh id counting from
    // 100000, and an existing id is overwritten.
    int setTimer(int id, int intervalMs, zel::ZelTimerProc callback, void* user) override {
        std::lock_guard<std::mutex> g(m_);
        if (intervalMs <= 0) return 0;
        if (id == 0) id = next_++;
        timers_[id] = {intervalMs, callback, user};
        return id;
    }
    void killTimer(int id) override {
        std::lock_guard<std::mutex> g(m_);
        timers_.erase(id);
    }
    bool isExist(int id) override {
        std::lock_guard<std::mutex> g(m_);
        return timers_.count(id) != 0;
    }
    // Returns 0 for an unknown id, the same value a non-positive interval gives.
    int period(int id) {
        std::lock_guard<std::mutex> g(m_);
        auto it = timers_.find(id);
        return it == timers_.end() ? 0 : it->second.interval;
    }
    // Copies the timer under the lock and calls it outside, so a callback that sets or kills
    // timers does not block on m_. Firing does not remove the timer, and an unknown id does
    // nothing.
    void fire(int id) {
        Timer t{};
        {
            std::lock_guard<std::mutex> g(m_);
            auto it = timers_.find(id);
            if (it == timers_.end()) return;
            t = it->second;
        }
        t.callback(id, t.user);
    }

private:
    struct Timer {
        int interval;
        zel::ZelTimerProc callback;
        void* user;
    };
    std::mutex m_;
    std::map<int, Timer> timers_;
    int next_ = 100000;
};

StepTimer& stepTimer() {
    static StepTimer* t = new StepTimer;  // the client's singleton outlives the test
    return *t;
}

// Written on the SDK main thread, read there too.
struct Results {
    int successes = 0;
    int failures = 0;
};
// The user pointer must be a Results. failFn ignores the code and message and only counts.
void okFn(void* u) {
    ++static_cast<Results*>(u)->successes;
}
void failFn(int, const char*, void* u) {
    ++static_cast<Results*>(u)->failures;
}

MedioraParam& session() {
    return SingleTon<MedioraMgr>::instance()->param();
}

class StreamMgrE2E : public LoginTest {
protected:
    // Links the build's real libraries into root/real/ and points the root there. The discovery
    // service is set to find only the fake balancer and access point on loopback. The step timer
    // is installed before the executor restarts, so the client's tick lands on it. Session uid
    // 4242 and sid 555 match the simulated account and the later checks.
    void SetUp() override {
        LoginTest::SetUp();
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
        SvcApLbs::getInstance()->reset();
        SvcApLbs::getInstance()->setConfig(c);
        SvcApLbs::getInstance()->setResolver({});

        MediaTimer::install(&stepTimer());
        sm = SingleTon<StreamMgr>::instance();
        mediatest::onMain([this] {
            sm->executor().ReStart();  // its tick onto the step timer
            session().m_uid = 4242;
            session().m_sid = 555;
            session().m_projectType = 10000;
        });
    }
    // The client is uninitialised and its main-thread work drained before the timer is
    // uninstalled. The login teardown follows, then discovery is reset from settings.
    void TearDown() override {
        mediatest::onMain([this] { sm->unInit(nullptr, nullptr, nullptr); });
        mediatest::drain();
        MediaTimer::install(nullptr);
        mediatest::onMain([] {
            session().m_uid = 0;
            session().m_sid = 0;
            session().m_projectType = 0;
        });
        LoginTest::TearDown();
        SvcApLbs::getInstance()->setConfig(SvcApLbs::configFromSettings());
    }
    // Pumps the library's loop and the SDK main thread until done() holds.
    bool until(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        // Each poll pumps the library's loop, then evaluates done on the SDK main thread, where
        // Results are written.
        return orvtest::waitFor(
            [&] {
                pump();
                bool v = false;
                mediatest::onMain([&] { v = done(); });
                return v;
            },
            limit);
    }

    FakeLoadBalancer balancer;
    FakeAccessPoint ap;
    FakeStreamService svc{ap};
    std::shared_ptr<StreamMgr> sm;
};

TEST_F(StreamMgrE2E, LogsInHeartbeatsAndLogsOutOverTheRealLoginLibrary) {
    morvane::SimulatedAccount a;
    a.account = u"student";
    a.password = "pw-enc";
    a.uid = 4242;
    a.credit = "credit-1";
    a.cookie = "cookie";
    a.token = "tok";
    morvane::simulateAccount(a);
    init();
    ASSERT_EQ(ZelProto_LoginWithPwdEncrypt(u"student", "pw-enc"), 0);
    ASSERT_TRUE(until([] { return ZelProto_GetStatus() == 0; })) << "the transport is ready";

    FakeStreamService::Login login;
    login.liveType = 1;
    login.roomName = 31337;
    login.streamName = 88;
    login.heartBeat = 7;
    svc.setLogin(login);

    Results initR;
    mediatest::onMain([&] { sm->init(7, "agora-secret", okFn, failFn, &initR); });
    ASSERT_TRUE(until([&] { return initR.successes == 1; })) << "the service opened";
    const unsigned type = getServiceType();
    ASSERT_TRUE(orvtest::waitFor(
        [&] {
            const auto s = ap.subscriptions();
            return std::find(s.begin(), s.end(), type) != s.end();
        },
        std::chrono::seconds(10)))
        << "the access point heard the subscription of " << type;

    Results in;
    mediatest::onMain([&] { sm->login(okFn, failFn, &in); });
    ASSERT_TRUE(until([&] { return in.successes + in.failures > 0; }));
    EXPECT_EQ(in.successes, 1);
    EXPECT_EQ(in.failures, 0);

    // The sid 555 set in SetUp becomes topSid, and the payload carries init's 7 and
    // "agora-secret".
    const auto logins = svc.requests(kCmdLoginRequest);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].svcType, type);
    EXPECT_EQ(logins[0].topSid, 555u);
    EXPECT_EQ(logins[0].payload,
              nlohmann::json::parse(R"({"zqliveAppId":7,"agoraliveAppId":"agora-secret"})"));
    EXPECT_EQ(logins[0].data["uid"], 4242);
    EXPECT_EQ(logins[0].data["msgId"].is_string(), true);
    ASSERT_TRUE(orvtest::waitFor([&] { return !ap.joins().empty(); }, std::chrono::seconds(10)));
    // Login joins the group (kStreamMgrGroupType, sid 555); logout below must leave the same
    // group.
    EXPECT_EQ(ap.joins().back(), (FakeAccessPoint::Groups{{StreamMgr::kStreamMgrGroupType, 555}}));

    int heartbeatTimer = 0;
    mediatest::onMain([&] {
        const StreamParam& p = sm->getParam();
        EXPECT_TRUE(p.m_loggedIn);
        EXPECT_EQ(p.m_liveType, 1);
        EXPECT_EQ(p.m_roomName, 31337u);
        EXPECT_EQ(p.m_streamName, 88u);
        EXPECT_EQ(p.m_token, "tok");
        heartbeatTimer = p.m_heartbeatTimerId;
    });
    // The reply's heartBeat of 7 is stored as a 7000 ms timer period.
    ASSERT_EQ(stepTimer().period(heartbeatTimer), 7000) << "the reply's heartbeat period";

    // A heartbeat goes up and its answer comes down while the session holds.
    stepTimer().fire(heartbeatTimer);
    ASSERT_TRUE(svc.waitRequests(kCmdHeartbeatRequest));
    EXPECT_EQ(svc.requests(kCmdHeartbeatRequest)[0].svcType, type);

    Results out;
    mediatest::onMain([&] { sm->logout(okFn, failFn, &out); });
    ASSERT_TRUE(until([&] { return out.successes + out.failures > 0; }));
    EXPECT_EQ(out.successes, 1);
    EXPECT_EQ(svc.requests(kCmdLogoutRequest).size(), 1u);
    ASSERT_TRUE(orvtest::waitFor([&] { return !ap.leaves().empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(ap.leaves().back(), (FakeAccessPoint::Groups{{StreamMgr::kStreamMgrGroupType, 555}}));
    // After logout the client clears its logged-in flag and resets its heartbeat timer id to 0.
    mediatest::onMain([&] {
        EXPECT_FALSE(sm->getParam().m_loggedIn);
        EXPECT_EQ(sm->getParam().m_heartbeatTimerId, 0);
    });
}

}  // namespace
}  // namespace quireltest
