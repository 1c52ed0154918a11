/*
 * Keeps this process's first begin and end time per step in two maps under one lock, and writes
 * them out as one .mpf file at uninit. A /makeperf process reads every .mpf file of the folder
 * back into fresh maps and writes the differences to perf.txt. Recording happens only once a
 * folder is set and while the config switch is on.
 */
#include "base/perflog/multiperf.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "base/log/zellog.h"
#include "base/perflog/le_bytes.h"
#include "base/perflog/perfconfig.h"
#include "platform/wexa/wexa.h"
#include "platform/win/clock.h"
#include "platform/win/process.h"
#include "platform/win/strings.h"

namespace Perf {

namespace {

// A file larger than this is no .mpf of ours (a process has few steps).
constexpr long long kMaxMpfBytes = 16 * 1024 * 1024;

// Name "ab" with value 7 becomes 01, 02 00 00 00, 'a' 'b', 07 00 00 00: eleven bytes.
void appendRecords(std::string& out, std::uint8_t kind, const MpfMap& map) {
    for (const auto& [name, value] : map) {
        out.push_back(static_cast<char>(kind));
        le::append32(out, static_cast<std::uint32_t>(name.size()));
        out += name;
        le::append32(out, value);
    }
}

// Regular .mpf files of the folder, in the order the folder lists them.
std::vector<std::string> mpfFiles(const std::string& folder) {
    std::vector<std::string> out;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return out;
    // Only the name is checked here; merge checks each file's type and size with lstat.
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".mpf") != 0) continue;
        out.push_back(name);
    }
    ::closedir(d);
    return out;
}

}  // namespace

void ParseMpf(const std::string& bytes, MpfMap& begins, MpfMap& ends) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::uint64_t at = 0;
    const std::uint64_t size = bytes.size();
    // Nine bytes is the smallest record: 1 for the kind, 4 for the length and 4 for the value.
    // Working with what is left rather than at + n means a huge length cannot wrap the sum.
    while (size - at >= 9) {
        const std::uint64_t remaining = size - at;
        const std::uint8_t kind = p[at];
        const std::uint64_t n = le::get32(p + at + 1);
        // With 20 bytes left, a length of 11 fits exactly and a length of 15 stops the parse.
        if (n > remaining - 9) break;  // runs past the end
        const std::uint32_t value = le::get32(p + at + 5 + n);
        std::string name(bytes, static_cast<std::size_t>(at + 5), static_cast<std::size_t>(n));
        if (kind == 1)
            begins.emplace(std::move(name), value);
        else if (kind == 2)
            ends.emplace(std::move(name), value);
        at += n + 9;
    }
}

std::string BuildMpf(const MpfMap& begins, const MpfMap& ends) {
    std::string out;
    appendRecords(out, 1, begins);
    appendRecords(out, 2, ends);
    return out;
}

std::string MergePerfText(const MpfMap& begins, const MpfMap& ends) {
    std::string out;
    for (const auto& [name, begin] : begins) {
        auto e = ends.find(name);
        if (e == ends.end() || !begin || !e->second) continue;
        // Comparing as signed 32-bit values and subtracting as unsigned copes with a tick count
        // that wrapped. A begin of 4294967290 reads as -6 and an end of 10 stays 10, so the step
        // is kept and its line says 16.
        const auto b = static_cast<std::int32_t>(begin);
        const auto en = static_cast<std::int32_t>(e->second);
        if (en < b) continue;
        char num[16];
        std::snprintf(
            num, sizeof num, "%d",
            static_cast<int>(static_cast<std::uint32_t>(en) - static_cast<std::uint32_t>(b)));
        out += name;
        out += ' ';
        out += num;
        out += '\n';
    }
    return out;
}

std::string MpfFileName() {
    std::string exe = win::executableName();
    // "tool.exe" with pid 42 gives "tool_42.mpf"; a name without a dot is kept whole.
    if (const auto dot = exe.rfind('.'); dot != std::string::npos) exe.resize(dot);
    return exe + "_" + std::to_string(::getpid()) + ".mpf";
}

ZQMultiProcessPerf& ZQMultiProcessPerf::instance() {
    // Never deleted, so stub calls made during static destruction still reach a live object.
    static ZQMultiProcessPerf* p = new ZQMultiProcessPerf();
    return *p;
}

void ZQMultiProcessPerf::setFolder() {
    std::u16string f = win::utf8ToUtf16(ZelCurrentLogFolder()) + u"multiperf/";
    // The directory is created before the lock is taken, so lock_ is not held over that call.
    Wexa::ufile::CreateAllDirectory(f);
    std::lock_guard<std::mutex> g(lock_);
    folder_ = std::move(f);
}

void ZQMultiProcessPerf::setFolderForTest(const std::u16string& folder) {
    std::lock_guard<std::mutex> g(lock_);
    folder_ = folder;
}

std::u16string ZQMultiProcessPerf::folder() const {
    std::lock_guard<std::mutex> g(lock_);
    return folder_;
}

void ZQMultiProcessPerf::stub(const char* name, E_LOG_TYPE type, std::uint32_t now) {
    if (!name) return;
    std::lock_guard<std::mutex> g(lock_);
    if (folder_.empty()) return;
    if (type == E_LOG_BEGIN)
        begins_.emplace(name, now);
    else if (type == E_LOG_END)
        ends_.emplace(name, now);
}

void ZQMultiProcessPerf::writeFile() {
    std::u16string folder;
    std::string image;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (folder_.empty()) return;
        folder = folder_;
        // The image is built and the maps cleared under the lock, and the file is written after
        // it. A later call with nothing new writes nothing.
        image = BuildMpf(begins_, ends_);
        begins_.clear();
        ends_.clear();
    }
    if (!image.empty()) Wexa::ufile::WriteFileData(folder + win::utf8ToUtf16(MpfFileName()), image);
}

void ZQMultiProcessPerf::merge() {
    std::lock_guard<std::mutex> g(lock_);
    if (folder_.empty()) return;
    begins_.clear();
    ends_.clear();
    const std::string folder = win::utf16ToUtf8(folder_);
    for (const std::string& name : mpfFiles(folder)) {
        const std::string path = folder + name;
        // Only regular files of a sane size: anything else (a pipe, a link to
        // a device, a huge file) is no record of ours.
        struct stat st {};
        // lstat does not follow links, so any link counts as not regular and is skipped.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxMpfBytes) {
            ZELLOG("Perf", 2) << "multiperf: skipped " << path;
            continue;
        }
        std::string data;
        if (Wexa::ufile::ReadFileData(win::utf8ToUtf16(path), data)) ParseMpf(data, begins_, ends_);
    }
    // perf.txt is written even when no file was read, and is then empty. The lock is held over all
    // the reading and writing.
    Wexa::ufile::WriteFileData(folder_ + u"perf.txt", MergePerfText(begins_, ends_));
}

void MultiPerfInit() {
    ZQMultiProcessPerf::instance().setFolder();
}

void MultiPerfStub(const char* name, E_LOG_TYPE type) {
    if (!CPerfConfig::instance().multiProcessStubs.load(std::memory_order_relaxed)) return;
    ZQMultiProcessPerf::instance().stub(name, type, win::tickCount());
}

void MultiPerfUnInit() {
    ZQMultiProcessPerf& p = ZQMultiProcessPerf::instance();
    // The log folder may have changed since the start (ZelSetLogPath).
    if (!p.folder().empty()) p.setFolder();
    p.writeFile();
}

void MultiPerfCalcIf(bool makePerf) {
    if (!makePerf) return;
    // A separate instance starts from empty maps, so merging leaves the process's own recorded
    // steps untouched.
    ZQMultiProcessPerf calc;
    calc.setFolder();
    calc.merge();
}

void MultiPerfCalc() {
    MultiPerfCalcIf(ProcessPerfSwitches().makePerf);
}

}  // namespace Perf
