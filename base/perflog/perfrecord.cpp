/*
 * Implements the recorder's entry points: CPerfRecord's start, file and end methods, plus free
 * functions that forward to the process-wide singletons. StartPerfLog stamps the start counter and
 * tick, then creates the API hook switch and the perf window. EndPerfLog stamps the end counter,
 * turns the hooks off, gathers the settings, tables, event store, this record and the samplers
 * into PlgSources, and writes the file with WritePlg. It then clears the path and notifies the
 * window.
 */
#include "base/perflog/perfrecord.h"

#include <unistd.h>

#include "base/perflog/perfconfig.h"
#include "base/perflog/perfwnd.h"
#include "base/perflog/plgwriter.h"
#include "base/perflog/sampling/apihook.h"
#include "base/perflog/sampling/cpusampling.h"
#include "base/perflog/sampling/stacksampling.h"
#include "base/perflog/sampling/wmisampling.h"
#include "platform/win/clock.h"
#include "platform/win/strings.h"

namespace Perf {

namespace {
// Copies at most 259 units and always terminates, so a longer path is cut short and a null source
// gives an empty path.
void copyPath(unsigned short (&dst)[260], const unsigned short* src) {
    std::size_t n = 0;
    if (src)
        for (; n < 259 && src[n]; ++n) dst[n] = src[n];
    dst[n] = 0;
}
}  // namespace

void CPerfRecord::StartPerfLog(const unsigned short* file) {
    // A null file keeps the path set earlier, for example one set by SetPerfLogFile from
    // "-PerfLogFile=".
    if (file) copyPath(logPath_, file);
    startCounter_ = win::nanoCounter();
    startTick_ = win::tickCount();
    // Both calls are made only to create the singletons.
    CApiHookSwitch::instance();
    CPerfWnd::instance();
}

void CPerfRecord::SetPerfLogFile(const unsigned short* file) {
    if (file) copyPath(logPath_, file);
}

void CPerfRecord::EndPerfLog() {
    endCounter_ = win::nanoCounter();
    // The hooks stay off after a file is written.
    CApiHookSwitch::instance().set(0);
    CPerfConfig& config = CPerfConfig::instance();
    // The WMI sampler is included only while wmiSampling is nonzero at the time of the write.
    const PlgSources src{config,
                         CPerfStrTable::instance(),
                         CPerfLogData::instance(),
                         CThreadNameTable::instance(),
                         *CPerfRecord::GetInstance(),
                         static_cast<std::uint32_t>(::getpid()),
                         &CStackSampling::instance(),
                         &CCpuSampling::instance(),
                         config.wmiSampling ? &CWmiSampling::access() : nullptr};
    // The UTF-16 path is converted to UTF-8 for WritePlg.
    WritePlg(src, win::utf16ToUtf8(win::asU16(logPath_)));
    // Cleared, so a later log needs its path set again.
    logPath_[0] = 0;
    CPerfWnd::instance().notifyComplete();
}

unsigned long GetPerfLogLevel() {
    return CPerfConfig::instance().perfLevel.load(std::memory_order_relaxed);
}
void EnablePerfStub(int on) {
    // Any nonzero value turns stubs on.
    CPerfConfig::instance().stubsEnabled = static_cast<std::uint32_t>(on);
}
void StartPerfLog(const unsigned short* file) {
    CPerfRecord::GetInstance()->StartPerfLog(file);
}
void SetPerfLogFile(const unsigned short* file) {
    CPerfRecord::GetInstance()->SetPerfLogFile(file);
}
void EndPerfLog() {
    CPerfRecord::GetInstance()->EndPerfLog();
}

void Record(E_LOG_TYPE type, unsigned short level, unsigned short nameId,
            unsigned short categoryId) {
    CPerfLogData::instance().record(type, level, nameId, categoryId);
}
void __PerfLogBegin(unsigned short level, const char* name, const char* category) {
    // The level is tested before interning, so a filtered call adds no texts to the string table.
    if (level > GetPerfLogLevel()) return;
    // Interned in a separate statement so that, for two new texts, the name always gets the lower
    // id; the evaluation order of function arguments is unspecified.
    const unsigned short n = AddToStrTable(name);
    Record(E_LOG_BEGIN, level, n, AddToStrTable(category));
}
void __PerfLogEnd(unsigned short level, const char* name, const char* category) {
    if (level > GetPerfLogLevel()) return;
    const unsigned short n = AddToStrTable(name);
    Record(E_LOG_END, level, n, AddToStrTable(category));
}
void Stub(E_LOG_TYPE type, const char* name, unsigned short flags) {
    CPerfLogData::instance().stub(type, name, flags);
}
void GetStubs(std::vector<StubTag>& stubs) {
    CPerfLogData::instance().getStubs(stubs);
}
unsigned short GetAverageStubTime(const char* name, unsigned long sinceTick) {
    // Only the low 32 bits of sinceTick are used.
    return CPerfLogData::instance().averageStubTime(name, static_cast<std::uint32_t>(sinceTick));
}
unsigned short AddToStrTable(const char* text) {
    return CPerfStrTable::instance().add(text);
}
void SetThreadName(unsigned long threadId, const char* name) {
    CThreadNameTable::instance().set(static_cast<std::uint32_t>(threadId), name);
}
bool GetThreadNameText(unsigned long threadId, char* buffer, std::size_t size) {
    return CThreadNameTable::instance().lookup(static_cast<std::uint32_t>(threadId), buffer, size);
}

}  // namespace Perf
