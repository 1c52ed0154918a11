#pragma once
// Process, thread and machine figures in place of GetProcessTimes,
// GetThreadTimes, GetSystemTimes, GetExitCodeThread and the process memory
// counters. Times are counts of hundred-nanosecond units.
#include <cstdint>

#include "platform/win/platwin_api.h"

namespace win {

struct CpuTimes {
    std::uint64_t user = 0;    // 100 ns units
    std::uint64_t kernel = 0;  // 100 ns units
};

// This process (getrusage). False when it cannot be read.
PLATWIN_API bool processTimes(CpuTimes& out);
// A thread of this process by its kernel id (/proc/self/task/<id>/stat).
PLATWIN_API bool threadTimes(std::uint32_t threadId, CpuTimes& out);
// True while the thread of this process runs (the STILL_ACTIVE question).
PLATWIN_API bool threadAlive(std::uint32_t threadId);
// The whole machine (/proc/stat): user, and kernel without idle time.
PLATWIN_API bool machineBusyTimes(CpuTimes& out);
// Processors online; at least 1.
PLATWIN_API std::uint32_t processorCount();

struct MemoryCounters {
    std::uint64_t workingSet = 0;    // resident bytes
    std::uint64_t privateBytes = 0;  // private data and stack bytes
};
// This process (/proc/self/statm); false and zeros when it cannot be read.
PLATWIN_API bool processMemory(MemoryCounters& out);

}  // namespace win
