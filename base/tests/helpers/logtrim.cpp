// Opens the log file that the test wrote for this program with the maximum
// size argv[1], and logs "after": the logger trims the file as it opens it.
#include <cstdlib>

#include "base/log/zellog.h"
#include "platform/win/strings.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    ZelSetLogMaximumFileSize(std::strtoul(argv[1], nullptr, 10));
    ZelFlushLog(win::asUShort(u"after"));
    return 0;
}
