#pragma once
// A scripted linkora for the login library's tests: a liblinkora.so of its
// own (build/fakes/linkora/) whose getTranspt hands out a transport that
// records every call and answers what the test scripts. A test places it in
// a scratch application root, so the library loads it by full path like the
// real one, and opens the same file itself to script it:
//
//   void* h = dlopen((root + "liblinkora.so").c_str(), RTLD_NOW);
//   auto* fake = reinterpret_cast<orvtest::FakeLinkoraFn>(dlsym(h, orvtest::kFakeLinkoraEntry))();
//
// Its state lives as long as the library stays loaded (the test's own handle
// keeps it). Watchers are told on the thread that calls fire*; every
// operation may be called from any thread.
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "service/transport/itranspt.h"

namespace orvtest {

struct TransptCall {
    std::string op;  // the operation's name: "login", "send", "joinGroup", ...
    std::uint16_t svcType = 0;
    std::uint32_t uid = 0;
    std::uint32_t sid = 0;
    std::uint32_t subsid = 0;
    std::string data;
    std::vector<protocol::service::UserGroupIdType> groups;
    std::thread::id thread;
};

class FakeLinkora {
public:
    // Forgets calls, results and switches (not the watchers).
    virtual void reset() = 0;
    // getTranspt answers null while set.
    virtual void setTransportMissing(bool missing) = 0;
    // While set, watch() reports ready to the new watcher at once.
    virtual void setReady(bool ready) = 0;
    // The answer of an operation by name (0 unless set).
    virtual void setResult(const std::string& op, int result) = 0;

    // Every watcher, in ascending pointer order, on the calling thread.
    virtual void fireReady() = 0;
    virtual void fireStatus(std::uint16_t type, int status) = 0;
    virtual void fireData(std::uint16_t svcType, const std::string& data) = 0;

    virtual std::vector<TransptCall> calls() = 0;
    virtual int watcherCount() = 0;
    virtual int getTransptCalls() = 0;
    virtual int releaseTransptCalls() = 0;
    virtual std::thread::id getTransptThread() = 0;

protected:
    ~FakeLinkora() = default;
};

using FakeLinkoraFn = FakeLinkora* (*)();
inline constexpr const char* kFakeLinkoraEntry = "orvtestFakeLinkora";

// The module without entries (build/fakes/liborvtest_bare_module.so), in
// place of a library whose entry is missing. It counts the release entries
// the library might call on it: NerritStop, releaseMorvane, releaseTranspt.
struct BareModuleCalls {
    int nerritStop = 0;
    int releaseMorvane = 0;
    int releaseTranspt = 0;
    friend bool operator==(const BareModuleCalls&, const BareModuleCalls&) = default;
};
using BareModuleCallsFn = BareModuleCalls* (*)();
inline constexpr const char* kBareModuleEntry = "orvtestBareModuleCalls";

}  // namespace orvtest
