// Takes the named lock given as argv[1], appends argv[2] lines "pid i" to the
// file argv[3] one at a time under the lock, then exits.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win/namedlock.h"

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    win::NamedLock lock(argv[1]);
    const int n = std::atoi(argv[2]);
    for (int i = 0; i < n; ++i) {
        if (!lock.lock()) return 3;
        // Read-modify-write: only safe while the lock excludes the other writer.
        std::string content;
        if (FILE* f = std::fopen(argv[3], "rb")) {
            char buf[4096];
            std::size_t r;
            while ((r = std::fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, r);
            std::fclose(f);
        }
        content += std::to_string(getpid()) + " " + std::to_string(i) + "\n";
        FILE* f = std::fopen(argv[3], "wb");
        if (!f) return 4;
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
        lock.unlock();
    }
    return 0;
}
