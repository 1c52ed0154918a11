#pragma once
// A fake web API port for the plug-ins' tests: every call is journalled with
// the calling thread, and answered later, once, from the fake's own thread
// (as the web API library answers from its request threads), with what the
// test scripted.
//
//   orvtest::FakeWebApiPort port;
//   setWebApiPort(&port);
//   port.queueAuth(true, "", auth);            // next credential answer
//   ... code under test asks for credentials ...
//   ASSERT_TRUE(port.waitIdle());
//
// Unscripted credential requests get (false, "no answer scripted"); name
// requests get `count` names "n<k>.<extension>"; feedback posts get ok. All
// members are safe from any thread.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugins/upload/webport/iwebapiport.h"

namespace orvtest {

class FakeWebApiPort : public IWebApiPort {
public:
    struct AuthAnswer {
        bool ok = true;
        std::string msg;
        apiconst::ALiYunAuthorizatio auth;
    };
    struct NamesAnswer {
        bool ok = true;
        std::string msg;
        std::vector<std::string> names;
    };

    FakeWebApiPort();
    ~FakeWebApiPort() override;
    FakeWebApiPort(const FakeWebApiPort&) = delete;
    FakeWebApiPort& operator=(const FakeWebApiPort&) = delete;

    // Answers of the next calls, in order.
    void queueAuth(bool ok, const std::string& msg, const apiconst::ALiYunAuthorizatio& auth = {});
    void queueNames(bool ok, const std::string& msg, const std::vector<std::string>& names);
    void setFeedbackResult(bool ok, const std::string& msg);

    // True once every call so far was answered, within `limit`.
    bool waitIdle(std::chrono::milliseconds limit = std::chrono::seconds(10));

    std::size_t authRequests() const;
    std::vector<std::pair<std::uint32_t, std::string>> nameRequests() const;
    std::vector<WebApiDataReporter> feedbacks() const;
    std::vector<WebApiUserActStatics> userActs() const;
    // Threads the calls came from, and the fake's own (the answering thread).
    std::vector<std::thread::id> callerThreads() const;
    std::thread::id answerThread() const { return thread_.get_id(); }

    void getUpLoadALiYunAuthorization(AuthCallback callback) override;
    void getUpLoadALiYunFileName(std::uint32_t count, const std::string& extension,
                                 NamesCallback callback) override;
    void reportFeedback(const WebApiDataReporter& report, ResultCallback callback) override;
    void reportUserAct(const WebApiUserActStatics& act) override;

private:
    void post(std::function<void()> job);
    void run();

    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<AuthAnswer> auths_;
    std::deque<NamesAnswer> names_;
    bool feedbackOk_ = true;
    std::string feedbackMsg_;
    std::size_t authRequests_ = 0;
    std::vector<std::pair<std::uint32_t, std::string>> nameRequests_;
    std::vector<WebApiDataReporter> feedbacks_;
    std::vector<WebApiUserActStatics> userActs_;
    std::vector<std::thread::id> callers_;
    std::deque<std::function<void()>> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace orvtest
