#include "platform/win/stackcapture.h"

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>

namespace win {
namespace {

struct Bounds {
    std::uintptr_t low = 0, high = 0;
};

// One capture at a time: the sampler fills the request, the handler on the
// target thread answers it.
enum State : int { kIdle, kPending, kRunning, kDone, kAbandoned };
constexpr int kStale = -1;
struct Request {
    std::atomic<int> state{kIdle};
    std::atomic<long> threadId{0};
    Bounds bounds;  // zero: report the stack pointer only
    int maxFrames = 0;
    std::uintptr_t frames[kMaxStackFrames] = {};
    int count = 0;
    std::uintptr_t sp = 0;
    sem_t done;
};

Request g_request;
std::mutex g_captureLock;  // one capture at a time; also guards g_bounds
std::map<std::uint32_t, Bounds>* g_bounds = nullptr;
int g_signal = 0;  // 0 until installed, -1 when the signal is taken

std::map<std::uint32_t, Bounds>& boundsMap() {
    if (!g_bounds) g_bounds = new std::map<std::uint32_t, Bounds>();  // never freed
    return *g_bounds;
}

long gettid() {
    return ::syscall(SYS_gettid);
}

__attribute__((no_sanitize_address, no_sanitize("thread"))) void onSignal(int, siginfo_t*,
                                                                          void* context) {
    const int savedErrno = errno;
    Request& r = g_request;
    int expected = kPending;
    if (r.threadId.load(std::memory_order_acquire) == gettid() &&
        r.state.compare_exchange_strong(expected, kRunning, std::memory_order_acq_rel)) {
        const auto* uc = static_cast<const ucontext_t*>(context);
        const auto ip = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
        const auto fp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RBP]);
        const auto sp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
        r.sp = sp;
        // Only the live part of the stack, from the stack pointer up, is
        // surely mapped; bounds that do not hold the stack pointer belong to
        // an earlier thread of the same id.
        const Bounds b = r.bounds;
        if (!b.high)
            r.count = 0;
        else if (sp < b.low || sp >= b.high)
            r.count = kStale;
        else
            r.count = walkFramePointers(ip, fp, sp, b.high, r.frames, r.maxFrames);
        r.state.store(kDone, std::memory_order_release);
        ::sem_post(&r.done);
    }
    errno = savedErrno;
}

// A real-time signal of our own; left alone when someone else handles it.
bool installHandler() {
    if (g_signal) return g_signal > 0;
    ::sem_init(&g_request.done, 0, 0);
    const int sig = SIGRTMIN + 6;
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 ||
        ((old.sa_flags & SA_SIGINFO) ? old.sa_sigaction != nullptr
                                     : old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN)) {
        g_signal = -1;
        return false;
    }
    struct sigaction sa {};
    sa.sa_sigaction = &onSignal;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    if (::sigaction(sig, &sa, nullptr) != 0) {
        g_signal = -1;
        return false;
    }
    g_signal = sig;
    return true;
}

// The mapping of /proc/self/maps that holds the address.
bool mappingOf(std::uintptr_t address, Bounds& out) {
    FILE* f = std::fopen("/proc/self/maps", "re");
    if (!f) return false;
    char line[512];
    bool found = false;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long lo = 0, hi = 0;
        char perms[8] = {};
        if (std::sscanf(line, "%llx-%llx %7s", &lo, &hi, perms) != 3) continue;
        if (address >= lo && address < hi && perms[0] == 'r') {
            out = {static_cast<std::uintptr_t>(lo), static_cast<std::uintptr_t>(hi)};
            found = true;
            break;
        }
    }
    std::fclose(f);
    return found;
}

// One round trip with the target; the request must be idle.
bool ask(std::uint32_t threadId, const Bounds& bounds, int maxFrames, int timeoutMs) {
    Request& r = g_request;
    while (::sem_trywait(&r.done) == 0) {
    }  // a late answer of an abandoned request
    r.bounds = bounds;
    r.maxFrames = maxFrames;
    r.count = 0;
    r.sp = 0;
    r.threadId.store(static_cast<long>(threadId), std::memory_order_release);
    r.state.store(kPending, std::memory_order_release);
    if (::syscall(SYS_tgkill, ::getpid(), static_cast<pid_t>(threadId), g_signal) != 0) {
        r.state.store(kIdle, std::memory_order_release);
        return false;
    }
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1'000'000;
    if (deadline.tv_nsec >= 1'000'000'000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000;
    }
    while (r.state.load(std::memory_order_acquire) != kDone) {
        if (::sem_clockwait(&r.done, CLOCK_MONOTONIC, &deadline) == 0 || errno == EINTR) continue;
        int expected = kPending;
        if (r.state.compare_exchange_strong(expected, kAbandoned, std::memory_order_acq_rel)) {
            r.state.store(kIdle, std::memory_order_release);
            return false;
        }
        // The handler is running: it finishes in a moment.
        while (r.state.load(std::memory_order_acquire) != kDone) ::sched_yield();
    }
    r.state.store(kIdle, std::memory_order_release);
    return true;
}

}  // namespace

// Runs inside the capture signal handler, so like the handler it stays out of
// the sanitizers: the handler's hand-over to the requester is by atomics that
// ThreadSanitizer does not see there.
__attribute__((no_sanitize_address, no_sanitize("thread"))) int walkFramePointers(
    std::uintptr_t ip, std::uintptr_t fp, std::uintptr_t low, std::uintptr_t high,
    std::uintptr_t* frames, int maxFrames) {
    if (maxFrames <= 0) return 0;
    int n = 0;
    frames[n++] = ip;
    constexpr std::uintptr_t word = sizeof(std::uintptr_t);
    while (n < maxFrames) {
        if (fp < low || high < 2 * word || fp > high - 2 * word) break;
        const std::uintptr_t next = *reinterpret_cast<const std::uintptr_t*>(fp);
        if (next % word != 0 || next <= fp) break;
        const std::uintptr_t ret = *reinterpret_cast<const std::uintptr_t*>(fp + word);
        if (ret == 0) break;
        frames[n++] = ret;
        fp = next;
    }
    return n;
}

void recordCurrentThreadStack() {
    pthread_attr_t attr;
    if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return;
    void* addr = nullptr;
    std::size_t size = 0;
    const bool ok = ::pthread_attr_getstack(&attr, &addr, &size) == 0;
    ::pthread_attr_destroy(&attr);
    if (!ok || !addr) return;
    const auto low = reinterpret_cast<std::uintptr_t>(addr);
    std::lock_guard<std::mutex> g(g_captureLock);
    boundsMap()[static_cast<std::uint32_t>(gettid())] = {low, low + size};
}

int captureThreadStack(std::uint32_t threadId, std::uintptr_t* frames, int maxFrames,
                       int timeoutMs) {
    if (!frames || maxFrames <= 0 || threadId == 0) return -1;
    if (maxFrames > kMaxStackFrames) maxFrames = kMaxStackFrames;
    // The handler runs on the target; capturing oneself would wait for oneself.
    if (static_cast<long>(threadId) == gettid()) return -1;
    std::lock_guard<std::mutex> g(g_captureLock);
    if (!installHandler()) return -1;
    auto& map = boundsMap();
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto it = map.find(threadId);
        if (it == map.end()) {
            // A thread that did not register itself (or whose bounds went
            // stale): learn where its stack lies from the mapping that holds
            // its stack pointer.
            if (!ask(threadId, {}, maxFrames, timeoutMs)) return -1;
            Bounds b;
            if (!mappingOf(g_request.sp, b)) return -1;
            it = map.insert_or_assign(threadId, b).first;
        }
        if (!ask(threadId, it->second, maxFrames, timeoutMs)) return -1;
        if (g_request.count == kStale) {
            map.erase(it);
            continue;
        }
        for (int i = 0; i < g_request.count; ++i) frames[i] = g_request.frames[i];
        return g_request.count;
    }
    return -1;
}

}  // namespace win
