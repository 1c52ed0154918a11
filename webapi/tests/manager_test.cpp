// The service manager over the request function seam: login states and
// retries, the keep-alive, callback keys and the for-global signals.
#include <QMetaObject>
#include <QSignalSpy>
#include <algorithm>
#include <climits>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "wbcommon/counter_timer.h"
#include "webapi/tests/portavo_support.h"

namespace {

using portavotest::PortavoTest;

// 4294967303 is 2^32 + 7, so its low 32 bits are 7, the uid the tests log in with.
const char kLoginOk[] = R"({"sid":"sid-1","user":{"uid":4294967303,"name":"Li"}})";

// Fixture over PortavoTest that adds a login helper and a counter of recorded calls by kind.
class Manager : public PortavoTest {
protected:
    // Starts a login for uid 7 and lets its answer arrive.
    int loginAndSettle(pfEventCb cb = {}) {
        CUserInfo user;
        const int r = manager()->login(7, "ticket-1", user, std::move(cb));
        settle();
        return r;
    }
    static int kindCount(const std::vector<portavotest::Seam::Call>& calls, int kind) {
        int n = 0;
        for (const auto& c : calls) n += c.kind == kind;
        return n;
    }
};

TEST_F(Manager, LoginTransitions) {
    // The answer is set and the request held, so the manager can be inspected while the login is
    // in flight.
    seam.answer(7, {true, kLoginOk});
    seam.hold(true);
    CUserInfo user;
    EXPECT_EQ(manager()->login(7, "ticket-1", user, {}), 0);
    ASSERT_TRUE(seam.waitCalls(1));
    EXPECT_TRUE(manager()->getIsLogining(7));
    // login returns 0 when it starts a request, 1 while that uid is already logging in and 2 once
    // it is logged in. The 1 here sends no second request.
    EXPECT_EQ(manager()->login(7, "ticket-1", user, {}), 1);  // already logging in
    EXPECT_EQ(seam.count(), 1u);

    QSignalSpy global(manager(), &ApiServiceManager::signalLoginForGlobal);
    seam.hold(false);
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return global.count() == 1; }));
    EXPECT_TRUE(global.at(0).at(0).toBool());
    EXPECT_TRUE(manager()->getIsLogined(7));  // the record's low 32 bits
    EXPECT_EQ(manager()->getCurrentLoginUser(), 7u);
    EXPECT_EQ(ApiServiceConfig::getInstance()->getToken(), "sid-1");

    // Already logged in: the stored user is copied out and no request is sent, as the unchanged
    // count after settle shows.
    EXPECT_EQ(manager()->login(7, "ticket-1", user, {}), 2);
    EXPECT_EQ(user.name, "Li");
    settle();
    EXPECT_EQ(seam.count(), 1u);

    // Another uid: the old session is logged out first. The two requests run
    // on pool threads of their own, so the new login may reach the server
    // before the logout; the logout names the old session by its own token,
    // so the order does not matter to the server.
    seam.answer(7, {true, R"({"error":"bad ticket"})"});
    QSignalSpy failed(manager(), &ApiServiceManager::signalLoginForGlobal);
    // The refusal set above applies to this new login, so the switch to uid 8 fails after the old
    // session has been logged out.
    EXPECT_EQ(manager()->login(8, "ticket-2", user, {}), 0);
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return failed.count() == 1; }));
    ASSERT_TRUE(seam.waitCalls(3));
    const auto calls = seam.calls();
    ASSERT_EQ(calls.size(), 3u);
    // The first call is the earlier login, so the logout is searched for only among the two calls
    // after it, whose order is not fixed.
    const auto logoutAt =
        std::find_if(calls.begin() + 1, calls.end(), [](const auto& c) { return c.kind == 8; });
    ASSERT_NE(logoutAt, calls.end());
    EXPECT_EQ(logoutAt->method, "DELETE");
    EXPECT_EQ(logoutAt->headers.at("Authorization"), "Bearer sid-1");
    // Whichever of those two calls is not the logout is the new login.
    const auto& relogin = calls[logoutAt == calls.begin() + 1 ? 2 : 1];
    EXPECT_EQ(relogin.kind, 7);
    EXPECT_EQ(relogin.body, R"({"uid":8,"ticket":"ticket-2"})");
    // The new login carries no Authorization header, while the logout still names sid-1.
    EXPECT_EQ(relogin.headers.count("Authorization"), 0u);
    // A refused login leaves nobody logged in.
    EXPECT_FALSE(failed.at(0).at(0).toBool());
    // The signal's second argument is the text of the answer's error member.
    EXPECT_EQ(failed.at(0).at(1).value<std::string>(), "bad ticket");
    EXPECT_FALSE(manager()->getIsLogined());
    EXPECT_FALSE(manager()->getIsLogining());
    EXPECT_EQ(manager()->getCurrentLoginUser(), 0u);
}

// Two logins are started back to back. The answer for 7 is released first and must be ignored, and
// only 8's callback runs.
TEST_F(Manager, AnAnswerForASupersededLoginIsDropped) {
    // Login answers by the uid asked for, each held until the test lets it
    // go: 7 is refused, 8 succeeds; every other request has its canned
    // answer. Shared, as late deliveries may outlive a failed test's body.
    struct State {
        std::mutex m;
        std::condition_variable cv;
        std::set<int> released;
        int calls7 = 0;
        int calls8 = 0;
        bool ok8 = false;
        void release(int uid) {
            std::lock_guard<std::mutex> lk(m);
            released.insert(uid);
            cv.notify_all();
        }
    };
    // The state is held by shared_ptr and captured by the request function, so a call that arrives
    // after the test body has ended still finds it.
    const auto st = std::make_shared<State>();
    service()->setRequestFunction([st](std::string, std::string, const std::string& method,
                                       const std::string& path, const std::string& body,
                                       const ZelWebApi::HTTP_Header&, bool) {
        const int kind = orvtest::FakeWebApi::kindOf(method, path);
        if (kind != apiconst::API_LOGIN)
            return ZelWebApi::RES{true, "200 OK", orvtest::FakeWebApi::canned(kind), ""};
        // The uid is read from the request body, and any body without "uid":7 counts as 8.
        const int uid = body.find(R"("uid":7)") != std::string::npos ? 7 : 8;
        std::unique_lock<std::mutex> lk(st->m);
        st->cv.wait(lk, [&] { return st->released.count(uid) != 0; });
        return ZelWebApi::RES{true, "200 OK",
                              uid == 7 ? R"({"error":"bad ticket"})"
                                       : R"({"sid":"sid-8","user":{"uid":8,"name":"Wang"}})",
                              ""};
    });
    // Whatever happens below, nothing stays held.
    const std::unique_ptr<State, std::function<void(State*)>> letGo(st.get(), [](State* s) {
        // Runs when letGo goes out of scope. It releases both uids but does not free State, which
        // the shared_ptr owns.
        s->release(7);
        s->release(8);
    });
    CUserInfo user;
    EXPECT_EQ(manager()->login(7, "ticket-7", user,
                               [st](bool, const std::string&, void*) { ++st->calls7; }),
              0);
    EXPECT_EQ(manager()->login(8, "ticket-8", user,
                               [st](bool ok, const std::string&, void*) {
                                   st->ok8 = ok;
                                   ++st->calls8;
                               }),
              0);

    // 7's refusal arrives while 8 is being logged in: it changes nothing.
    st->release(7);
    // pendingTaskCount falling to 1 shows that 7's answer has been taken, and one more round of
    // events lets anything it queued run before the checks.
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return service()->pendingTaskCount() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(manager()->getIsLogining(8));
    EXPECT_EQ(st->calls7, 0);

    st->release(8);
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return st->calls8 == 1; }));
    EXPECT_TRUE(st->ok8);
    EXPECT_TRUE(manager()->getIsLogined(8));
    EXPECT_EQ(manager()->getMyUserinfo().name, "Wang");
    EXPECT_EQ(ApiServiceConfig::getInstance()->getToken(), "sid-8");
    settle();
    // Even after every queued event has run, the superseded login's callback was never called.
    EXPECT_EQ(st->calls7, 0);
}

TEST_F(Manager, UnreadableLoginAnswerLeavesNobodyLoggedIn) {
    // Each answer fails the login: the first two cannot be parsed and the third carries a non-zero
    // Errno. The message follows the strict error judge, so it is "5" only for the Errno answer.
    for (const char* answer : {"not json", "", R"({"Errno":5})"}) {
        seam.answer(7, {true, answer});
        bool ok = true;
        std::string msg = "unset";
        int calls = 0;
        loginAndSettle([&](bool o, const std::string& m, void*) {
            ok = o;
            msg = m;
            ++calls;
        });
        ASSERT_TRUE(orvtest::processEventsUntil([&] { return calls == 1; })) << answer;
        EXPECT_FALSE(ok) << answer;
        EXPECT_EQ(msg, std::string(answer) == R"({"Errno":5})" ? "5" : "") << answer;
        EXPECT_FALSE(manager()->getIsLogined()) << answer;
        EXPECT_FALSE(manager()->getIsLogining()) << answer;
    }
}

TEST_F(Manager, SixImmediateRetriesThenGiveUp) {
    // Every login request fails, so the manager retries. Seven calls are the first attempt plus
    // six retries, all with the same body.
    seam.fail(7);
    QSignalSpy global(manager(), &ApiServiceManager::signalLoginForGlobal);
    CUserInfo user;
    EXPECT_EQ(manager()->login(7, "ticket-1", user, {}), 0);
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return global.count() == 1; }));
    EXPECT_EQ(seam.count(), 7u);
    for (const auto& c : seam.calls()) EXPECT_EQ(c.body, R"({"uid":7,"ticket":"ticket-1"})");
    EXPECT_FALSE(global.at(0).at(0).toBool());
    // After giving up, the signal carries false, an empty text and an empty user record.
    EXPECT_EQ(global.at(0).at(1).value<std::string>(), "");
    EXPECT_EQ(global.at(0).at(2).value<CUserInfo>().uid, 0);
    EXPECT_FALSE(manager()->getIsLogining());
    // The retry counter is back at zero, and settling sends no further attempt.
    EXPECT_EQ(ApiServiceManager::loginRetryCount(), 0);
    settle();
    EXPECT_EQ(seam.count(), 7u);
}

// The keep-alive timer is active at 30000 ms from the start. Ticks here call onTimeOut directly,
// and only ticks made after the login has finished send a request.
TEST_F(Manager, KeepAliveEveryThirtySecondsOnlyWhileLoggedIn) {
    CounterTimer* timer = manager()->keepAliveTimer();
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 30000);

    auto tick = [&] { QMetaObject::invokeMethod(manager(), "onTimeOut", Qt::DirectConnection); };
    tick();  // state 0
    seam.answer(7, {true, kLoginOk});
    seam.hold(true);
    CUserInfo user;
    manager()->login(7, "t", user, {});
    ASSERT_TRUE(seam.waitCalls(1));
    // A tick while the login is still held sends nothing, and the count stays at the one login
    // call.
    tick();  // state 1
    QCoreApplication::processEvents();
    EXPECT_EQ(seam.count(), 1u);
    seam.hold(false);
    settle();
    ASSERT_TRUE(manager()->getIsLogined());

    manager()->startWhiteboard(true, "conv-1");
    tick();
    settle();
    manager()->startWhiteboard(false, "conv-1");
    tick();
    settle();
    const auto calls = seam.calls();
    ASSERT_EQ(calls.size(), 3u);
    // Three calls are recorded: the login and one keep-alive for each tick after it. The
    // whiteboard state is sent as a JSON string inside the JSON body, with convId only while the
    // whiteboard is started.
    EXPECT_EQ(calls[1].path, "/api/v2/session/keepalive");
    EXPECT_EQ(calls[1].body, R"({"whiteboard":"{\"convId\":\"conv-1\",\"state\":1}"})");
    EXPECT_EQ(calls[1].headers.at("Authorization"), "Bearer sid-1");
    EXPECT_EQ(calls[2].body, R"({"whiteboard":"{\"state\":0}"})");
    EXPECT_TRUE(manager()->getIsLogined());  // the answer changes nothing
}

// With the counter at INT_MAX - 1, the next key is INT_MAX and the one after that wraps to 1
// rather than 0. An empty callback gets 0.
TEST_F(Manager, CallbackKeysWrapAtIntMax) {
    ApiServiceManager::setCallbackKeyCounter(INT_MAX - 1);
    auto cb = [](bool, const std::string&, void*) {};
    EXPECT_EQ(manager()->registerCallback(cb), INT_MAX);
    EXPECT_EQ(manager()->registerCallback(cb), 1);
    EXPECT_EQ(manager()->registerCallback({}), 0);
    // Hand the two out again so that nothing stays in the table.
    emit manager()->signalGetUserByUid(true, "", CUserInfo(), INT_MAX);
    emit manager()->signalGetUserByUid(true, "", CUserInfo(), 1);
    // Zero pending after the two deliveries shows that the empty callback took no slot.
    EXPECT_EQ(manager()->pendingCallbackCount(), 0u);
}

TEST_F(Manager, KeyedCallbackOrForGlobalSignal) {
    QSignalSpy global(manager(), &ApiServiceManager::signalGetUserByUidForGlobal);
    int called = 0;
    QThread* thread = nullptr;
    std::string name;
    // The callback runs on the UI thread, and a request given a callback does not also raise the
    // for-global signal.
    manager()->getUserByUid(9, [&](bool ok, const std::string&, void* data) {
        ++called;
        thread = QThread::currentThread();
        if (ok) name = static_cast<CUserInfo*>(data)->name;
    });
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return called == 1; }));
    EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    EXPECT_EQ(name, "Teacher Wang");
    EXPECT_EQ(global.count(), 0);

    // Without a callback, the answer goes to the for-global signal instead.
    manager()->getUserByUid(9, {});
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return global.count() == 1; }));
    EXPECT_EQ(global.at(0).at(2).value<CUserInfo>().name, "Teacher Wang");

    // A key used once is gone: the second delivery goes to the for-global
    // signal.
    const int key = manager()->registerCallback([&](bool, const std::string&, void*) { ++called; });
    emit manager()->signalGetUserByUid(true, "", CUserInfo(), key);
    emit manager()->signalGetUserByUid(true, "", CUserInfo(), key);
    // called is 2: one from getUserByUid and one from the first emit. global is 2: the earlier
    // request without a callback and the second emit, whose key was already used.
    EXPECT_EQ(called, 2);
    EXPECT_EQ(global.count(), 2);
}

// Three requests are held inside the request function when closeAllTask(true) runs. The call
// empties the pending list at once, and the answers released after it reach no callback.
TEST_F(Manager, CloseAllTaskDropsLateAnswers) {
    seam.hold(true);
    int called = 0;
    for (int i = 0; i < 3; ++i)
        manager()->getUserByUid(9, [&](bool, const std::string&, void*) { ++called; });
    ASSERT_TRUE(seam.waitCalls(3));
    EXPECT_EQ(service()->pendingTaskCount(), 3u);
    manager()->closeAllTask(true);
    EXPECT_EQ(service()->pendingTaskCount(), 0u);
    seam.hold(false);
    // Waiting for the pool to go idle and then running one more round of events gives any late
    // delivery its chance before called is checked.
    ASSERT_TRUE(
        orvtest::processEventsUntil([&] { return service()->taskPool()->activeTaskCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(called, 0);
    manager()->closeAllTask(false);
}

}  // namespace
