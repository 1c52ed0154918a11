#include "base/perflog/sampling/samplers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "base/log/zellog.h"
#include "base/perflog/perfdata.h"
#include "base/perflog/sampling/cpusampling.h"
#include "base/perflog/sampling/stacksampling.h"
#include "base/perflog/sampling/threadresponsetime.h"
#include "base/perflog/sampling/wmisampling.h"
#include "platform/win/stackcapture.h"

namespace Perf {

namespace {

std::once_flag g_startOnce;
std::atomic<bool> g_started{false};

// Copy-on-write: readers on every intercepted wait take no lock. Old copies
// are kept, as registrations are few and a reader may still hold one.
std::mutex g_waitLock;
std::atomic<const std::vector<std::uint32_t>*> g_waitThreads{nullptr};

void fastThread() {
    CStackSampling& stacks = CStackSampling::instance();
    CCpuSampling& cpu = CCpuSampling::instance();
    for (;;) {
        stacks.sampleStacks();
        cpu.sampleTimes();
        cpu.sampleMemory();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}

void wmiThread() {
    CWmiSampling& wmi = CWmiSampling::access();
    for (;;) {
        wmi.refreshAndSample();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
}

}  // namespace

void StartSamplerThreads() {
    std::call_once(g_startOnce, [] {
        // Priority stays at the default: raising it needs a privilege the
        // process normally lacks.
        try {
            std::thread(wmiThread).detach();
            std::thread(fastThread).detach();
            g_started = true;
        } catch (const std::system_error& e) {
            ZELLOG("Perf", 1) << "sampler threads not started: " << e.what();
        }
    });
}

bool SamplerThreadsStarted() {
    return g_started.load();
}

bool IsWaitThread(std::uint32_t threadId) {
    const auto* set = g_waitThreads.load(std::memory_order_acquire);
    return set && std::binary_search(set->begin(), set->end(), threadId);
}

void SetThreadSampling(unsigned long threadId, int flags) {
    const auto tid = static_cast<std::uint32_t>(threadId);
    if (flags & 1) {
        if (tid == CurrentThreadId()) win::recordCurrentThreadStack();
        CStackSampling::instance().addThread(tid);
    }
    if (flags & 2) CThreadResponseTime::instance().addThread(tid);
    if (flags & 4) CCpuSampling::instance().addThread(tid);
    std::lock_guard<std::mutex> g(g_waitLock);
    const auto* old = g_waitThreads.load(std::memory_order_relaxed);
    if (old && std::binary_search(old->begin(), old->end(), tid)) return;
    auto* next = old ? new std::vector<std::uint32_t>(*old) : new std::vector<std::uint32_t>();
    next->insert(std::upper_bound(next->begin(), next->end(), tid), tid);
    g_waitThreads.store(next, std::memory_order_release);
    // A reader may still hold the old copy: it is kept, never freed.
    static auto* kept = new std::vector<const std::vector<std::uint32_t>*>();
    if (old) kept->push_back(old);
}

}  // namespace Perf
