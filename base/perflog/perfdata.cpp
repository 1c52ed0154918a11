/*
 * Implements the recorder's in-memory store: a string table that interns texts to 16-bit ids, a
 * thread-name table built on it, and CPerfLogData, which holds per-thread event buffers and a
 * bounded stub list. A recording thread finds its current buffer through a thread-local slot
 * tagged with the store's serial, and falls back to a locked map when the tag does not match. Only
 * a buffer's own thread appends to it, and it publishes the count with release after writing the
 * event. snapshotEvents reads those counts with acquire under the store lock. averageStubTime
 * interns the name again and binary-searches the stubs by tick to pair begins with ends.
 */
#include "base/perflog/perfdata.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/perflog/perfconfig.h"
#include "platform/win/clock.h"
#include "platform/win/heap.h"
#include "platform/win/metrics.h"

namespace Perf {

std::uint32_t CurrentThreadId() {
    // Cached per thread, so the gettid system call runs once per thread.
    thread_local const std::uint32_t tid = static_cast<std::uint32_t>(::syscall(SYS_gettid));
    return tid;
}

void ProcessMemoryCounters(std::uint32_t& workingSet, std::uint32_t& privateBytes) {
    win::MemoryCounters m;
    win::processMemory(m);
    auto clamp = [](std::uint64_t v) {
        // Counters above 4 GiB saturate at 0xFFFFFFFF instead of wrapping.
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFull));
    };
    workingSet = clamp(m.workingSet);
    privateBytes = clamp(m.privateBytes);
}

// ---- string table ----

CPerfStrTable& CPerfStrTable::instance() {
    static CPerfStrTable* table = new CPerfStrTable();
    return *table;
}

std::uint16_t CPerfStrTable::add(const char* text) {
    // A null text is interned as the empty string, so all null texts share one id.
    std::string key(text ? text : "");
    std::lock_guard<std::mutex> g(lock_);
    auto it = ids_.find(key);
    if (it != ids_.end()) return it->second;
    // Ids saturate: once 0..0xFFFE are taken, new texts share kStrTableFull
    // and are not stored, so no id ever names two texts.
    if (byId_.size() >= kStrTableFull) return kStrTableFull;
    // Ids are dense in insertion order: the first text gets 0, the second 1, and so on.
    const auto id = static_cast<std::uint16_t>(byId_.size());
    auto ins = ids_.emplace(std::move(key), id).first;
    // Nodes of std::map stay in place when other keys are inserted, so this pointer to the key
    // stays valid for the table's lifetime.
    byId_.push_back(&ins->first);
    return id;
}

std::vector<std::string> CPerfStrTable::snapshot() const {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<std::string> out;
    out.reserve(byId_.size());
    for (const std::string* s : byId_) out.push_back(*s);
    return out;
}

// ---- thread names ----

CThreadNameTable& CThreadNameTable::instance() {
    static CThreadNameTable* table = new CThreadNameTable(CPerfStrTable::instance());
    return *table;
}

void CThreadNameTable::set(std::uint32_t threadId, const char* name) {
    std::lock_guard<std::mutex> g(lock_);  // thread names before string table
    const std::uint16_t id = strings_.add(name);
    auto it = entries_.find(threadId);
    if (it == entries_.end())
        entries_.emplace(threadId, Entry{threadId, id, name ? name : ""});
    else
        it->second.nameId = id;
}

bool CThreadNameTable::lookup(std::uint32_t threadId, char* buffer, std::size_t size) const {
    if (buffer && size) buffer[0] = 0;
    std::lock_guard<std::mutex> g(lock_);
    auto it = entries_.find(threadId);
    if (it == entries_.end()) return false;
    if (buffer && size) {
        // Copies at most size-1 units so the terminator fits. With size 1 the result is empty, yet
        // the call still returns true.
        const std::size_t n = std::min(size - 1, it->second.name.size());
        std::memcpy(buffer, it->second.name.data(), n);
        buffer[n] = 0;
    }
    return true;
}

std::vector<CThreadNameTable::Entry> CThreadNameTable::snapshot() const {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<Entry> out;
    for (const auto& [tid, e] : entries_) out.push_back(e);
    return out;
}

// ---- events and stubs ----

namespace {
// Starts at 1, so no store has serial 0, which is the value of a fresh thread-local slot. A
// thread's first call therefore always takes the locked path.
std::atomic<std::uint64_t> g_serial{1};

// Event arrays come from the base library's private heap, zero-filled.
void* heapArray(std::size_t count, std::size_t size) {
    return win::privateHeapAlloc(count * size, true);
}

// The thread-local slot: one entry per thread for the store it used last.
struct TlsSlot {
    std::uint64_t serial = 0;
    CPerfLogData::Buffer* buffer = nullptr;
};
// The slot remembers only one store, so a thread that alternates between two stores takes the
// locked path on every switch.
thread_local TlsSlot t_slot;
}  // namespace

CPerfLogData::CPerfLogData(CPerfConfig& config, CPerfStrTable& strings)
    : config_(config), strings_(strings), serial_(g_serial.fetch_add(1)), alloc_(&heapArray) {
    // Room for every stub a process may record: the list never moves.
    stubs_.reserve(kMaxStubs);
}

CPerfLogData::~CPerfLogData() {
    // The store owns each buffer and its event array.
    for (Buffer* b : buffers_) {
        win::privateHeapFree(b->events);
        delete b;
    }
}

CPerfLogData& CPerfLogData::instance() {
    static CPerfLogData* data =
        new CPerfLogData(CPerfConfig::instance(), CPerfStrTable::instance());
    return *data;
}

CPerfLogData::Buffer* CPerfLogData::currentBuffer() {
    // Lock-free fast path, taken when the slot was filled for this store.
    if (t_slot.serial == serial_) return t_slot.buffer;
    std::lock_guard<std::mutex> g(lock_);
    auto it = current_.find(CurrentThreadId());
    Buffer* b = it == current_.end() ? nullptr : it->second;
    // A null result is cached too, so the lookup does not repeat until record installs a buffer.
    t_slot = {serial_, b};
    return b;
}

void CPerfLogData::record(E_LOG_TYPE type, unsigned short level, unsigned short nameId,
                          unsigned short categoryId) {
    // A perfLevel of 0 keeps only level-0 events.
    if (level > config_.perfLevel.load(std::memory_order_relaxed)) return;
    Buffer* b = currentBuffer();
    // A new buffer starts when count reaches capacity-1, so a full buffer holds 8191 events. The
    // old buffer stays in buffers_ for snapshots, and current_ now names the new one.
    if (!b || b->count.load(std::memory_order_relaxed) >= b->capacity - 1) {
        auto* nb = new Buffer();
        nb->threadId = CurrentThreadId();
        // When the allocation fails, events stays null. The buffer still becomes current and its
        // count stays 0, so later events on this thread are dropped at the null check below.
        nb->events = static_cast<PerfEvent*>(alloc_(kEventBufferCapacity, sizeof(PerfEvent)));
        {
            std::lock_guard<std::mutex> g(lock_);
            buffers_.push_back(nb);
            current_[nb->threadId] = nb;
        }
        t_slot = {serial_, nb};
        b = nb;
    }
    if (!b->events) return;
    // Only the owning thread appends; the count is published last so that a
    // concurrent writer never sees an event whose fields are not yet written.
    const std::uint32_t n = b->count.load(std::memory_order_relaxed);
    b->events[n] = PerfEvent{type, level, nameId, categoryId, win::nanoCounter()};
    b->count.store(n + 1, std::memory_order_release);
}

void CPerfLogData::stub(E_LOG_TYPE type, const char* name, unsigned short flags) {
    // The name is interned and the clocks are read before the switch test, so a name gets an id
    // even while stubs are off.
    const std::uint16_t id = strings_.add(name);
    const std::uint64_t counter = win::nanoCounter();
    const std::uint32_t tick = win::tickCount();
    if (!config_.stubsEnabled.load(std::memory_order_relaxed)) return;
    StubTag s;
    s.type = type;
    s.nameId = id;
    s.tick = tick;
    s.counter = counter;
    s.threadId = CurrentThreadId();
    // Bit 1 adds the process CPU times and bit 2 adds the memory counters; flags 3 records both.
    if (flags & 1) {
        win::CpuTimes t;
        if (win::processTimes(t)) {
            s.userTime = static_cast<std::uint32_t>(t.user);  // low 32 bits
            s.kernelTime = static_cast<std::uint32_t>(t.kernel);
        }
    }
    if (flags & 2) ProcessMemoryCounters(s.workingSet, s.privateBytes);
    appendStub(s);
}

void CPerfLogData::appendStub(const StubTag& stub) {
    if (!config_.stubsEnabled.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> g(lock_);
    // After 1,000 stubs, new ones are dropped and the first ones are kept.
    if (stubCount_ >= kMaxStubs) return;
    ++stubCount_;
    stubs_.push_back(stub);
}

void CPerfLogData::getStubs(std::vector<StubTag>& out) const {
    std::lock_guard<std::mutex> g(lock_);
    out.assign(stubs_.begin(), stubs_.end());
}

std::vector<CPerfLogData::BufferSnapshot> CPerfLogData::snapshotEvents() const {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<BufferSnapshot> out;
    out.reserve(buffers_.size());
    for (const Buffer* b : buffers_)
        out.push_back(
            {b->threadId, b->events ? b->count.load(std::memory_order_acquire) : 0u, b->events});
    return out;
}

unsigned short CPerfLogData::averageStubTime(const char* name, std::uint32_t sinceTick) {
    // A name starting with "[m]" selects the multi mode below.
    const bool multi = name && std::strncmp(name, "[m]", 3) == 0;
    std::uint32_t t = sinceTick;
    std::uint64_t sum = 0;
    std::uint32_t count = 0;
    // Averages at most 10 spans. Each pass searches from one tick past the end of the previous
    // span.
    for (int pass = 0; pass < 10; ++pass) {
        // Interned outside the store lock, so the string-table lock and the store lock are never
        // held together here.
        const std::uint16_t id = strings_.add(name);
        std::lock_guard<std::mutex> g(lock_);
        if (stubs_.empty()) break;
        // First stub whose tick is not below t; the last stub when none is.
        std::size_t lo = 0, hi = stubs_.size();
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (stubs_[mid].tick < t)
                lo = mid + 1;
            else
                hi = mid;
        }
        // When every tick is below t, only the last stub is scanned.
        if (lo == stubs_.size()) lo = stubs_.size() - 1;

        std::uint32_t span = 0;
        if (!multi) {
            bool haveBegin = false, found = false;
            std::uint32_t begin = 0;
            // Uses the latest begin before the first matching end. For example, begin 100, begin
            // 150, end 400 gives 250.
            for (std::size_t i = lo; i < stubs_.size(); ++i) {
                const StubTag& s = stubs_[i];
                if (s.nameId != id) continue;
                if (s.type == E_LOG_BEGIN) {
                    begin = s.tick;
                    haveBegin = true;
                } else if (s.type == E_LOG_END && haveBegin) {
                    span = s.tick - begin;
                    t = s.tick + 1;
                    found = true;
                    break;
                }
            }
            if (!found) break;
        } else {
            std::uint32_t begin = 0, end = 0;
            bool haveBegin = false, haveEnd = false;
            for (std::size_t i = lo; i < stubs_.size(); ++i) {
                const StubTag& s = stubs_[i];
                if (s.nameId != id) continue;
                if (s.type == E_LOG_BEGIN) {
                    if (haveEnd) break;
                    begin = s.tick;
                    haveBegin = true;
                } else if (s.type == E_LOG_END && haveBegin) {
                    if (haveEnd && s.tick - begin > 60'000) break;
                    end = s.tick;
                    haveEnd = true;
                }
            }
            // Also stops when no end was seen, because end stays 0.
            if (end <= begin) break;
            span = end - begin;
            t = end + 1;
        }
        if (span > 65535) span = 65535;
        // A zero-length span ends the averaging.
        if (span == 0) break;
        sum += span;
        ++count;
    }
    // Integer mean: spans 10, 20 and 25 give 18.
    return count ? static_cast<unsigned short>(sum / count) : 0;
}

}  // namespace Perf
