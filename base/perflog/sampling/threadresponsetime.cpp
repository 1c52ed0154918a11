/*
 * Times window-message dispatches per thread and reports the ones that ran too long. The first
 * call to instance() creates the one object and installs DispatchHook, which calls beforeDispatch
 * before each dispatch and afterDispatch after it. beforeDispatch pushes the start time onto a
 * thread-local stack. afterDispatch pops it and, for the innermost dispatch only, checks the
 * duration, the config switch and the registered-thread set. A report writes begin and end stubs,
 * a log line and a live packet. threads_ is shared across threads under lock_, while the stack and
 * slot are per thread.
 */
#include "base/perflog/sampling/threadresponsetime.h"

#include <vector>

#include "base/log/zellog.h"
#include "base/perflog/le_bytes.h"
#include "base/perflog/perfconfig.h"
#include "base/perflog/perfdata.h"
#include "base/perflog/perfrecord.h"
#include "base/perflog/perfwnd.h"
#include "platform/win/clock.h"
#include "platform/win/metrics.h"

namespace Perf {

namespace {

// Per thread: the dispatches under way, innermost last, and the slot that
// an inner dispatch sets when it returns.
struct Started {
    std::uint64_t counter;
    std::uint32_t tick;
};
thread_local std::vector<Started> t_started;
// beforeDispatch resets this to 0 and afterDispatch sets it to 1. An outer dispatch that saw a
// nested one return therefore finds 1 and is not measured.
thread_local int t_slot = 0;

}  // namespace

CThreadResponseTime::CThreadResponseTime(CPerfConfig& config, CPerfLogData& data,
                                         CPerfStrTable& strings, LiveSink live)
    : config_(config), data_(data), live_(live), kaId_(strings.add("Ka")) {}

CThreadResponseTime& CThreadResponseTime::instance() {
    static CThreadResponseTime* s = [] {
        auto* t = new CThreadResponseTime(CPerfConfig::instance(), CPerfLogData::instance(),
                                          CPerfStrTable::instance());
        // This runs once, inside the static's initializer, so the hook is installed a single time
        // with this object as its self argument.
        win::setDispatchHook(&CThreadResponseTime::DispatchHook, t);
        return t;
    }();
    return *s;
}

void CThreadResponseTime::addThread(std::uint32_t threadId) {
    std::lock_guard<std::mutex> g(lock_);
    threads_.insert(threadId);
}

bool CThreadResponseTime::hasThread(std::uint32_t threadId) const {
    std::lock_guard<std::mutex> g(lock_);
    return threads_.count(threadId) != 0;
}

void CThreadResponseTime::DispatchHook(const win::Msg& msg, bool after, void* self) {
    auto* t = static_cast<CThreadResponseTime*>(self);
    if (after)
        t->afterDispatch(&msg);
    else
        t->beforeDispatch();
}

void CThreadResponseTime::beforeDispatch() {
    t_slot = 0;
    t_started.push_back({win::nanoCounter(), win::tickCount()});
}

void CThreadResponseTime::afterDispatch(const win::Msg* msg) {
    if (t_started.empty()) return;  // the hook was installed during this dispatch
    const Started start = t_started.back();
    t_started.pop_back();
    const bool innermost = t_slot == 0;
    t_slot = 1;
    if (!innermost || !msg || msg->message == WM_NCLBUTTONDOWN) return;
    const std::uint32_t endTick = win::tickCount();
    // Unsigned subtraction stays right across a tick wrap: a start of 0xFFFFFF00 and an end of
    // 0x00000100 give 0x200, which is 512 ms.
    const std::uint32_t elapsed = endTick - start.tick;
    // A dispatch of exactly 1000 ms is not reported. The cheap checks come before hasThread, so
    // the lock is only taken for long dispatches.
    if (elapsed <= kLongDispatchMs || !config_.longDispatchReport.load(std::memory_order_relaxed))
        return;
    const std::uint32_t tid = CurrentThreadId();
    if (!hasThread(tid)) return;
    const std::uint64_t endCounter = win::nanoCounter();

    win::CpuTimes times;
    win::processTimes(times);
    StubTag begin;
    begin.type = E_LOG_BEGIN;
    begin.nameId = kaId_;
    begin.tick = start.tick;
    begin.counter = start.counter;
    begin.userTime = static_cast<std::uint32_t>(times.user);
    begin.kernelTime = static_cast<std::uint32_t>(times.kernel);
    begin.threadId = tid;
    // The end stub is a copy of the begin stub, so both carry the same process CPU times, read
    // once after the dispatch and truncated to 32 bits.
    StubTag end = begin;
    end.type = E_LOG_END;
    end.tick = endTick;
    end.counter = endCounter;
    data_.appendStub(begin);
    data_.appendStub(end);

    CZelLogStream log("Perf", 1, "perflog\\sampling\\threadresponsetime", 60,
                      "Perf::CThreadResponseTime::Tramp_DispatchMessage");
    log << "'Ka!' Time : ";
    log.appendNumber("%u", elapsed);
    log << "ms, HWND : ";
    // 32-bit field in the design: the low 32 bits of the target's handle.
    log.appendNumber("0x%08X", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(msg->hwnd)));
    log << ", message : ";
    log.appendNumber("%u", msg->message);
    log << ", wParam : ";
    log.appendNumber("%u", static_cast<unsigned>(msg->wParam));
    log << ", lParam : ";
    log.appendNumber("%d", static_cast<int>(msg->lParam));

    // The packet layout is little-endian: thread id at 0, thread name text in up to 512 bytes from
    // 4, start counter at 520 and end counter at 528, 536 bytes in all.
    unsigned char packet[536] = {};
    le::put32(packet, tid);
    GetThreadNameText(tid, reinterpret_cast<char*>(packet + 4), 512);
    le::put64(packet + 520, start.counter);
    le::put64(packet + 528, endCounter);
    live_(kLiveLongDispatch, packet, sizeof packet);
}

}  // namespace Perf
