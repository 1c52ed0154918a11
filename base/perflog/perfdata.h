#pragma once
// The store of the performance recorder: per-thread event buffers, stubs, the
// string table and thread names.
//
// One store of each kind serves the process (the accessors below); tests make
// their own instances so that a recording starts from nothing. Nothing stored
// is ever removed.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/kornel_api.h"

namespace Perf {

class CPerfConfig;

enum E_LOG_TYPE : unsigned short { E_LOG_BEGIN = 1, E_LOG_END = 2 };

// One event; written to the file field by field as 16 bytes.
struct PerfEvent {
    std::uint16_t type;
    std::uint16_t level;
    std::uint16_t nameId;
    std::uint16_t categoryId;
    std::uint64_t counter;
};

// 40 bytes in the file.
struct StubTag {
    std::uint16_t type = 0;
    std::uint16_t nameId = 0;
    std::uint32_t tick = 0;
    std::uint64_t counter = 0;
    std::uint32_t userTime = 0;    // low 32 bits of 100-ns units
    std::uint32_t kernelTime = 0;  // low 32 bits of 100-ns units
    std::uint32_t workingSet = 0;
    std::uint32_t privateBytes = 0;
    std::uint32_t threadId = 0;
    std::uint32_t reserved = 0;
};

inline constexpr std::uint32_t kEventBufferCapacity = 8192;
inline constexpr std::uint32_t kMaxStubs = 1000;
// Returned once every other id is taken; never names a text of the table.
inline constexpr std::uint16_t kStrTableFull = 0xFFFF;

// Texts interned to 16-bit ids in order of first insertion.
class KORNEL_API CPerfStrTable {
public:
    static CPerfStrTable& instance();
    std::uint16_t add(const char* text);
    // Texts in id order.
    std::vector<std::string> snapshot() const;

private:
    mutable std::mutex lock_;
    std::map<std::string, std::uint16_t> ids_;
    std::vector<const std::string*> byId_;
};

class KORNEL_API CThreadNameTable {
public:
    struct Entry {
        std::uint32_t threadId;
        std::uint16_t nameId;
        std::string name;  // the first name given; later names change only nameId
    };
    explicit CThreadNameTable(CPerfStrTable& strings) : strings_(strings) {}
    static CThreadNameTable& instance();
    void set(std::uint32_t threadId, const char* name);
    bool lookup(std::uint32_t threadId, char* buffer, std::size_t size) const;
    std::vector<Entry> snapshot() const;  // ascending thread id

private:
    CPerfStrTable& strings_;
    mutable std::mutex lock_;
    std::map<std::uint32_t, Entry> entries_;
};

// Events and stubs.
class KORNEL_API CPerfLogData {
public:
    struct Buffer {
        std::atomic<std::uint32_t> count{0};  // published after the event's fields
        std::uint32_t capacity = kEventBufferCapacity;
        std::uint32_t threadId = 0;
        PerfEvent* events = nullptr;  // null when its allocation failed
    };
    struct BufferSnapshot {
        std::uint32_t threadId;
        std::uint32_t count;
        const PerfEvent* events;
    };

    CPerfLogData(CPerfConfig& config, CPerfStrTable& strings);
    ~CPerfLogData();
    CPerfLogData(const CPerfLogData&) = delete;
    CPerfLogData& operator=(const CPerfLogData&) = delete;
    static CPerfLogData& instance();

    void record(E_LOG_TYPE type, unsigned short level, unsigned short nameId,
                unsigned short categoryId);
    void stub(E_LOG_TYPE type, const char* name, unsigned short flags);
    // Appends a finished stub under the stub rules (switch, 1,000 per process).
    void appendStub(const StubTag& stub);
    void getStubs(std::vector<StubTag>& out) const;
    unsigned short averageStubTime(const char* name, std::uint32_t sinceTick);

    // Buffers in creation order with their counts taken once: the file's
    // sizes and bodies both come from this.
    std::vector<BufferSnapshot> snapshotEvents() const;

    // Tests: the allocator of event arrays (count, size; zero-filled, null on failure).
    void setArrayAllocatorForTest(void* (*alloc)(std::size_t, std::size_t)) { alloc_ = alloc; }

private:
    Buffer* currentBuffer();

    CPerfConfig& config_;
    CPerfStrTable& strings_;
    const std::uint64_t serial_;
    mutable std::mutex lock_;
    std::vector<StubTag> stubs_;
    std::uint32_t stubCount_ = 0;
    std::vector<Buffer*> buffers_;
    std::map<std::uint32_t, Buffer*> current_;  // slow path of the thread-local slot
    void* (*alloc_)(std::size_t, std::size_t);
};

// Process memory counters in bytes (0 when they cannot be read).
KORNEL_API void ProcessMemoryCounters(std::uint32_t& workingSet, std::uint32_t& privateBytes);
KORNEL_API std::uint32_t CurrentThreadId();

}  // namespace Perf
