/*
 * Collects periodic CPU-time and memory samples into fixed-size private-heap buffers and writes
 * them as two .plg sections. sampleTimes walks current_, which maps each key (the process, each
 * registered thread, the machine) to the buffer it is filling. When a buffer is full, a fresh one
 * takes its place in current_, and the full one stays in timeBuffers_. sampleMemory appends to the
 * last entry of memoryBuffers_. Every public path takes lock_, so the sampler thread and
 * writeSections can run at the same time. Live copies go to live_ only after the lock is released.
 */
#include "base/perflog/sampling/cpusampling.h"

#include <array>

#include "base/perflog/le_bytes.h"
#include "base/perflog/perfconfig.h"
#include "base/perflog/perfdata.h"
#include "base/perflog/perfwnd.h"
#include "base/perflog/plgwriter.h"
#include "base/perflog/sampling/stacksampling.h"
#include "platform/win/clock.h"
#include "platform/win/heap.h"
#include "platform/win/metrics.h"

namespace Perf {

// This is the default LiveSink; when no perf window exists, the live sample is dropped.
void SendLiveToPerfWnd(std::uint32_t kind, const void* data, std::size_t size) {
    if (CPerfWnd* wnd = CPerfWnd::existing()) wnd->send(kind, data, size);
}

CCpuSampling::CCpuSampling(CPerfConfig& config, LiveSink live)
    : config_(config), live_(live), processors_(win::processorCount()) {
    // Both fixed keys exist from construction. Because std::map orders by key, each sampleTimes
    // pass visits the process (0) first, then registered threads by ascending id, then the machine
    // (0xFFFFFFFF) last.
    current_.emplace(kCpuKeyProcess, nullptr);
    current_.emplace(kCpuKeyMachine, nullptr);
}

// Every buffer in current_ came from newTimeBuffer and is also in timeBuffers_, so freeing the two
// vectors releases each buffer once.
CCpuSampling::~CCpuSampling() {
    for (TimeBuffer* b : timeBuffers_) {
        win::privateHeapFree(b->data);
        delete b;
    }
    for (MemoryBuffer* b : memoryBuffers_) {
        win::privateHeapFree(b->data);
        delete b;
    }
}

CCpuSampling& CCpuSampling::instance() {
    // Never deleted, so it stays valid for the detached sampler thread until the process ends.
    static CCpuSampling* s = new CCpuSampling(CPerfConfig::instance());
    return *s;
}

void CCpuSampling::addThread(std::uint32_t threadId) {
    std::lock_guard<std::mutex> g(lock_);
    // emplace leaves an existing entry and its buffer untouched, so registering a thread twice
    // changes nothing.
    current_.emplace(threadId, nullptr);
}

CCpuSampling::TimeBuffer* CCpuSampling::newTimeBuffer(std::uint32_t key) {
    auto* data = static_cast<unsigned char*>(win::privateHeapAlloc(kSampleBufferBytes, true));
    if (!data) return nullptr;
    auto* b = new TimeBuffer();
    b->key = key;
    b->data = data;
    timeBuffers_.push_back(b);
    return b;
}

void CCpuSampling::sampleTimes() {
    if (!config_.timeSampling.load(std::memory_order_relaxed)) return;
    // Live samples go out after the lock is left: a receiver that is slow to
    // take them must not hold up the .plg writer, which needs the lock.
    std::vector<std::array<unsigned char, 24>> live;
    {
        std::lock_guard<std::mutex> g(lock_);
        for (auto& [key, buffer] : current_) {
            // A sample needs 16 bytes, and 131072 / 16 = 8192 samples fill a buffer exactly, so
            // replacement happens when used reaches 131072.
            if (!buffer || kSampleBufferBytes - buffer->used < 16) {
                TimeBuffer* b = newTimeBuffer(key);
                // On allocation failure the key keeps its full buffer, or none, and is skipped;
                // the next pass tries again.
                if (!b) continue;
                buffer = b;
            }
            win::CpuTimes t;
            const std::uint64_t counter = win::nanoCounter();
            bool ok = false;
            if (key == kCpuKeyProcess)
                ok = win::processTimes(t);
            else if (key == kCpuKeyMachine)
                ok = win::machineBusyTimes(t);
            else
                ok = win::threadAlive(key) && win::threadTimes(key, t);
            // A dead thread or a failed query writes no sample, though a buffer allocated just
            // above stays in timeBuffers_ with used 0.
            if (!ok) continue;
            unsigned char* s = buffer->data + buffer->used;
            le::put64(s, counter);
            // Only the low 32 bits of each time fit the 16-byte sample; the high bits are dropped.
            le::put32(s + 8, static_cast<std::uint32_t>(t.user));  // low 32 bits
            le::put32(s + 12, static_cast<std::uint32_t>(t.kernel));
            buffer->used += 16;
            if (key == kCpuKeyProcess || key == kCpuKeyMachine) {
                std::array<unsigned char, 24> l;
                // Live record, 24 bytes: processor count, key, then the same 16-byte sample.
                le::put32(l.data(), processors_);
                le::put32(l.data() + 4, key);
                std::copy(s, s + 16, l.data() + 8);
                live.push_back(l);
            }
        }
    }
    // Records go out in key order, so the process record comes before the machine record.
    for (const auto& l : live) live_(kLiveCpuTimes, l.data(), l.size());
}

void CCpuSampling::sampleMemory() {
    // Memory samples follow the time-sampling switch; there is no separate flag.
    if (!config_.timeSampling.load(std::memory_order_relaxed)) return;
    unsigned char live[16];
    {
        std::lock_guard<std::mutex> g(lock_);
        // 8192 samples of 16 bytes fill kSampleBufferBytes exactly. If the allocation fails, both
        // the sample and its live copy are skipped.
        if (memoryBuffers_.empty() || memoryBuffers_.back()->count == kMemorySamplesPerBuffer) {
            auto* data =
                static_cast<unsigned char*>(win::privateHeapAlloc(kSampleBufferBytes, true));
            if (!data) return;
            memoryBuffers_.push_back(new MemoryBuffer{0, data});
        }
        MemoryBuffer* b = memoryBuffers_.back();
        std::uint32_t workingSet = 0, privateBytes = 0;
        ProcessMemoryCounters(workingSet, privateBytes);
        // Sample layout: 8-byte counter, working set, private bytes.
        unsigned char* s = b->data + 16 * b->count;
        le::put64(s, win::nanoCounter());
        le::put32(s + 8, workingSet);
        le::put32(s + 12, privateBytes);
        std::copy(s, s + 16, live);
        ++b->count;
    }
    live_(kLiveMemory, live, sizeof live);
}

std::uint32_t CCpuSampling::writeSections(std::string& out) const {
    std::lock_guard<std::mutex> g(lock_);
    // The header is kind, size, processor count and buffer count (16 bytes). Each buffer adds key
    // and sample count (8 bytes) plus its data. Example: one buffer of 3 samples gives 16 + 8 + 48
    // = 72.
    std::uint32_t times = 16;
    for (const TimeBuffer* b : timeBuffers_) times += 8 + b->used;
    le::append32(out, kSecCpuTimes);
    le::append32(out, times);
    le::append32(out, processors_);
    le::append32(out, static_cast<std::uint32_t>(timeBuffers_.size()));
    for (const TimeBuffer* b : timeBuffers_) {
        le::append32(out, b->key);
        le::append32(out, b->used / 16);
        out.append(reinterpret_cast<const char*>(b->data), b->used);
    }
    std::uint32_t samples = 0;
    for (const MemoryBuffer* b : memoryBuffers_) samples += b->count;
    // The header is kind, size and sample count (12 bytes). Samples from all buffers are written
    // back to back, so buffer boundaries do not appear in the file.
    const std::uint32_t memory = 12 + 16 * samples;
    le::append32(out, kSecMemory);
    le::append32(out, memory);
    le::append32(out, samples);
    for (const MemoryBuffer* b : memoryBuffers_)
        out.append(reinterpret_cast<const char*>(b->data), 16 * b->count);
    // Both sizes include their headers, so the result equals the bytes appended.
    return times + memory;
}

}  // namespace Perf
