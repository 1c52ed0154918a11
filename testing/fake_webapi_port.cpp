/*
 * Fakes the upload plug-in's web API port. Each call journals its arguments under m_, picks its
 * scripted or default answer at call time, and queues the callback as a job. The fake's single
 * thread runs the jobs in order without holding the lock. waitIdle() lets a test wait until the
 * queue is empty and no job is running.
 */
#include "testing/fake_webapi_port.h"

namespace orvtest {

// thread_ is the last member, so every other member is built before run() starts.
FakeWebApiPort::FakeWebApiPort() : thread_([this] { run(); }) {}

// run() returns only once the queue is empty, so callbacks already queued still run before the
// join.
FakeWebApiPort::~FakeWebApiPort() {
    {
        std::lock_guard<std::mutex> g(m_);
        stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void FakeWebApiPort::queueAuth(bool ok, const std::string& msg,
                               const apiconst::ALiYunAuthorizatio& auth) {
    std::lock_guard<std::mutex> g(m_);
    auths_.push_back({ok, msg, auth});
}

void FakeWebApiPort::queueNames(bool ok, const std::string& msg,
                                const std::vector<std::string>& names) {
    std::lock_guard<std::mutex> g(m_);
    names_.push_back({ok, msg, names});
}

void FakeWebApiPort::setFeedbackResult(bool ok, const std::string& msg) {
    std::lock_guard<std::mutex> g(m_);
    feedbackOk_ = ok;
    feedbackMsg_ = msg;
}

void FakeWebApiPort::post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> g(m_);
        callers_.push_back(std::this_thread::get_id());
        jobs_.push_back(std::move(job));
    }
    cv_.notify_all();
}

void FakeWebApiPort::run() {
    std::unique_lock<std::mutex> lk(m_);
    for (;;) {
        // A job runs without the lock held, so a callback may call back into the fake.
        cv_.wait(lk, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        lk.unlock();
        job();
        lk.lock();
        busy_ = false;
        cv_.notify_all();
    }
}

// run() notifies after every job, so the predicate is rechecked each time a job finishes.
bool FakeWebApiPort::waitIdle(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lk(m_);
    return cv_.wait_for(lk, limit, [this] { return jobs_.empty() && !busy_; });
}

std::size_t FakeWebApiPort::authRequests() const {
    std::lock_guard<std::mutex> g(m_);
    return authRequests_;
}

std::vector<std::pair<std::uint32_t, std::string>> FakeWebApiPort::nameRequests() const {
    std::lock_guard<std::mutex> g(m_);
    return nameRequests_;
}

std::vector<WebApiDataReporter> FakeWebApiPort::feedbacks() const {
    std::lock_guard<std::mutex> g(m_);
    return feedbacks_;
}

std::vector<WebApiUserActStatics> FakeWebApiPort::userActs() const {
    std::lock_guard<std::mutex> g(m_);
    return userActs_;
}

std::vector<std::thread::id> FakeWebApiPort::callerThreads() const {
    std::lock_guard<std::mutex> g(m_);
    return callers_;
}

void FakeWebApiPort::getUpLoadALiYunAuthorization(AuthCallback callback) {
    // Without a scripted answer, the call fails with this message. The lambda copies a, so the
    // pointer handed to the callback stays valid for the whole call, and it is null when ok is
    // false.
    AuthAnswer a{false, "no answer scripted", {}};
    {
        std::lock_guard<std::mutex> g(m_);
        ++authRequests_;
        if (!auths_.empty()) {
            a = std::move(auths_.front());
            auths_.pop_front();
        }
    }
    post([a, callback] {
        if (callback) callback(a.ok, a.msg, a.ok ? &a.auth : nullptr);
    });
}

void FakeWebApiPort::getUpLoadALiYunFileName(std::uint32_t count, const std::string& extension,
                                             NamesCallback callback) {
    NamesAnswer a;
    {
        std::lock_guard<std::mutex> g(m_);
        nameRequests_.emplace_back(count, extension);
        if (!names_.empty()) {
            a = std::move(names_.front());
            names_.pop_front();
        } else {
            // For example, count 2 with "png" gives "n0.png" and "n1.png" with ok true; a scripted
            // answer ignores count.
            for (std::uint32_t k = 0; k < count; ++k)
                a.names.push_back("n" + std::to_string(k) + "." + extension);
        }
    }
    post([a, callback] {
        if (callback) callback(a.ok, a.msg, a.ok ? &a.names : nullptr);
    });
}

void FakeWebApiPort::reportFeedback(const WebApiDataReporter& report, ResultCallback callback) {
    bool ok;
    std::string msg;
    {
        std::lock_guard<std::mutex> g(m_);
        feedbacks_.push_back(report);
        // The result is read at call time, so a later setFeedbackResult() does not change answers
        // already queued.
        ok = feedbackOk_;
        msg = feedbackMsg_;
    }
    post([ok, msg, callback] {
        if (callback) callback(ok, msg);
    });
}

// Journals the call and its thread without queuing any job, since there is no callback.
void FakeWebApiPort::reportUserAct(const WebApiUserActStatics& act) {
    {
        std::lock_guard<std::mutex> g(m_);
        userActs_.push_back(act);
        callers_.push_back(std::this_thread::get_id());
    }
}

}  // namespace orvtest
