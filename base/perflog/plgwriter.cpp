/*
 * Serialises the recorder's state into the .plg layout and writes it to disk. BuildPlg writes a
 * 48-byte header with placeholder fields. It then appends the strings section, the stub and event
 * sections when a perf level is set, and the thread names. For each enabled sampler it appends
 * either that sampler's sections or empty ones, adding up the size each section writer returns.
 * Afterwards it patches the counters, the start tick and that total into the header. WritePlg
 * builds the bytes first and only then truncates and writes the target. PerfLogFolder and
 * DefaultPlgPath give the folder and default file name.
 */
#include "base/perflog/plgwriter.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/log/zellog.h"
#include "base/perflog/perfconfig.h"
#include "base/perflog/perfdata.h"
#include "base/perflog/perfrecord.h"
#include "base/perflog/sampling/cpusampling.h"
#include "base/perflog/sampling/stacksampling.h"
#include "base/perflog/sampling/wmisampling.h"
#include "platform/wexa/wexa.h"
#include "platform/win/metrics.h"
#include "platform/win/process.h"
#include "platform/win/strings.h"

namespace Perf {

namespace {

// Little-endian appender. put32At and put64At overwrite bytes already appended, so offset plus
// width must lie within bytes.
struct Out {
    std::string bytes;
    void u16(std::uint16_t v) {
        bytes.push_back(static_cast<char>(v & 0xFF));
        bytes.push_back(static_cast<char>(v >> 8));
    }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    void u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    void put32At(std::size_t off, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[off + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    void put64At(std::size_t off, std::uint64_t v) {
        for (int i = 0; i < 8; ++i) bytes[off + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
};

// A sampler's section pair without samples.
std::uint32_t emptySection(Out& o, std::uint32_t kind) {
    // The returned size counts the kind and size fields too. The CPU-times section also carries
    // the processor count, giving 16 bytes rather than 12.
    o.u32(kind);
    if (kind == kSecCpuTimes) {
        o.u32(16);
        o.u32(win::processorCount());
        o.u32(0);
        return 16;
    }
    o.u32(12);
    o.u32(0);
    return 12;
}

// The size is counted from the same snapshot that is written, so size and body match even if
// strings are added meanwhile. For texts "a" and "bc" it is 8 + 2 + 3 = 13.
std::uint32_t stringsSection(Out& o, const CPerfStrTable& strings) {
    const auto texts = strings.snapshot();
    std::uint32_t size = 8;
    for (const auto& t : texts) size += static_cast<std::uint32_t>(t.size() + 1);
    o.u32(kSecStrings);
    o.u32(size);
    for (const auto& t : texts) {
        o.bytes += t;
        o.bytes.push_back('\0');
    }
    return size;
}

std::uint32_t stubsSection(Out& o, const CPerfLogData& data) {
    std::vector<StubTag> stubs;
    data.getStubs(stubs);
    // The 12 bytes are kind, size and count. Each stub is 40 bytes: two u16, tick, the u64
    // counter, five u32 and a zero u32.
    const auto size = static_cast<std::uint32_t>(12 + 40 * stubs.size());
    o.u32(kSecStubs);
    o.u32(size);
    o.u32(static_cast<std::uint32_t>(stubs.size()));
    for (const StubTag& s : stubs) {
        o.u16(s.type);
        o.u16(s.nameId);
        o.u32(s.tick);
        o.u64(s.counter);
        o.u32(s.userTime);
        o.u32(s.kernelTime);
        o.u32(s.workingSet);
        o.u32(s.privateBytes);
        o.u32(s.threadId);
        o.u32(0);
    }
    return size;
}

std::uint32_t eventsSection(Out& o, const CPerfLogData& data) {
    const auto buffers = data.snapshotEvents();
    std::uint32_t size = 12;
    // Each thread buffer adds an 8-byte id and count head plus 16 bytes per event. Buffers of 3
    // and 5 events give 12 + 56 + 88 = 156.
    for (const auto& b : buffers) size += 8 + 16 * b.count;
    o.u32(kSecEvents);
    o.u32(size);
    o.u32(static_cast<std::uint32_t>(buffers.size()));
    for (const auto& b : buffers) {
        o.u32(b.threadId);
        o.u32(b.count);
        for (std::uint32_t i = 0; i < b.count; ++i) {
            const PerfEvent& e = b.events[i];
            o.u16(e.type);
            o.u16(e.level);
            o.u16(e.nameId);
            o.u16(e.categoryId);
            o.u64(e.counter);
        }
    }
    return size;
}

std::uint32_t threadNamesSection(Out& o, const CThreadNameTable& names) {
    const auto entries = names.snapshot();
    // Each entry is the thread id, the name id and two zero bytes.
    const auto size = static_cast<std::uint32_t>(12 + 8 * entries.size());
    o.u32(kSecThreadNames);
    o.u32(size);
    o.u32(static_cast<std::uint32_t>(entries.size()));
    for (const auto& e : entries) {
        o.u32(e.threadId);
        o.u16(e.nameId);
        o.u16(0);
    }
    return size;
}

}  // namespace

std::string BuildPlg(const PlgSources& src) {
    Out o;
    // Magic, version 1, process id, then a zero word.
    o.u32(kPlgMagic);
    o.u32(1);
    o.u32(src.processId);
    o.u32(0);
    o.u64(1'000'000'000ull);  // the counter runs in nanoseconds
    // The start and end counters, the start tick and the total size are zero here. They are
    // patched at offsets 24, 32, 40 and 44 once the sections are known.
    o.u64(0);
    o.u64(0);
    o.u32(0);
    o.u32(0);

    std::uint32_t total = stringsSection(o, src.strings);
    // Level 0 leaves out the stub and event sections entirely, unlike a missing sampler, which
    // still writes empty sections.
    if (const std::uint32_t level = src.config.perfLevel.load()) {
        // Events stop while they are written; a thread already past its
        // level test may still complete one, which the snapshot leaves out.
        src.config.perfLevel = 0;
        total += stubsSection(o, src.data);
        total += eventsSection(o, src.data);
        // Restores the level read above, so recording resumes at the same level.
        src.config.perfLevel = level;
    }
    total += threadNamesSection(o, src.threadNames);
    // Without a stack sampler, a module section plus an empty stacks section are still written, so
    // the file has the same sections as with one.
    if (src.config.stackSampling) {
        if (src.stacks)
            total += src.stacks->writeSections(o.bytes);
        else
            total += WriteModuleSection(o.bytes) + emptySection(o, kSecStacks);
    }
    if (src.config.timeSampling)
        total += src.cpu ? src.cpu->writeSections(o.bytes)
                         : emptySection(o, kSecCpuTimes) + emptySection(o, kSecMemory);
    if (src.config.wmiSampling)
        total += src.wmi ? src.wmi->writeSections(o.bytes)
                         : emptySection(o, kSecDisk) + emptySection(o, kSecNetwork);

    o.put64At(24, src.record.startCounter());
    o.put64At(32, src.record.endCounter());
    o.put32At(40, src.record.startTick());
    // total counts only the section bytes, not the 48-byte header.
    o.put32At(44, total);
    return std::move(o.bytes);
}

bool WritePlg(const PlgSources& src, const std::string& path) {
    const std::string target = path.empty() ? DefaultPlgPath() : path;
    // The target is opened, and so truncated, only after all the bytes exist.
    const std::string bytes = BuildPlg(src);
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        ZELLOG("PerfLog", 2) << "cannot open " << target;
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A zero or negative result ends the loop; the partial file stays and false is returned.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (done != bytes.size()) ZELLOG("PerfLog", 2) << "short write to " << target;
    return done == bytes.size();
}

std::string PerfLogFolder() {
    std::string folder = win::utf16ToUtf8(Wexa::AppDataPath::GetLogPath());
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string DefaultPlgPath() {
    std::string exe = win::executableName();
    // Only the last extension is removed, so "app.bin.exe" gives "app.bin.plg"; a name without a
    // dot stays whole.
    if (const auto dot = exe.rfind('.'); dot != std::string::npos) exe.resize(dot);
    return PerfLogFolder() + "/" + exe + ".plg";
}

}  // namespace Perf
