#pragma once
// Multi-process step timing: each process marks the first begin and the
// first end of named steps on the machine-wide millisecond clock and leaves
// one <exe>_<pid>.mpf file in the "multiperf" folder under the log folder; a
// process started with "/makeperf" merges them into perf.txt.
//
// .mpf: records back to back, no header, little-endian: u8 kind (1 begin,
// 2 end), u32 name length n, n name bytes, u32 time. Any local process can
// drop a file there, so the reader checks every count against what is left.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "base/kornel_api.h"
#include "base/perflog/perfdata.h"

namespace Perf {

using MpfMap = std::map<std::string, std::uint32_t>;

// Appends the records of one file; the first value per name is kept. Stops
// at a record that runs past the end, keeping those before it; skips
// records of other kinds.
KORNEL_API void ParseMpf(const std::string& bytes, MpfMap& begins, MpfMap& ends);
// The file image: all begins, then all ends, each in ascending name order.
KORNEL_API std::string BuildMpf(const MpfMap& begins, const MpfMap& ends);
// perf.txt: "<name> <end - begin>\n" for each step with both values nonzero
// and an end not before its begin (as signed 32-bit numbers).
KORNEL_API std::string MergePerfText(const MpfMap& begins, const MpfMap& ends);

class KORNEL_API ZQMultiProcessPerf {
public:
    ZQMultiProcessPerf() = default;
    virtual ~ZQMultiProcessPerf() = default;
    ZQMultiProcessPerf(const ZQMultiProcessPerf&) = delete;
    ZQMultiProcessPerf& operator=(const ZQMultiProcessPerf&) = delete;

    // The process's instance (MultiPerfInit, MultiPerfStub, MultiPerfUnInit).
    static ZQMultiProcessPerf& instance();

    // The folder: "multiperf/" under the current log folder, created.
    void setFolder();
    // Tests: a folder of their own (ending in '/').
    void setFolderForTest(const std::u16string& folder);
    std::u16string folder() const;

    void stub(const char* name, E_LOG_TYPE type, std::uint32_t now);
    // Writes <folder><exe>_<pid>.mpf when anything was recorded; clears the maps.
    void writeFile();
    // Reads every .mpf file of the folder and writes perf.txt.
    void merge();

private:
    mutable std::mutex lock_;
    std::u16string folder_;
    MpfMap begins_;
    MpfMap ends_;
};

// "<exe up to its last dot>_<pid>.mpf"
KORNEL_API std::string MpfFileName();

KORNEL_API void MultiPerfInit();
KORNEL_API void MultiPerfStub(const char* name, E_LOG_TYPE type);
KORNEL_API void MultiPerfUnInit();
KORNEL_API void MultiPerfCalc();
// MultiPerfCalc with the switch given rather than read from the command line.
KORNEL_API void MultiPerfCalcIf(bool makePerf);

}  // namespace Perf
