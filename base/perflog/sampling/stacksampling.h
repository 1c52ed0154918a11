#pragma once
// The stack sampler: every 30 ms, one capture of each registered thread's
// call stack, kept in large buffers for the .plg file (modules and stack
// samples). A capture that equals the thread's last one only raises that
// sample's repeat count.
//
// Addresses are stored as their low 32 bits: the file's fields are 32-bit.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/kornel_api.h"

namespace Perf {

class CPerfConfig;

inline constexpr std::uint32_t kSampleBufferBytes = 131072;
inline constexpr std::uint32_t kLargestStackSample = 16 + 64 * 4;
inline constexpr std::uint32_t kMaxModules = 1024;
inline constexpr std::size_t kModuleRecordBytes = 660;

class KORNEL_API CStackSampling {
public:
    // Captures a thread: the number of addresses, or -1 when it failed.
    using Capture = int (*)(std::uint32_t threadId, std::uintptr_t* frames, int maxFrames);

    explicit CStackSampling(CPerfConfig& config, Capture capture = nullptr);
    ~CStackSampling();
    CStackSampling(const CStackSampling&) = delete;
    CStackSampling& operator=(const CStackSampling&) = delete;
    static CStackSampling& instance();

    // Registers a thread; a second call for it changes nothing.
    void addThread(std::uint32_t threadId);
    // One capture of every registered thread, in ascending id; nothing while
    // stack sampling is off.
    void sampleStacks();
    // Appends the module section and the stack section; returns their size.
    std::uint32_t writeSections(std::string& out) const;

    struct BufferView {
        std::uint32_t threadId;
        std::string bytes;  // the used part
    };
    std::vector<BufferView> buffers() const;

private:
    struct Buffer {
        std::uint32_t used = 0;
        std::uint32_t threadId = 0;
        unsigned char* data = nullptr;
        std::int64_t last = -1;  // offset of the last sample, -1 for none
    };
    Buffer* newBuffer(std::uint32_t threadId);

    CPerfConfig& config_;
    Capture capture_;
    mutable std::mutex lock_;
    std::map<std::uint32_t, Buffer*> current_;  // null until the thread's first sample
    std::vector<Buffer*> buffers_;              // creation order, never freed while alive
};

// The loaded-module section alone (kind 4); its size, 0 when left out.
KORNEL_API std::uint32_t WriteModuleSection(std::string& out);

}  // namespace Perf
