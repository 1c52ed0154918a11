#include "base/perflog/perfstart.h"

#include "base/perflog/multiperf.h"
#include "base/perflog/perfrecord.h"
#include "base/perflog/perfwnd.h"
#include "platform/win/strings.h"

namespace Perf {

void ApplyPerfSwitches(const PerfSwitches& switches) {
    CPerfConfig& config = CPerfConfig::instance();
    if (switches.perfTool) config.enableAll();
    for (const PerfSwitchAction& a : switches.actions) {
        if (a.kind == PerfSwitchAction::Receiver) {
            CPerfWnd::instance().registerReceiver(a.receiver);
        } else {
            CPerfWnd::instance();
            if (!PerfQuitFlag()) SetPerfLogFile(win::asUShort(a.path.c_str()));
        }
    }
}

void RunPerfStartSequence(const PerfSwitches& switches) {
    ApplyPerfSwitches(switches);
    // Creates the perf window, so that an outside tool can attach to any
    // process from its load on.
    StartPerfLog(nullptr);
    Stub(E_LOG_BEGIN, "startup", 0);
    Stub(E_LOG_BEGIN, "startup.init", 0);
    MultiPerfCalcIf(switches.makePerf);
    MultiPerfInit();
}

}  // namespace Perf
