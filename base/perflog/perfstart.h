#pragma once
// The recorder's part of kornel's start at load.
#include <string>
#include <vector>

#include "base/kornel_api.h"
#include "base/perflog/perfconfig.h"

namespace Perf {

// Applies the switches to the settings and the recorder: "/perftool" turns
// full recording on, each receiver is registered, each log file path is set
// (unless recording was quit).
KORNEL_API void ApplyPerfSwitches(const PerfSwitches& switches);

// The start sequence: settings from the command line, StartPerfLog (which
// creates the perf window and starts its thread), the two start stubs, the
// merge of the multi-process files ("/makeperf") and this process's own.
KORNEL_API void RunPerfStartSequence(const PerfSwitches& switches);

}  // namespace Perf
