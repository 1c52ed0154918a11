#pragma once
// The .plg file: a 48-byte header and sections back to back, little-endian,
// no padding. Section sizes come from one snapshot of the counts, taken
// before anything is written, and the bodies are written from that snapshot.
// Fields that held 32-bit addresses keep their width: the module and stack
// sections store the low 32 bits of each address.
#include <cstdint>
#include <string>
#include <vector>

#include "base/kornel_api.h"

namespace Perf {

class CPerfConfig;
class CPerfLogData;
class CPerfStrTable;
class CThreadNameTable;
class CPerfRecord;
class CStackSampling;
class CCpuSampling;
class CWmiSampling;

inline constexpr std::uint32_t kPlgMagic = 0x66726570;  // "perf"

enum PlgSection : std::uint32_t {
    kSecEvents = 1,
    kSecStubs = 2,
    kSecStrings = 3,
    kSecModules = 4,
    kSecStacks = 5,
    kSecCpuTimes = 6,
    kSecMemory = 7,
    kSecThreadNames = 8,
    kSecDisk = 9,
    kSecNetwork = 10,
};

struct PlgSources {
    CPerfConfig& config;
    CPerfStrTable& strings;
    CPerfLogData& data;
    CThreadNameTable& threadNames;
    const CPerfRecord& record;  // header counters and tick
    std::uint32_t processId;
    // The samplers; a missing one gives its sections without samples.
    const CStackSampling* stacks = nullptr;
    const CCpuSampling* cpu = nullptr;
    const CWmiSampling* wmi = nullptr;
};

// The whole file as bytes.
KORNEL_API std::string BuildPlg(const PlgSources& src);
// Writes the file; an empty path means DefaultPlgPath(). False when it cannot
// be written (nothing is reported to the caller of EndPerfLog).
KORNEL_API bool WritePlg(const PlgSources& src, const std::string& path);

// The log folder: <application data>/Orvanto/clientsdk/log, created when missing.
KORNEL_API std::string PerfLogFolder();
// <log folder>/<executable name up to its last dot>.plg
KORNEL_API std::string DefaultPlgPath();

}  // namespace Perf
