#pragma once
// The CPU-time and memory sampler: every 30 ms, the user and kernel times of
// the process, of the machine and of each registered thread, and the
// process's working set and private bytes. The process, machine and memory
// samples also go live to the perf window's receivers.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/kornel_api.h"

namespace Perf {

class CPerfConfig;

inline constexpr std::uint32_t kCpuKeyProcess = 0;
inline constexpr std::uint32_t kCpuKeyMachine = 0xFFFFFFFF;
inline constexpr std::uint32_t kMemorySamplesPerBuffer = 8192;

// Where live samples go: kind and bytes as the perf window sends them.
using LiveSink = void (*)(std::uint32_t kind, const void* data, std::size_t size);
// The perf window's receivers.
KORNEL_API void SendLiveToPerfWnd(std::uint32_t kind, const void* data, std::size_t size);

class KORNEL_API CCpuSampling {
public:
    explicit CCpuSampling(CPerfConfig& config, LiveSink live = &SendLiveToPerfWnd);
    ~CCpuSampling();
    CCpuSampling(const CCpuSampling&) = delete;
    CCpuSampling& operator=(const CCpuSampling&) = delete;
    static CCpuSampling& instance();

    void addThread(std::uint32_t threadId);
    // One time sample per key in ascending order; nothing while time
    // sampling is off.
    void sampleTimes();
    // One memory sample; nothing while time sampling is off.
    void sampleMemory();
    // Appends the CPU-time section and the memory section; returns their size.
    std::uint32_t writeSections(std::string& out) const;

    std::uint32_t processorCount() const { return processors_; }

private:
    struct TimeBuffer {
        std::uint32_t used = 0;
        std::uint32_t key = 0;
        unsigned char* data = nullptr;
    };
    struct MemoryBuffer {
        std::uint32_t count = 0;
        unsigned char* data = nullptr;
    };
    TimeBuffer* newTimeBuffer(std::uint32_t key);

    CPerfConfig& config_;
    LiveSink live_;
    std::uint32_t processors_;
    mutable std::mutex lock_;
    std::map<std::uint32_t, TimeBuffer*> current_;
    std::vector<TimeBuffer*> timeBuffers_;
    std::vector<MemoryBuffer*> memoryBuffers_;
};

}  // namespace Perf
