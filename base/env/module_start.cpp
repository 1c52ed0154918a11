// kornel's start when the library is loaded: the recorder's settings from
// the command line and its start sequence, then the start marker. Kept light:
// the perf window's endpoint and thread are the only things set up.
#include "base/env/trace.h"
#include "base/perflog/perfconfig.h"
#include "base/perflog/perfstart.h"
#include "platform/win/process.h"

namespace Perf {
const PerfSwitches& ProcessPerfSwitches() {
    static const PerfSwitches switches =
        ParsePerfSwitches(win::commandLine(), win::commandLineArgs());
    return switches;
}
}  // namespace Perf

namespace {
__attribute__((constructor)) void kornelProcessAttach() {
    Perf::RunPerfStartSequence(Perf::ProcessPerfSwitches());
    Kornel::WriteStartMarker();
}
}  // namespace
