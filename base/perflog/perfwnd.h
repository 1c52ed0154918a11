#pragma once
// The recorder's window: an outside performance tool registers a receiver
// with it, starts and stops full recording, names the .plg file (inside the
// log folder only) and receives live samples.
//
// The window logic is here; the transport that carries its messages between
// processes is a PerfWndTransport. Receivers are 32-bit ids (the design's
// window handles). After QuitPerfLog every operation does nothing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "base/kornel_api.h"

namespace Perf {

inline constexpr std::uint32_t kPerfWndMsg = 0x800F;  // start 0, stop 1, complete 3
inline constexpr std::uint32_t kPerfLogMsgWndMsg = 0x80FF;
inline constexpr std::uint32_t kCopyDataLogPath = 2;  // tool to recorder: UTF-16 path
inline constexpr const char* kPerfWndClass = "szQVPerfLogWndClass";
inline constexpr const char* kPerfWndTitleFormat = "PerfSamplingWndName_%d";
inline constexpr const char* kPerfLogMsgWndTitleFormat = "ZQPerfLogMsgWnd_%d";
inline constexpr std::size_t kPathBufferUnits = 1024;

// Live samples sent to the receivers (copy-data kinds 0 to 4): little-endian,
// no padding. The samplers and the dispatch timing fill them.
inline constexpr std::uint32_t kLiveCpuTimes = 0;
inline constexpr std::uint32_t kLiveMemory = 1;
inline constexpr std::uint32_t kLiveLongDispatch = 2;
inline constexpr std::uint32_t kLiveDisk = 3;
inline constexpr std::uint32_t kLiveNetwork = 4;
inline constexpr std::uint32_t kLiveKeyProcess = 0;
inline constexpr std::uint32_t kLiveKeyMachine = 0xFFFFFFFF;

#pragma pack(push, 1)
struct LiveCpuTimes {
    std::uint32_t processorCount;
    std::uint32_t key;  // kLiveKeyProcess or kLiveKeyMachine
    std::uint64_t counter;
    std::uint32_t userTime;    // low 32 bits of 100 ns units
    std::uint32_t kernelTime;  // for the machine: kernel minus idle
};
struct LiveMemory {
    std::uint64_t counter;
    std::uint32_t workingSet;
    std::uint32_t privateBytes;
};
struct LiveLongDispatch {
    std::uint32_t threadId;
    char threadName[512];  // zero-terminated, empty when unnamed
    std::uint32_t reserved;
    std::uint64_t startCounter;
    std::uint64_t endCounter;
};
struct LiveDisk {
    std::uint64_t counter;
    std::uint32_t writeBytesPerSec;
    std::uint32_t readBytesPerSec;
    std::uint32_t avgQueueLength;
    std::uint32_t reserved;
};
struct LiveNetwork {
    std::uint64_t counter;
    std::uint32_t sentBytesPerSec;
    std::uint32_t receivedBytesPerSec;
};
#pragma pack(pop)
static_assert(sizeof(LiveCpuTimes) == 24 && sizeof(LiveMemory) == 16 &&
              sizeof(LiveLongDispatch) == 536 && sizeof(LiveDisk) == 24 &&
              sizeof(LiveNetwork) == 16);
static_assert(offsetof(LiveCpuTimes, counter) == 8 && offsetof(LiveLongDispatch, reserved) == 516 &&
              offsetof(LiveLongDispatch, startCounter) == 520 &&
              offsetof(LiveDisk, reserved) == 20);

// Carries the window's messages. Calls may come from any thread.
class PerfWndTransport {
public:
    virtual ~PerfWndTransport() = default;
    // Starts receiving for CPerfWnd::existing(); called once it is set.
    virtual void start() {}
    virtual void post(std::uint32_t receiver, std::uint32_t msg, std::uint64_t wParam,
                      std::uint64_t lParam) = 0;
    // Returns after the receiver handled the data or could not be reached.
    virtual void sendCopyData(std::uint32_t receiver, std::uint32_t kind, const void* data,
                              std::size_t size) = 0;
    // To this process's perf-log message window; nowhere when there is none.
    virtual void postToMsgWnd(std::uint32_t msg, std::uint64_t wParam, std::uint64_t lParam) = 0;
};

class KORNEL_API CPerfWnd {
public:
    // The process's window, created on first use; never freed. Creation
    // starts the window's transport unless the quit flag is set.
    static CPerfWnd& instance();
    // Null until something created it.
    static CPerfWnd* existing();

    explicit CPerfWnd(PerfWndTransport* transport);
    CPerfWnd(const CPerfWnd&) = delete;
    CPerfWnd& operator=(const CPerfWnd&) = delete;

    void registerReceiver(std::uint32_t window);
    void unregisterReceiver(std::uint32_t window);
    void send(std::uint32_t kind, const void* data, std::size_t size);
    void notifyComplete();

    // Handlers of the window thread.
    void onMessage(std::uint32_t msg, std::uint64_t wParam, std::uint64_t lParam);
    void onCopyData(std::uint32_t kind, const void* data, std::size_t size);

    std::set<std::uint32_t> receivers() const;

private:
    PerfWndTransport* transport_;
    mutable std::mutex lock_;
    std::set<std::uint32_t> receivers_;
};

KORNEL_API bool PerfQuitFlag();
// True when path names a file inside PerfLogFolder() (after normalising).
KORNEL_API bool IsInsidePerfLogFolder(const std::string& path);

using PerfWndTransportFactory = std::unique_ptr<PerfWndTransport> (*)();
// The transport of the window that instance() creates: the local endpoints
// unless a test installs another before the first use.
KORNEL_API void SetPerfWndTransportFactory(PerfWndTransportFactory factory);
KORNEL_API PerfWndTransportFactory DefaultPerfWndTransportFactory();

// Endpoint names of the local-endpoint transport.
KORNEL_API std::string PerfWndEndpointName();
KORNEL_API std::string PerfReceiverEndpointName(std::uint32_t receiver);
KORNEL_API std::string PerfLogMsgWndEndpointName();

}  // namespace Perf
