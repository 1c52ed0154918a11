/*
 * Records periodic call-stack captures for each registered thread into private-heap buffers,
 * collapsing consecutive identical captures. These are written to the .plg file together with the
 * loaded-module list. current_ maps each thread to the buffer it is filling, while buffers_ keeps
 * every buffer in creation order; writeSections and buffers() read buffers_. sampleStacks,
 * buffers() and writeSections all hold lock_, so a capture never interleaves with a read. The
 * capture function can be injected; by default it walks the thread's stack through the platform
 * layer.
 */
#include "base/perflog/sampling/stacksampling.h"

#include <sys/stat.h>

#include <cstring>

#include "base/log/zellog.h"
#include "base/perflog/le_bytes.h"
#include "base/perflog/perfconfig.h"
#include "base/perflog/plgwriter.h"
#include "platform/win/clock.h"
#include "platform/win/heap.h"
#include "platform/win/module.h"
#include "platform/win/stackcapture.h"
#include "platform/win/strings.h"

namespace Perf {

namespace {
// Adapts the platform stack walker to the Capture pointer type; the constructor uses it whenever
// it is given null.
int defaultCapture(std::uint32_t threadId, std::uintptr_t* frames, int maxFrames) {
    return win::captureThreadStack(threadId, frames, maxFrames);
}
}  // namespace

CStackSampling::CStackSampling(CPerfConfig& config, Capture capture)
    : config_(config), capture_(capture ? capture : &defaultCapture) {}

CStackSampling::~CStackSampling() {
    for (Buffer* b : buffers_) {
        win::privateHeapFree(b->data);
        delete b;
    }
}

CStackSampling& CStackSampling::instance() {
    // Never deleted, so the detached sampler thread can use it until the process ends.
    static CStackSampling* s = new CStackSampling(CPerfConfig::instance());
    return *s;
}

void CStackSampling::addThread(std::uint32_t threadId) {
    std::lock_guard<std::mutex> g(lock_);
    current_.emplace(threadId, nullptr);
}

CStackSampling::Buffer* CStackSampling::newBuffer(std::uint32_t threadId) {
    auto* data = static_cast<unsigned char*>(win::privateHeapAlloc(kSampleBufferBytes, true));
    if (!data) return nullptr;  // no sample now; the next capture tries again
    auto* b = new Buffer();
    b->threadId = threadId;
    b->data = data;
    buffers_.push_back(b);
    return b;
}

void CStackSampling::sampleStacks() {
    if (!config_.stackSampling.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> g(lock_);
    for (auto& [tid, buffer] : current_) {
        // Each buffer keeps room for the largest sample, 16 header bytes plus 64 addresses. If a
        // new buffer cannot be allocated, the thread is skipped for this pass.
        if (!buffer || kSampleBufferBytes - buffer->used < kLargestStackSample) {
            Buffer* b = newBuffer(tid);
            if (!b) continue;
            buffer = b;
        }
        std::uintptr_t frames[win::kMaxStackFrames];
        const int n = capture_(tid, frames, win::kMaxStackFrames);
        // A failed capture writes nothing and leaves the last sample as the comparison base.
        if (n < 0) continue;
        std::uint32_t low[win::kMaxStackFrames];
        // Frames are compared and stored as their low 32 bits, so stacks that differ only above
        // bit 31 count as the same.
        for (int i = 0; i < n; ++i) low[i] = static_cast<std::uint32_t>(frames[i]);

        // Only the last sample in the current buffer is compared. A fresh buffer starts with last
        // -1, so the first capture after a rollover is written in full.
        if (buffer->last >= 0) {
            unsigned char* last = buffer->data + buffer->last;
            if (le::get32(last + 12) == static_cast<std::uint32_t>(n)) {
                bool same = true;
                for (int i = 0; i < n && same; ++i) same = le::get32(last + 16 + 4 * i) == low[i];
                if (same) {
                    // Same frame count and addresses: the repeat count at offset 8 is raised
                    // instead, and the timestamp stays that of the first capture.
                    le::put32(last + 8, le::get32(last + 8) + 1);
                    continue;
                }
            }
        }
        // Sample layout: 8-byte counter, repeat count 1, frame count n, then n 32-bit addresses,
        // for 16 + 4n bytes.
        unsigned char* s = buffer->data + buffer->used;
        le::put64(s, win::nanoCounter());
        le::put32(s + 8, 1);
        le::put32(s + 12, static_cast<std::uint32_t>(n));
        for (int i = 0; i < n; ++i) le::put32(s + 16 + 4 * i, low[i]);
        buffer->last = buffer->used;
        buffer->used += 16 + 4 * static_cast<std::uint32_t>(n);
    }
}

std::vector<CStackSampling::BufferView> CStackSampling::buffers() const {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<BufferView> out;
    for (const Buffer* b : buffers_)
        out.push_back({b->threadId, std::string(reinterpret_cast<const char*>(b->data), b->used)});
    return out;
}

std::uint32_t WriteModuleSection(std::string& out) {
    // The design lists at most this many modules.
    std::vector<win::ModuleInfo> modules = win::moduleList();
    // The cap is applied before paths are filtered, so fewer than kMaxModules records may be
    // written even when more modules are loaded.
    if (modules.size() > kMaxModules) modules.resize(kMaxModules);
    std::string records;
    std::uint32_t count = 0;
    for (const win::ModuleInfo& m : modules) {
        const std::u16string path = win::utf8ToUtf16(m.path);
        // A path that does not fit its 260 units is left out, never cut: a
        // cut path names another file.
        if (path.size() > 259) {
            ZELLOG("Perf", 2) << "module path too long for the perf file: " << m.path;
            continue;
        }
        // Record of 660 bytes: base, size, time (0 when stat fails), path as UTF-16 from offset 12
        // (260 units), build id from offset 532 (64 units). The zero fill leaves a terminator
        // after each string.
        unsigned char r[kModuleRecordBytes] = {};
        le::put32(r, static_cast<std::uint32_t>(m.base));  // low 32 bits
        le::put32(r + 4, static_cast<std::uint32_t>(m.size));
        // ELF images carry no link time: the file's modification time
        // (seconds since 1970, as the design's time stamps are) stands in.
        struct stat st {};
        if (::stat(m.path.c_str(), &st) == 0)
            le::put32(r + 8, static_cast<std::uint32_t>(st.st_mtime));
        for (std::size_t i = 0; i < path.size(); ++i) le::put16(r + 12 + 2 * i, path[i]);
        // The debug id is the key symbol stores file the image's symbols
        // under; an id too long for its 63 units is left empty, not cut.
        if (m.buildId.size() <= 63)
            for (std::size_t i = 0; i < m.buildId.size(); ++i)
                le::put16(r + 532 + 2 * i, static_cast<unsigned char>(m.buildId[i]));
        records.append(reinterpret_cast<const char*>(r), sizeof r);
        ++count;
    }
    // The header is kind, size and count (12 bytes), so n records give 12 + 660 × n.
    const auto size = static_cast<std::uint32_t>(12 + records.size());
    le::append32(out, kSecModules);
    le::append32(out, size);
    le::append32(out, count);
    out += records;
    return size;
}

std::uint32_t CStackSampling::writeSections(std::string& out) const {
    // The module list is gathered while lock_ is held, so sampleStacks waits for it.
    std::lock_guard<std::mutex> g(lock_);
    std::uint32_t total = WriteModuleSection(out);
    // The header is kind, size and buffer count (12 bytes). Each buffer adds thread id and byte
    // count (8 bytes) plus its data. Example: one buffer holding a single 3-frame sample (28
    // bytes) gives 12 + 8 + 28 = 48.
    std::uint32_t size = 12;
    for (const Buffer* b : buffers_) size += 8 + b->used;
    le::append32(out, kSecStacks);
    le::append32(out, size);
    le::append32(out, static_cast<std::uint32_t>(buffers_.size()));
    for (const Buffer* b : buffers_) {
        le::append32(out, b->threadId);
        le::append32(out, b->used);
        out.append(reinterpret_cast<const char*>(b->data), b->used);
    }
    // The sum of both sections, headers included.
    return total + size;
}

}  // namespace Perf
