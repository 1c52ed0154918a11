// Pushes a record while running, then again from a static destructor that
// runs after the report client's own (it was made first): the late push must
// be dropped, not reach the destroyed broker. Prints the late push's answer.
#include <cstdio>

#include "base/webreport/zel_uni_report.h"

namespace {

struct LatePusher {
    ~LatePusher() {
        const bool pushed = ZelWeb::Push("p", "k", "s", R"({"late":1})");
        std::printf("late-push=%d\n", pushed ? 1 : 0);
        std::fflush(stdout);
    }
} g_latePusher;

}  // namespace

int main() {
    return ZelWeb::Push("p", "k", "s", R"({"early":1})") ? 0 : 1;
}
