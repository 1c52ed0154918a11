// Returns from main while another thread keeps setting the folder argv[1],
// logging and flushing, so all of it overlaps the static destructors of the exit.
#include <atomic>
#include <thread>

#include "base/log/zellog.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    ZelSetLogPath(argv[1]);
    static std::atomic<int> flushes{0};
    static const char* folder = argv[1];
    std::thread([] {
        for (;;) {
            ZelSetLogPath(folder);
            ZELLOG("Exit", 1) << "flush " << flushes.load();
            ZelFlushLog(nullptr);
            flushes.fetch_add(1);
        }
    }).detach();
    while (flushes.load() < 20) std::this_thread::yield();
    return 0;
}
