#pragma once
// Shared pieces of portavo's tests: a request function in place of the web
// client that answers from the canned files by route and records what it
// was asked, and a fixture that puts it in and the library's singletons in
// a known state.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/fake_webapi.h"
#include "testing/qt_app.h"
#include "webapi/apiservice/apiservice.h"
#include "webapi/apiservice/apiserviceConfig.h"
#include "webapi/apiservice/apiserviceManager.h"

namespace portavotest {

class Seam {
public:
    struct Call {
        std::string scheme, host, method, path, body;
        ZelWebApi::HTTP_Header headers;
        std::thread::id thread;
        int kind = 0;
    };
    struct Answer {
        bool ok = true;
        std::string body;
    };

    HttpRequestFunction fn() {
        return [this](std::string scheme, std::string host, const std::string& method,
                      const std::string& path, const std::string& body,
                      const ZelWebApi::HTTP_Header& headers, bool) {
            const int kind = orvtest::FakeWebApi::kindOf(method, path);
            std::unique_lock<std::mutex> lk(m_);
            calls_.push_back(
                {scheme, host, method, path, body, headers, std::this_thread::get_id(), kind});
            cv_.notify_all();
            cv_.wait(lk, [&] { return !hold_; });
            Answer a;
            auto it = answers_.find(kind);
            if (it != answers_.end()) {
                a = it->second;
            } else {
                a.body = orvtest::FakeWebApi::canned(kind);
            }
            if (!a.ok) return ZelWebApi::RES{false, "", "zelweb connect fail", "refused"};
            return ZelWebApi::RES{true, "200 OK", a.body, ""};
        };
    }
    void answer(int kind, Answer a) {
        std::lock_guard<std::mutex> lk(m_);
        answers_[kind] = std::move(a);
    }
    void fail(int kind) { answer(kind, {false, ""}); }
    void hold(bool on) {
        std::lock_guard<std::mutex> lk(m_);
        hold_ = on;
        cv_.notify_all();
    }
    void clear() {
        std::lock_guard<std::mutex> lk(m_);
        calls_.clear();
    }
    std::vector<Call> calls() {
        std::lock_guard<std::mutex> lk(m_);
        return calls_;
    }
    std::size_t count() {
        std::lock_guard<std::mutex> lk(m_);
        return calls_.size();
    }
    // Runs the test thread's events until n calls were made.
    bool waitCalls(std::size_t n) {
        return orvtest::processEventsUntil([&] { return count() >= n; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Call> calls_;
    std::map<int, Answer> answers_;
    bool hold_ = false;
};

// Puts a fresh Seam in place of the web client and the library in a known
// state: nobody logged in, no closing in effect, the base URL a test host.
class PortavoTest : public ::testing::Test {
protected:
    void SetUp() override {
        orvtest::qtApp();
        service()->setRequestFunction(seam.fn());
        service()->closeAllTask(false);
        ApiServiceConfig::getInstance()->setBaseUrl("https://api.test");
        manager()->quit();
        settle();
        seam.clear();
    }
    void TearDown() override {
        seam.hold(false);
        manager()->quit();
        settle();
        service()->setRequestFunction({});
    }
    // Lets every filed task finish and every queued delivery run.
    void settle() {
        orvtest::processEventsUntil([&] {
            HttpTaskPool* p = service()->taskPool();
            return service()->pendingTaskCount() == 0 && (!p || p->activeTaskCount() == 0);
        });
        QCoreApplication::processEvents();
    }
    static ApiServiceManager* manager() { return ApiServiceManager::getInstance(); }
    static Portavo::https::ApiService* service() {
        return Portavo::https::ApiService::getInstance();
    }

    Seam seam;
};

}  // namespace portavotest
