// Loads kornel and prints what its start at load left behind.
#include <cstdio>
#include <vector>

#include "base/perflog/perfconfig.h"
#include "base/perflog/perfrecord.h"
#include "base/perflog/perfwnd.h"
#include "platform/win/endpoint.h"

int main() {
    // An outside tool can reach the window of any process from its load on.
    const bool reachable = win::postLocalMessage(Perf::PerfWndEndpointName(), 0, 0, 0);
    const Perf::PerfSwitches& s = Perf::ProcessPerfSwitches();
    std::vector<Perf::StubTag> stubs;
    Perf::GetStubs(stubs);
    std::printf("perfLevel=%lu stubs=%zu window=%d endpoint=%d receivers=%zu nopool=%d\n",
                Perf::GetPerfLogLevel(), stubs.size(), Perf::CPerfWnd::existing() ? 1 : 0,
                reachable ? 1 : 0,
                Perf::CPerfWnd::existing() ? Perf::CPerfWnd::existing()->receivers().size() : 0,
                s.disableMemPool ? 1 : 0);
    return 0;
}
