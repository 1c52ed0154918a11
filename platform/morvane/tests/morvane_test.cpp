// The stand-in as the login library meets it: loaded by path, entries by
// name, requests journalled and answered by script on the reporting thread.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/morvane/morvane_script.h"
#include "platform/morvane/remote_account.h"
#include "testing/fake_account_service.h"
#include "testing/loopback_tls.h"
#include "testing/test_util.h"

namespace {

using morvane::Script;

// Watcher that keeps every event it receives as a kind and text pair, under a mutex because
// deliveries come from the reporting thread while the test reads from its own.
class Recorder : public protocol::login::IMorvaneWatcher {
public:
    void onLoginEvent(const MorvaneEvent* e) override {
        std::lock_guard<std::mutex> lock(m);
        // Copies of kind and text are kept, not the pointer, so seen() does not depend on the
        // event living past the call.
        events.emplace_back(e->kind, e->text);
        // Overwritten on each delivery, so it names the thread of the latest delivery only.
        thread = std::this_thread::get_id();
    }
    // Returns a copy taken under the lock, so the caller can compare it while more events may
    // still arrive.
    std::vector<std::pair<std::uint32_t, std::string>> seen() {
        std::lock_guard<std::mutex> lock(m);
        return events;
    }
    std::mutex m;
    std::vector<std::pair<std::uint32_t, std::string>> events;
    std::thread::id thread;
};

// Each test loads the library by path, finds the get and release entries by name and takes one
// core. The script is reset before loading and after unloading, so journals, handlers and
// properties from one test do not reach the next.
class Morvane : public ::testing::Test {
protected:
    void SetUp() override {
        Script::instance().reset();
        // RTLD_NOW resolves every symbol at load, so an unresolved one fails the assertion here
        // rather than at first call; RTLD_LOCAL keeps the library's symbols out of the global
        // lookup.
        module_ = dlopen(ORV_BIN_DIR "/libmorvane.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr);
        auto get = reinterpret_cast<GetMorvaneFn>(dlsym(module_, kGetMorvaneEntry));
        release_ = reinterpret_cast<ReleaseMorvaneFn>(dlsym(module_, kReleaseMorvaneEntry));
        ASSERT_TRUE(get && release_);
        core_ = get();
        ASSERT_NE(core_, nullptr);
        // Calling get twice without a release must give the same core; the first test's check that
        // one core was created rests on this.
        EXPECT_EQ(get(), core_) << "one core until it is released";
    }
    // Release runs before dlclose because the release function lives in the module; a test that
    // releases on its own sets release_ to null so the core is not released twice.
    void TearDown() override {
        if (release_) release_();
        if (module_) dlclose(module_);
        Script::instance().reset();
    }

    void* module_ = nullptr;
    ReleaseMorvaneFn release_ = nullptr;
    IMorvane* core_ = nullptr;
};

// Builds an event with the given kind and text for Script::raise.
std::shared_ptr<MorvaneEvent> event(std::uint32_t kind, std::string text) {
    auto e = std::make_shared<MorvaneEvent>();
    e->kind = kind;
    e->text = std::move(text);
    return e;
}

// Every setting and request reaches the journal as given, including a UTF-16 account with
// non-ASCII letters, while a null request adds nothing.
TEST_F(Morvane, JournalsSettingsAndRequestsByTheirRecords) {
    core_->configure(0);
    core_->setAppId("app");
    core_->setAppKey("key");
    core_->setVersion(7, "1.2.3");
    MorvaneLoginRequest login;
    login.account = u"\u00e9l\u00e8ve";
    login.password = "secret";
    login.isAccount = true;
    login.lcid = 2052;
    core_->service()->request(&login);
    MorvaneValueRequest imid(morvane::kSetImid, 99);
    core_->service()->request(&imid);
    MorvaneRequest bare;
    bare.kind = morvane::kRequest91032;
    core_->service()->request(&bare);
    core_->service()->request(nullptr);

    const morvane::Journal j = Script::instance().journal();
    EXPECT_EQ(j.configureCalls, std::vector<int>{0});
    EXPECT_EQ(j.appId, "app");
    EXPECT_EQ(j.appKey, "key");
    EXPECT_EQ(j.verNum, 7u);
    EXPECT_EQ(j.version, "1.2.3");
    // Four requests were made, but the null one leaves no record, so three remain, in call order.
    ASSERT_EQ(j.requests.size(), 3u);
    // The journal keeps each request as its own type, so the record at a position can be cast back
    // to the type sent there.
    const auto& l = static_cast<const MorvaneLoginRequest&>(*j.requests[0]);
    EXPECT_EQ(l.account, u"\u00e9l\u00e8ve");
    EXPECT_EQ(l.password, "secret");
    EXPECT_TRUE(l.isAccount);
    EXPECT_EQ(l.lcid, 2052u);
    EXPECT_EQ(static_cast<const MorvaneValueRequest&>(*j.requests[1]).value, 99u);
    // A plain request is journalled by its kind alone.
    EXPECT_EQ(j.requests[2]->kind, 91032u);
    // One core, although SetUp called get twice.
    EXPECT_EQ(j.coresCreated, 1);
}

TEST_F(Morvane, HandlersAnswerWithEventsOnTheReportingThreadInOrder) {
    Recorder rec;
    core_->service()->watch(&rec);
    // Watching the same watcher twice keeps one entry; with two, each event would be recorded
    // twice and six would be seen instead of three.
    core_->service()->watch(&rec);
    EXPECT_EQ(Script::instance().watcherCount(), 1);
    // Atomic because the handler writes it on the reporting thread and the test reads it here.
    std::atomic<std::thread::id> handlerThread;
    // Events raised from inside the handler must be delivered after it returns to the queue, in
    // the order raised.
    Script::instance().onRequest(morvane::kRequestKxb, [&](const MorvaneRequest& r) {
        handlerThread = std::this_thread::get_id();
        const auto& kxb = static_cast<const MorvaneKxbRequest&>(r);
        Script::instance().raise(event(90010, "answer to " + kxb.json));
        Script::instance().raise(event(90011, "second"));
    });
    MorvaneKxbRequest req;
    req.json = "{}";
    core_->service()->request(&req);
    // No handler is set for this request kind, so it produces no event; the count of three below
    // shows that.
    MorvaneInitRequest unanswered;
    core_->service()->request(&unanswered);
    ASSERT_TRUE(Script::instance().waitIdle());
    // Raised from the test thread, yet it must be delivered on the reporting thread, as the thread
    // checks below require.
    ASSERT_TRUE(Script::instance().raise(event(1, "third")));
    ASSERT_TRUE(Script::instance().waitIdle());

    const auto seen = rec.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(90010u, std::string("answer to {}")));
    EXPECT_EQ(seen[1].first, 90011u);
    EXPECT_EQ(seen[2].first, 1u);
    // The last delivery, that of the event raised from the test thread, ran neither on the test
    // thread nor on any thread but the handler's.
    EXPECT_NE(rec.thread, std::this_thread::get_id());
    EXPECT_EQ(rec.thread, handlerThread.load());

    // After revoke the watcher gets nothing more, so the count stays three.
    core_->service()->revoke(&rec);
    Script::instance().raise(event(2, "unseen"));
    ASSERT_TRUE(Script::instance().waitIdle());
    EXPECT_EQ(rec.seen().size(), 3u);
}

// revoke must not return while a delivery to that watcher is running: the watcher flags its entry,
// sleeps 50 ms and flags its exit, and the exit flag must be set when revoke returns.
TEST_F(Morvane, RevokeWaitsForTheDeliveryUnderWay) {
    struct Slow : protocol::login::IMorvaneWatcher {
        std::atomic<bool> inside{false};
        std::atomic<bool> done{false};
        void onLoginEvent(const MorvaneEvent*) override {
            inside = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            done = true;
        }
    } slow;
    core_->service()->watch(&slow);
    Script::instance().raise(event(1, ""));
    // Without this wait, a revoke that came before the delivery began would leave done false
    // though no delivery overlapped it.
    ASSERT_TRUE(orvtest::waitFor([&] { return slow.inside.load(); }));
    core_->service()->revoke(&slow);
    EXPECT_TRUE(slow.done) << "revoke returned while the watcher still ran";
}

TEST_F(Morvane, PropertiesTokensAndRelease) {
    Script::instance().setUid(42);
    Script::instance().setWanIp(0x0100007F);
    // Built with an explicit length so the embedded NUL stays; the check below shows the property
    // keeps all three bytes.
    Script::instance().setCookie(std::string("c\0k", 3));
    Script::instance().setAppToken("5060", "tok");
    void* p = nullptr;
    // getProperty hands back a pointer to a value of the property's own type: a uint32_t for the
    // uid and the address, a std::string for the cookie.
    core_->service()->getProperty(morvane::kPropertyUid, &p);
    EXPECT_EQ(*static_cast<std::uint32_t*>(p), 42u);
    core_->service()->getProperty(morvane::kPropertyWanIp, &p);
    EXPECT_EQ(*static_cast<std::uint32_t*>(p), 0x0100007Fu);
    core_->service()->getProperty(morvane::kPropertyCookie, &p);
    EXPECT_EQ(*static_cast<std::string*>(p), std::string("c\0k", 3));
    // p still points at the cookie from the call before, so this shows an unknown id sets it to
    // null rather than leaving it.
    core_->service()->getProperty(7, &p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(core_->service()->appToken("5060", 0), "tok");
    // A token is returned only for the id it was set under; any other id gives an empty string.
    EXPECT_EQ(core_->service()->appToken("other", 0), "");

    // The release waits for the handler under way; nothing runs after it.
    std::atomic<bool> started{false};
    // Three logout requests are queued behind a handler that sleeps 30 ms each; the core is
    // released once the first has started.
    std::atomic<int> finished{0};
    Script::instance().onRequest(morvane::kLogout, [&](const MorvaneRequest&) {
        started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ++finished;
    });
    MorvaneLogoutRequest out;
    for (int i = 0; i < 3; ++i) core_->service()->request(&out);
    ASSERT_TRUE(orvtest::waitFor([&] { return started.load(); }));
    // release must return only after the running handler ends, so at least one has finished, and
    // must drop those still queued.
    release_();
    const int after = finished.load();
    EXPECT_GE(after, 1);
    // 40 ms exceeds one handler's 30 ms, so a queued handler that still ran after the release
    // would have raised the count by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(finished.load(), after) << "the queued handlers were dropped with the core";
    EXPECT_FALSE(Script::instance().raise(event(1, ""))) << "no core";
    EXPECT_EQ(Script::instance().journal().coresReleased, 1);
    // Already released, so TearDown must not call release again.
    release_ = nullptr;
}

// The simulated account accepts only its own password: a wrong one gives one event and leaves the
// uid 0, the right one gives three more, sets the uid and makes the token available.
TEST_F(Morvane, TheSimulatedAccountServiceAcceptsOnlyItsAccount) {
    Recorder rec;
    core_->service()->watch(&rec);
    morvane::SimulatedAccount a;
    a.account = u"st";
    a.password = "pw";
    a.uid = 5;
    a.credit = "cr";
    a.token = "tok";
    morvane::simulateAccount(a);
    // A login is two requests, a start whose JSON carries user, password and context, then a login
    // request; waitIdle lets all answers arrive before counting.
    const auto login = [&](const std::string& password) {
        MorvaneStartLoginRequest start;
        start.json = R"({"op_cmd":"1","pwd_login":{"user":"st","password":")" + password +
                     R"(","context":"c1"}})";
        core_->service()->request(&start);
        MorvaneLoginRequest l;
        core_->service()->request(&l);
        ASSERT_TRUE(Script::instance().waitIdle());
    };
    login("wrong");
    auto seen = rec.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, 90010u);
    void* uid = nullptr;
    core_->service()->getProperty(morvane::kPropertyUid, &uid);
    EXPECT_EQ(*static_cast<std::uint32_t*>(uid), 0u) << "nobody logged in";

    login("pw");
    seen = rec.seen();
    // Four in all: one left from the refused attempt and three from this one.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].first, 90010u) << "the login answer";
    EXPECT_EQ(seen[2].first, 14004u) << "the account information";
    EXPECT_EQ(seen[3].first, 90001u) << "access-point status 5";
    core_->service()->getProperty(morvane::kPropertyUid, &uid);
    EXPECT_EQ(*static_cast<std::uint32_t*>(uid), 5u);
    EXPECT_EQ(core_->service()->appToken("5060", 0), "tok");

    // A query with op_cmd 8 is answered with a single event.
    MorvaneKxbRequest query;
    query.json = R"({"op_cmd":"8","query":{"appid":"a","context":"w"}})";
    core_->service()->request(&query);
    ASSERT_TRUE(Script::instance().waitIdle());
    ASSERT_EQ(rec.seen().size(), 5u);
    EXPECT_EQ(rec.seen()[4].first, 90010u);
    core_->service()->revoke(&rec);
}

}  // namespace

namespace {

using morvane::RemoteAccountService;

TEST(MorvaneRemote, OnlyLoopbackAddressesNameAnAccountService) {
    const struct {
        const char* text;
        bool ok;
        bool v6;
        std::uint16_t port;
    } rows[] = {
        {"127.0.0.1:4000", true, false, 4000}, {"localhost:1", true, false, 1},
        {"[::1]:65535", true, true, 65535},    {"::1:80", true, true, 80},
        {"10.0.0.1:4000", false, false, 0},    {"example.com:4000", false, false, 0},
        {"127.0.0.1:0", false, false, 0},      {"127.0.0.1:65536", false, false, 0},
        {"127.0.0.1:", false, false, 0},       {"127.0.0.1:4x", false, false, 0},
        {"127.0.0.1", false, false, 0},        {"", false, false, 0},
    };
    for (const auto& r : rows) {
        RemoteAccountService s;
        EXPECT_EQ(morvane::parseRemoteAccountService(r.text, s), r.ok) << r.text;
        // For refused rows the struct is not inspected, so these checks say nothing about what the
        // parser leaves in it.
        if (!r.ok) continue;
        EXPECT_EQ(s.v6, r.v6) << r.text;
        EXPECT_EQ(s.port, r.port) << r.text;
    }
}

// Text that is not a JSON object with the expected members gives false, while an object of the
// right shape whose members have wrong types still counts as an answer. The script is reset before
// and after, so this test neither sees nor leaves script state.
TEST(MorvaneRemote, AnswersThatAreNotAnswersChangeNothing) {
    Script::instance().reset();
    for (const char* bad : {"", "[]", "{}", R"({"events":{}})", "not json"})
        EXPECT_FALSE(morvane::applyAccountServiceAnswer(bad)) << bad;
    // Members of a wrong type read as 0 or empty.
    EXPECT_TRUE(morvane::applyAccountServiceAnswer(
        R"({"set":{"uid":"5","cookie":7},"events":[{"kind":"x"},3]})"));
    Script::instance().reset();
}

// A core in this process, its account service behind a loopback port: the
// core made after the setting names the service forwards the logins there.
TEST_F(Morvane, LoginsGoToTheAccountServiceTheSettingsName) {
    morvane::SimulatedAccount a;
    a.account = u"st";
    a.password = "pw-hash";
    a.uid = 77;
    a.credit = "cr";
    a.token = "tok";
    // The fake service answers for this one account.
    orvtest::FakeAccountService service(a);
    ASSERT_NE(service.port(), 0);
    // The first core is released and a second one taken after the settings are given, from the
    // module still loaded; TearDown releases the second.
    release_();
    // The settings name the fake service by host and port, with a 5000 ms timeout.
    orvtest::trustLoopbackCert("[morvane]\nAccountService=" + service.hostPort() +
                               "\nAccountServiceTimeoutMs=5000\n");
    auto get = reinterpret_cast<GetMorvaneFn>(dlsym(module_, kGetMorvaneEntry));
    core_ = get();
    Recorder rec;
    core_->service()->watch(&rec);
    const auto login = [&](const std::string& password) {
        MorvaneStartLoginRequest start;
        start.json = R"({"op_cmd":"1","pwd_login":{"user":"st","password":")" + password +
                     R"(","context":"c1"}})";
        core_->service()->request(&start);
        MorvaneLoginRequest l;
        core_->service()->request(&l);
        ASSERT_TRUE(Script::instance().waitIdle());
    };
    login("wrong");
    // The refused attempt yields the login answer only.
    ASSERT_EQ(rec.seen().size(), 1u) << "refused: the login answer only";
    login("pw-hash");
    const auto seen = rec.seen();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].first, 90010u);
    EXPECT_EQ(seen[2].first, 14004u);
    EXPECT_EQ(seen[3].first, 90001u);
    void* uid = nullptr;
    core_->service()->getProperty(morvane::kPropertyUid, &uid);
    EXPECT_EQ(*static_cast<std::uint32_t*>(uid), 77u);
    EXPECT_EQ(core_->service()->appToken("5060", 0), "tok");
    // Each attempt sends two requests to the core, yet the service records two requests in all,
    // one per attempt; only the first is checked for its command.
    const auto asked = service.requests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].command, "1");
    EXPECT_FALSE(asked[0].accepted);
    EXPECT_TRUE(asked[1].accepted);
    core_->service()->revoke(&rec);
    orvtest::trustLoopbackCert();
}

}  // namespace
