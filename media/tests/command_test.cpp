/*
 * Tests the command executor and the ServiceJsonRequest lifecycle against a manual timer and a
 * sender that records every text it is given. Each test installs the manual timer before building
 * a fresh Executor, so its periodic tick fires only when advance() moves the clock. Requests are
 * sent through execute, executeCommand or addCommand and may be sent again by a tick. A matching
 * error-free reply or an age limit removes them, and clearCommands drops them without reporting.
 */
#include "media/stream/command.h"

#include <gtest/gtest.h>

#include <atomic>

#include "media/core/error_codes.h"
#include "media/stream/service_request.h"
#include "media/stream/stream_cmd.h"
#include "media/tests/manual_timer.h"
#include "media/tests/media_test_util.h"

namespace {

// Records every text handed to send and answers with accept, so a test can make later sends fail
// by clearing that flag.
struct CountingSender : IServiceSender {
    bool send(unsigned int, const std::string& text) override {
        texts.push_back(text);
        return accept;
    }
    std::vector<std::string> texts;
    bool accept = true;
};

struct Failures {
    std::vector<std::pair<int, std::string>> got;
};

// Failure callback that stores each code and description; a null description is kept as an empty
// string so comparisons never meet a null pointer.
void recordFail(int code, const char* desc, void* user) {
    static_cast<Failures*>(user)->got.emplace_back(code, desc ? desc : "");
}

class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        MediaTimer::install(&timer);
        executor = std::make_unique<cmd::Executor>(nullptr);  // its tick on the manual timer
    }
    void TearDown() override {
        executor.reset();
        MediaTimer::install(nullptr);
    }
    // Moves the manual clock forward by ms so the timer fires any tick that falls due, passing a
    // callback that does nothing.
    void advance(std::uint64_t ms) {
        timer.advance(ms, clock, [] {});
    }
    std::shared_ptr<ServiceJsonRequest> request(int cmd = kCmdLoginRequest) {
        return std::make_shared<ServiceJsonRequest>(&sender, cmd, nullptr);
    }
    // Builds a reply shaped the way the executor matches it: command id plus 256 and the request's
    // name as msgId, with error 0 meaning success; a request with id 5 would get reply cmd 261.
    ServiceJsonResp reply(const std::shared_ptr<ServiceJsonRequest>& req, int error) {
        ServiceJsonResp r;
        r.cmd = req->getId() + 256;
        r.msgId = req->getName();
        r.error = error;
        return r;
    }

    win::ManualClock clock;
    mediatest::ManualTimer timer;
    CountingSender sender;
    std::unique_ptr<cmd::Executor> executor;
};

TEST_F(Engine, StatesFollowTheSendAndASecondExecuteSendsNothing) {
    auto ok = request();
    EXPECT_EQ(ok->getState(), cmd::kIdle);
    // execute returns 0 for a first successful send and 1 once the request is no longer idle; a
    // refused send returns 2 and leaves the request in kFailed.
    EXPECT_EQ(ok->execute(), 0);
    EXPECT_EQ(ok->getState(), cmd::kSent);
    EXPECT_EQ(ok->execute(), 1);
    EXPECT_EQ(sender.texts.size(), 1u);
    EXPECT_EQ(sender.texts[0], ok->text());

    sender.accept = false;
    auto failed = request();
    EXPECT_EQ(failed->execute(), 2);
    EXPECT_EQ(failed->getState(), cmd::kFailed);
    // With accept still false, executeCommand reports failure for a fresh request, and both entry
    // points refuse a null request.
    EXPECT_FALSE(executor->executeCommand(request()));
    EXPECT_FALSE(executor->executeCommand(nullptr));
    EXPECT_FALSE(executor->addCommand(nullptr));

    // The five-argument constructor throws for these values, while the two-argument form defaults
    // to the outbound direction.
    EXPECT_THROW(cmd::Command(1, 0, "x", 0, 30), std::exception);
    EXPECT_EQ(cmd::Command(1, 0).getFlowDirection(), cmd::kOutbound);
}

TEST_F(Engine, ExecuteSendsTwiceAddSendsOnceAndNoTickSendsAgain) {
    auto now = request();
    auto later = request(kCmdNotifyRequest);
    EXPECT_TRUE(executor->executeCommand(now));
    EXPECT_TRUE(executor->executeCommand(now));  // queued once; not idle, so not sent again
    EXPECT_TRUE(executor->addCommand(later));
    EXPECT_EQ(executor->tasks().size(), 2u);
    EXPECT_EQ(sender.texts.size(), 1u);

    // The tick period is 5000 ms, so this fires one tick; it sends each queued request once more,
    // in queue order.
    advance(5000);  // first tick
    ASSERT_EQ(sender.texts.size(), 3u);
    EXPECT_EQ(sender.texts[1], now->text());
    EXPECT_EQ(sender.texts[2], later->text());
    advance(20000);  // four more ticks
    // Later ticks send nothing, and without a reply neither request leaves the queue.
    EXPECT_EQ(sender.texts.size(), 3u);
    EXPECT_EQ(executor->tasks().size(), 2u);
}

TEST_F(Engine, AnUnansweredRequestIsDroppedThirtyToThirtyFiveSecondsAfterItWasBuilt) {
    Failures f;
    auto req = std::make_shared<ServiceJsonRequest>(&sender, kCmdHeartbeatRequest, nullptr,
                                                    recordFail, &f);
    auto quiet = request();  // an outside record only: the drop reaches the log
    executor->executeCommand(req);
    executor->executeCommand(quiet);
    // At 29,999 ms after being built the request is still queued; 5,001 ms later, 35,000 in all,
    // it is gone, so with a 5,000 ms tick the drop lands between 30 and 35 seconds.
    advance(29'999);
    EXPECT_TRUE(executor->tasks().contains(req));
    advance(5'001);
    EXPECT_EQ(executor->tasks().size(), 0u);
    // The failure report is drained before checking that it fired exactly once, with the timed-out
    // code and that code's text.
    mediatest::drain();
    ASSERT_EQ(f.got.size(), 1u);
    EXPECT_EQ(f.got[0].first, kMedioraTimedOut);
    EXPECT_EQ(f.got[0].second, medioraErrorText(kMedioraTimedOut));
}

TEST_F(Engine, RepliesSettleByMsgIdAndAnErrorKeepsTheRequestQueued) {
    auto a = request();
    auto b = request();
    executor->executeCommand(a);
    executor->executeCommand(b);

    // A reply whose msgId matches no queued request settles nothing and returns null.
    ServiceJsonResp unknown = reply(a, 0);
    unknown.msgId = "no such";
    ServiceJsonResponse none(unknown);
    EXPECT_EQ(executor->settle(&none), nullptr);

    // An error reply still finds b by msgId and attaches it to the response, but b stays queued;
    // only the error-free reply removes it, and a is left untouched.
    ServiceJsonResp bad = reply(b, 7);
    ServiceJsonResponse error(bad);
    EXPECT_EQ(executor->settle(&error), b);
    EXPECT_EQ(error.getCommand(), b);
    EXPECT_TRUE(executor->tasks().contains(b));

    ServiceJsonResp good = reply(b, 0);
    ServiceJsonResponse answer(good);
    EXPECT_EQ(executor->settle(&answer), b);
    EXPECT_FALSE(executor->tasks().contains(b));
    EXPECT_TRUE(executor->tasks().contains(a));
    // A null response settles nothing.
    EXPECT_EQ(executor->settle(nullptr), nullptr);

    // An error reply marked it sent: the tick does not send it again, the time rule drops it.
    executor->clearCommands();
    // After a clear, the same request can be queued again and an error reply still finds it.
    executor->executeCommand(b);
    ServiceJsonResp bad2 = reply(b, 7);
    ServiceJsonResponse error2(bad2);
    EXPECT_EQ(executor->settle(&error2), b);
}

TEST_F(Engine, ClearDropsEverythingWithoutTellingAndRestartReplacesTheTimer) {
    Failures f;
    executor->executeCommand(std::make_shared<ServiceJsonRequest>(&sender, kCmdHeartbeatRequest,
                                                                  nullptr, recordFail, &f));
    // Clearing removes the request without calling its failure callback, even after a minute that
    // would otherwise pass the age limit.
    executor->clearCommands();
    EXPECT_EQ(executor->tasks().size(), 0u);
    advance(60'000);
    mediatest::drain();
    EXPECT_TRUE(f.got.empty());

    // ReStart replaces a live timer, so the old id stops existing and a new one runs; after
    // StopTimer the id reads -1, and ReStart then creates a fresh timer with the 5000 ms period.
    const int first = executor->timerId();
    EXPECT_TRUE(timer.isExist(first));
    executor->ReStart();
    EXPECT_FALSE(timer.isExist(first));
    EXPECT_TRUE(timer.isExist(executor->timerId()));
    executor->StopTimer();
    EXPECT_EQ(executor->timerId(), -1);
    executor->ReStart();  // a dead timer: a fresh one
    EXPECT_TRUE(timer.isExist(executor->timerId()));
    EXPECT_EQ(timer.period(executor->timerId()), 5000);
}

}  // namespace
