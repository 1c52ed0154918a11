/*
 * Reads process, thread, machine and memory figures from getrusage, /proc and sysconf and converts
 * them: times to 100 ns units, page counts to bytes. Each reader parses a small /proc file read
 * whole, and the thread readers skip the command name by its last ')'.
 */
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win/metrics.h"

namespace win {
namespace {

// One second is 10,000,000 units and one microsecond 10; 1 s 500,000 us gives 15,000,000.
std::uint64_t units(const timeval& tv) {
    return static_cast<std::uint64_t>(tv.tv_sec) * 10'000'000u +
           static_cast<std::uint64_t>(tv.tv_usec) * 10u;
}

std::uint64_t ticksToUnits(unsigned long long ticks) {
    static const long hz = ::sysconf(_SC_CLK_TCK);
    // At 100 ticks per second each tick is 100,000 units; 100 is also used when sysconf gives no
    // positive rate.
    return ticks * (10'000'000ull / static_cast<unsigned long long>(hz > 0 ? hz : 100));
}

// Reads a small /proc file whole; empty when it cannot be read.
std::string readSmall(const char* path) {
    FILE* f = std::fopen(path, "re");
    if (!f) return {};
    char buf[1024];
    // Reads at most 1023 bytes in one fread.
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    return std::string(buf, n);
}

std::string taskStatPath(std::uint32_t threadId) {
    return "/proc/self/task/" + std::to_string(threadId) + "/stat";
}

// The fields after the command name, which may itself hold blanks and ')'.
const char* afterComm(const std::string& stat) {
    // The last ')' ends the command name even when the name holds ')' itself.
    const auto close = stat.rfind(')');
    return close == std::string::npos ? nullptr : stat.c_str() + close + 1;
}

}  // namespace

bool processTimes(CpuTimes& out) {
    rusage ru{};
    if (::getrusage(RUSAGE_SELF, &ru) != 0) return false;
    out.user = units(ru.ru_utime);
    out.kernel = units(ru.ru_stime);
    return true;
}

bool threadTimes(std::uint32_t threadId, CpuTimes& out) {
    const std::string stat = readSmall(taskStatPath(threadId).c_str());
    const char* p = afterComm(stat);
    if (!p) return false;
    // Fields 3.. follow: state, ppid, pgrp, session, tty, tpgid, flags,
    // minflt, cminflt, majflt, cmajflt, utime (14), stime (15).
    char state = 0;
    unsigned long long utime = 0, stime = 0;
    // utime and stime are fields 14 and 15; the eleven fields between state and them are skipped.
    if (std::sscanf(p, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &state, &utime,
                    &stime) != 3)
        return false;
    out.user = ticksToUnits(utime);
    out.kernel = ticksToUnits(stime);
    return true;
}

bool threadAlive(std::uint32_t threadId) {
    const std::string stat = readSmall(taskStatPath(threadId).c_str());
    const char* p = afterComm(stat);
    if (!p) return false;
    char state = 0;
    if (std::sscanf(p, " %c", &state) != 1) return false;
    // Z (zombie) and X (dead) mean the thread has ended; a thread with no stat file counts as
    // ended too.
    return state != 'Z' && state != 'X';
}

bool machineBusyTimes(CpuTimes& out) {
    const std::string stat = readSmall("/proc/stat");
    unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0;
    // The first line of /proc/stat, "cpu", sums all processors.
    if (std::sscanf(stat.c_str(), "cpu %llu %llu %llu %llu %llu %llu %llu", &user, &nice, &system,
                    &idle, &iowait, &irq, &softirq) != 7)
        return false;
    // Time at lowered priority (nice) counts as user time.
    out.user = ticksToUnits(user + nice);
    // Kernel time counts idle time on the design's platform; the figure
    // wanted is kernel minus idle, which is what the kernel spent working.
    out.kernel = ticksToUnits(system + irq + softirq);
    return true;
}

std::uint32_t processorCount() {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<std::uint32_t>(n) : 1u;
}

bool processMemory(MemoryCounters& out) {
    // Cleared first so a failed read leaves zeros.
    out = {};
    const std::string statm = readSmall("/proc/self/statm");
    unsigned long long size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
    if (std::sscanf(statm.c_str(), "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared,
                    &text, &lib, &data) != 6)
        return false;
    // statm counts pages; 2,000 resident pages of 4,096 bytes give 8,192,000 bytes.
    const auto page = static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
    out.workingSet = resident * page;
    // The sixth statm field covers data and stack.
    out.privateBytes = data * page;
    return true;
}

}  // namespace win
