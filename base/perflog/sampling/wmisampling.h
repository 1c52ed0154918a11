#pragma once
// The disk and network sampler: once a second, the machine's disk activity
// (all physical disks) and the throughput of the enabled network adapter,
// kept for the .plg file and sent live to the perf window's receivers.
//
// Initialization is retried at every access until it succeeded once; the
// sampler's lock covers the refresher as well as the buffers, so a retry on
// the writer's thread never replaces the refresher under the sampling thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/kornel_api.h"
#include "base/perflog/sampling/cpusampling.h"
#include "base/perflog/sampling/wmi.h"

namespace Perf {

class CPerfConfig;

inline constexpr std::uint32_t kDiskSamplesPerBuffer = 5461;
inline constexpr std::uint32_t kNetworkSamplesPerBuffer = 8192;

class KORNEL_API CWmiSampling {
public:
    // rootFolder: where proc/ and sys/ are read ("/" on a running system).
    explicit CWmiSampling(CPerfConfig& config, std::string rootFolder = "/",
                          LiveSink live = &SendLiveToPerfWnd);
    ~CWmiSampling();
    CWmiSampling(const CWmiSampling&) = delete;
    CWmiSampling& operator=(const CWmiSampling&) = delete;

    // The process's sampler, created when missing, then initialized (which
    // returns at once once it has succeeded).
    static CWmiSampling& access();

    // 0 when both the disk and the network object exist.
    int initialize();
    bool initialized() const;
    // The sampling thread's step: refresh, then sample disk and network.
    void refreshAndSample();
    virtual void sampleNetwork();
    virtual void sampleDisk();
    // Appends the disk section and the network section; returns their size.
    std::uint32_t writeSections(std::string& out) const;

private:
    struct Live {
        unsigned char disk[24] = {};
        unsigned char network[16] = {};
        bool haveDisk = false, haveNetwork = false;
        void send(LiveSink sink) const;
    };
    int initializeLocked();
    void sampleDiskLocked(Live& out);
    void sampleNetworkLocked(Live& out);

    struct Buffer {
        std::uint32_t count = 0;
        unsigned char* data = nullptr;
    };
    static Buffer* bufferWithRoom(std::vector<Buffer*>& list, std::uint32_t capacity);
    CPerfConfig& config_;
    std::string root_;
    LiveSink live_;
    std::unique_ptr<CWmiRefresher> refresher_;
    CWbemClassObjectHandle network_;
    CWbemClassObjectHandle disk_;
    std::vector<Buffer*> diskBuffers_;
    std::vector<Buffer*> networkBuffers_;
    mutable std::mutex lock_;
    bool initialized_ = false;
};

}  // namespace Perf
