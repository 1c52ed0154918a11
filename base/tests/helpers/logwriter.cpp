// Logs argv[2] statements "rec <i>" into the folder argv[1], flushing now and
// then so that its writes interleave with another writer's.
#include <cstdlib>

#include "base/log/zellog.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    ZelSetLogPath(argv[1]);
    const int n = std::atoi(argv[2]);
    for (int i = 0; i < n; ++i) {
        ZELLOG("Writer", 1) << "rec " << i;
        if (i % 50 == 49) ZelFlushLog(nullptr);
    }
    return 0;
}
