// Exit code: bit 0 level 2 passes, bit 1 level 3 passes, bit 2 level 0 passes.
#include "base/log/zellog.h"

int main() {
    return (ZelIsLogLevelEnabled(2) ? 1 : 0) | (ZelIsLogLevelEnabled(3) ? 2 : 0) |
           (ZelIsLogLevelEnabled(0) ? 4 : 0);
}
