// After QuitPerfLog the perf window ignores everything: prints what it did.
#include <cstdio>
#include <string>

#include "base/perflog/perfrecord.h"
#include "base/perflog/perfwnd.h"
#include "base/perflog/plgwriter.h"
#include "platform/win/endpoint.h"

int main() {
    Perf::QuitPerfLog();
    Perf::CPerfWnd& wnd = Perf::CPerfWnd::instance();
    wnd.registerReceiver(5);
    wnd.onMessage(Perf::kPerfWndMsg, 0, 6);
    const std::u16string path = u"/x.plg";
    wnd.onCopyData(Perf::kCopyDataLogPath, path.c_str(), (path.size() + 1) * 2);
    // The window made at load stays in place; its thread ends at this message
    // without handling it.
    const bool reachable = win::postLocalMessage(Perf::PerfWndEndpointName(), 0x800F, 0, 7);
    std::printf("receivers=%zu endpoint=%d perfLevel=%lu\n", wnd.receivers().size(),
                reachable ? 1 : 0, Perf::GetPerfLogLevel());
    return 0;
}
