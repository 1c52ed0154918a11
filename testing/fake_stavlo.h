#pragma once
// A reporting component for tests: an IStavlo that records every call with
// its arguments and the calling thread, registered in the host's component
// manager under "com.zq.stavlo" for its lifetime (unless told to stay
// unregistered). It answers QueryInterface for "IStavlo_UUID",
// "IQVQComponent_UUID" and "IUnk_UUID" and counts the references taken.
//
//   orvtest::FakeStavlo stavlo;
//   ... code that reports ...
//   EXPECT_EQ(stavlo.calls("setLoginUser").size(), 1u);
//   EXPECT_EQ(stavlo.references(), 0);    // every lookup released again
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "wbcommon/istavlo.h"

namespace orvtest {

class FakeStavlo : public IStavlo {
public:
    enum class Registration { registered, unregistered };
    struct Call {
        std::string op;
        std::vector<std::string> args;  // the arguments as texts, fields in order
        std::thread::id thread;
    };

    explicit FakeStavlo(Registration r = Registration::registered);
    ~FakeStavlo();
    FakeStavlo(const FakeStavlo&) = delete;
    FakeStavlo& operator=(const FakeStavlo&) = delete;

    std::vector<Call> calls(const std::string& op = {}) const;
    // References held by others now: taken by the manager's lookups and
    // QueryInterface, minus those released.
    int references() const { return refs_.load(); }
    int lookups() const { return lookups_.load(); }

    // IUnk
    void AddRef() override { ++refs_; }
    void Release() override { --refs_; }
    bool QueryInterface(const char* const& iid, void** out) override;
    IWeakRef* getWeakRef() override { return nullptr; }
    // IQVQComponent: there is no QObject behind the fake.
    bool connect(const char*, QObject*, const char*, int) override { return false; }
    bool disconnect(const char*, QObject*, const char*) override { return false; }
    bool invokeMethod(const char*, void**, void*) override { return false; }
    // IStavlo
    void init() override;
    void setLoginUser(std::string user) override;
    bool OnStartUp() override;
    std::string ZelRpt_SyncLog(QobUpLogReq req) override;
    bool ZelRpt_UpLog(QobUpLogReq req) override;
    void OnElkMsg(QobElkMsg msg) override;
    int CheckScene(const char* scene, int, int, void*) override;
    void setClientTexts(QobClientTexts texts) override;
    void LoginResultStat(QobLoginResult result) override;
    void reportClickStat(QobClickStat stat) override;

private:
    void record(std::string op, std::vector<std::string> args);

    bool registered_;
    std::atomic<int> refs_{0};
    std::atomic<int> lookups_{0};
    mutable std::mutex m_;
    std::vector<Call> calls_;
};

}  // namespace orvtest
