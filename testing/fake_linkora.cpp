// The scripted liblinkora.so of fake_linkora.h.
#include "testing/fake_linkora.h"

#include <map>
#include <mutex>
#include <set>

// Default visibility keeps the three extern "C" entries at the end of this file exported, so that
// dlsym can find them by name.
#define FAKE_API __attribute__((visibility("default")))

namespace {

using protocol::service::ITransptWatcher;
using protocol::service::UserGroupIdType;
using Groups = std::vector<UserGroupIdType>;

// Fake is both the transport that getTranspt hands out and the scripting interface that
// orvtestFakeLinkora returns, so the library under test and the test act on one object. All state
// sits under m_, and no watcher is ever called while m_ is held.
class Fake final : public protocol::service::ITranspt, public orvtest::FakeLinkora {
public:
    // FakeLinkora
    void reset() override {
        // getThread_ is left as it is, so getTransptThread still reports the thread of the last
        // getTranspt call after a reset.
        std::lock_guard<std::mutex> lock(m_);
        calls_.clear();
        results_.clear();
        missing_ = false;
        ready_ = false;
        getCalls_ = 0;
        releaseCalls_ = 0;
    }
    void setTransportMissing(bool missing) override {
        std::lock_guard<std::mutex> lock(m_);
        missing_ = missing;
    }
    void setReady(bool ready) override {
        std::lock_guard<std::mutex> lock(m_);
        ready_ = ready;
    }
    void setResult(const std::string& op, int result) override {
        std::lock_guard<std::mutex> lock(m_);
        results_[op] = result;
    }
    void fireReady() override {
        // watchers() returns a copy taken under the lock, so a watcher may call watch or revoke
        // from inside its handler without deadlocking on m_ or disturbing this loop.
        for (ITransptWatcher* w : watchers()) w->onReady();
    }
    void fireStatus(std::uint16_t type, int status) override {
        for (ITransptWatcher* w : watchers()) w->onStatus(type, status);
    }
    void fireData(std::uint16_t svcType, const std::string& data) override {
        for (ITransptWatcher* w : watchers()) w->onData(svcType, data);
    }
    std::vector<orvtest::TransptCall> calls() override {
        std::lock_guard<std::mutex> lock(m_);
        return calls_;
    }
    int watcherCount() override {
        std::lock_guard<std::mutex> lock(m_);
        return static_cast<int>(watchers_.size());
    }
    int getTransptCalls() override {
        std::lock_guard<std::mutex> lock(m_);
        return getCalls_;
    }
    int releaseTransptCalls() override {
        std::lock_guard<std::mutex> lock(m_);
        return releaseCalls_;
    }
    // Before any getTranspt call this is a default-constructed id, which matches no running
    // thread.
    std::thread::id getTransptThread() override {
        std::lock_guard<std::mutex> lock(m_);
        return getThread_;
    }

    // The module's entries.
    protocol::service::ITranspt* get() {
        std::lock_guard<std::mutex> lock(m_);
        // The call is counted even when the answer is null, so getTransptCalls counts attempts
        // rather than successes.
        ++getCalls_;
        getThread_ = std::this_thread::get_id();
        return missing_ ? nullptr : this;
    }
    void release() {
        std::lock_guard<std::mutex> lock(m_);
        // Release only counts: watchers, calls and results stay, and the static object lives on
        // for the next getTranspt.
        ++releaseCalls_;
    }

    // ITranspt
    void login(std::uint32_t uid) override {
        // call() takes no uid, so login fills it into the record itself.
        orvtest::TransptCall c = call("login");
        c.uid = uid;
        record(c);
    }
    // logout's scripted result is recorded but has nowhere to go.
    void logout() override { record(call("logout")); }
    int openService(std::uint16_t t) override { return record(call("openService", t)); }
    int closeService(std::uint16_t t) override { return record(call("closeService", t)); }
    int send(std::uint16_t t, std::uint32_t sid, std::uint32_t subsid,
             const std::string& data) override {
        // Overloads are told apart by op name, with "send" for this one and "sendText" for the
        // next, and a test scripts them with setResult under those names.
        return record(call("send", t, data, sid, subsid));
    }
    int send(std::uint16_t t, const std::string& data) override {
        return record(call("sendText", t, data));
    }
    int send_with_sid(std::uint16_t t, const std::string& data) override {
        return record(call("send_with_sid", t, data));
    }
    int send_with_subsid(std::uint16_t t, const std::string& data) override {
        return record(call("send_with_subsid", t, data));
    }
    int joinGroup(std::uint16_t t, const Groups& groups) override {
        // The group calls carry their groups in the record's groups field and leave data empty.
        return record(call("joinGroup", t, {}, 0, 0, groups));
    }
    int leaveGroup(std::uint16_t t, const Groups& groups) override {
        return record(call("leaveGroup", t, {}, 0, 0, groups));
    }
    int sendUdp(std::uint16_t t, std::uint32_t sid, std::uint32_t subsid,
                const std::string& data) override {
        return record(call("sendUdp", t, data, sid, subsid));
    }
    int sendUdp(std::uint16_t t, const std::string& data) override {
        return record(call("sendUdpText", t, data));
    }
    void watch(ITransptWatcher* w) override {
        // ready_ is read under the lock, but onReady is called only after the lock is released and
        // after "watch" is recorded, so calls the watcher makes from onReady appear after "watch"
        // in calls().
        bool ready;
        {
            std::lock_guard<std::mutex> lock(m_);
            watchers_.insert(w);
            ready = ready_;
        }
        record(call("watch"));
        if (ready) w->onReady();
    }
    void revoke(ITransptWatcher* w) override {
        {
            std::lock_guard<std::mutex> lock(m_);
            watchers_.erase(w);
        }
        record(call("revoke"));
    }
    int subServiceType(std::uint16_t t) override { return record(call("subServiceType", t)); }
    int unsubServiceType(std::uint16_t t) override { return record(call("unsubServiceType", t)); }
    bool isServiceOpened(std::uint32_t t) override {
        // The service type is narrowed to 16 bits for the record, so 0x10005 is kept as 5. The
        // answer is true only when a nonzero result was scripted, and false by default.
        return record(call("isServiceOpened", static_cast<std::uint16_t>(t))) != 0;
    }
    int joinGroup2(std::uint16_t t, const Groups& groups) override {
        return record(call("joinGroup2", t, {}, 0, 0, groups));
    }
    int leaveGroup2(std::uint16_t t, const Groups& groups) override {
        return record(call("leaveGroup2", t, {}, 0, 0, groups));
    }
    int subServiceType(const UserGroupIdType& g, const std::set<std::uint32_t>&) override {
        // These group variants record op "…OfGroup" with svcType 0 and the one group. The set of
        // service types is not recorded.
        return record(call("subServiceTypeOfGroup", 0, {}, 0, 0, {g}));
    }
    int unsubServiceType(const UserGroupIdType& g, const std::set<std::uint32_t>&) override {
        return record(call("unsubServiceTypeOfGroup", 0, {}, 0, 0, {g}));
    }
    int sendSox(std::uint16_t t, std::uint32_t sid, std::uint32_t subsid,
                const std::string& data) override {
        return record(call("sendSox", t, data, sid, subsid));
    }
    int sendSox(std::uint16_t t, const std::string& data) override {
        return record(call("sendSoxText", t, data));
    }
    int sendSox_with_sid(std::uint16_t t, const std::string& data) override {
        return record(call("sendSox_with_sid", t, data));
    }
    int sendSox_with_subsid(std::uint16_t t, const std::string& data) override {
        return record(call("sendSox_with_subsid", t, data));
    }

private:
    // call() only builds the record and takes no lock. It stamps the calling thread so that a test
    // can check which thread made each operation.
    static orvtest::TransptCall call(const char* op, std::uint16_t t = 0, std::string data = {},
                                     std::uint32_t sid = 0, std::uint32_t subsid = 0,
                                     Groups groups = {}) {
        orvtest::TransptCall c;
        c.op = op;
        c.svcType = t;
        c.data = std::move(data);
        c.sid = sid;
        c.subsid = subsid;
        c.groups = std::move(groups);
        c.thread = std::this_thread::get_id();
        return c;
    }
    // Appends the record and answers the result scripted for its op, or 0. setResult assigns into
    // the map, so the last value set for an op wins.
    int record(const orvtest::TransptCall& c) {
        std::lock_guard<std::mutex> lock(m_);
        calls_.push_back(c);
        const auto it = results_.find(c.op);
        return it == results_.end() ? 0 : it->second;
    }
    std::set<ITransptWatcher*> watchers() {
        std::lock_guard<std::mutex> lock(m_);
        return watchers_;
    }

    std::mutex m_;
    std::vector<orvtest::TransptCall> calls_;
    std::map<std::string, int> results_;
    std::set<ITransptWatcher*> watchers_;
    bool missing_ = false;
    bool ready_ = false;
    int getCalls_ = 0;
    int releaseCalls_ = 0;
    std::thread::id getThread_;
};

// A function-local static is built on the first use of any entry and lasts as long as the library
// stays loaded.
Fake& fake() {
    static Fake f;
    return f;
}

}  // namespace

extern "C" FAKE_API orvtest::FakeLinkora* orvtestFakeLinkora() {
    return &fake();
}

// Forwards to get(), which answers null while setTransportMissing(true) is in force.
extern "C" FAKE_API protocol::service::ITranspt* getTranspt() {
    return fake().get();
}

extern "C" FAKE_API void releaseTranspt() {
    fake().release();
}
