#pragma once
// The log owner and the recorder's entry points.
//
// CPerfRecord's members are inline, so each library that includes this header
// has its own instance; StartPerfLog/SetPerfLogFile/EndPerfLog live in kornel,
// and the file's header always takes kornel's instance.
#include <cstdint>
#include <cstring>

#include "base/kornel_api.h"
#include "base/perflog/perfdata.h"

namespace Perf {

class CPerfRecord {
public:
    CPerfRecord() { logPath_[0] = 0; }
    CPerfRecord(const CPerfRecord& o) { *this = o; }
    CPerfRecord& operator=(const CPerfRecord& o) {
        startCounter_ = o.startCounter_;
        endCounter_ = o.endCounter_;
        startTick_ = o.startTick_;
        std::memcpy(logPath_, o.logPath_, sizeof logPath_);
        return *this;
    }
    CPerfRecord& operator=(CPerfRecord&& o) { return *this = static_cast<const CPerfRecord&>(o); }

    // Created on first call with the ordinary allocator, never freed. The
    // first call in kornel happens while the library loads.
    static CPerfRecord* GetInstance() {
        static CPerfRecord* instance = new CPerfRecord();
        return instance;
    }

    KORNEL_API void StartPerfLog(const unsigned short* file);
    KORNEL_API void SetPerfLogFile(const unsigned short* file);
    KORNEL_API void EndPerfLog();

    // The start values alone, as StartPerfLog sets them, without the window.
    void SetStartValues(std::uint64_t counter, std::uint32_t tick) {
        startCounter_ = counter;
        startTick_ = tick;
    }

    std::uint64_t startCounter() const { return startCounter_; }
    std::uint64_t endCounter() const { return endCounter_; }
    std::uint32_t startTick() const { return startTick_; }
    const unsigned short* logPath() const { return logPath_; }

private:
    std::uint64_t startCounter_ = 0;
    std::uint64_t endCounter_ = 0;
    std::uint32_t startTick_ = 0;
    unsigned short logPath_[260];
};

KORNEL_API unsigned long GetPerfLogLevel();
KORNEL_API void EnablePerfStub(int on);
KORNEL_API void StartPerfLog(const unsigned short* file);
KORNEL_API void SetPerfLogFile(const unsigned short* file);
KORNEL_API void EndPerfLog();
KORNEL_API void QuitPerfLog();

KORNEL_API void Record(E_LOG_TYPE type, unsigned short level, unsigned short nameId,
                       unsigned short categoryId);
KORNEL_API void __PerfLogBegin(unsigned short level, const char* name, const char* category);
KORNEL_API void __PerfLogEnd(unsigned short level, const char* name, const char* category);
KORNEL_API void Stub(E_LOG_TYPE type, const char* name, unsigned short flags);
KORNEL_API void GetStubs(std::vector<StubTag>& stubs);
KORNEL_API unsigned short GetAverageStubTime(const char* name, unsigned long sinceTick);
KORNEL_API unsigned short AddToStrTable(const char* text);
KORNEL_API void SetThreadName(unsigned long threadId, const char* name);
// Copies the thread's first given name; false and an empty buffer when unnamed.
KORNEL_API bool GetThreadNameText(unsigned long threadId, char* buffer, std::size_t size);

}  // namespace Perf
