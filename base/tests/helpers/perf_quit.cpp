// After QuitPerfLog the perf window is an empty object: prints what it did.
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
    const bool reachable = win::postLocalMessage(Perf::PerfWndEndpointName(), 0x800F, 0, 0);
    std::printf("receivers=%zu endpoint=%d\n", wnd.receivers().size(), reachable ? 1 : 0);
    return 0;
}
