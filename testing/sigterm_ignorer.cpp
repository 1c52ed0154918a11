// sigterm_ignorer: a running client for the installer's tests, copied into
// an install folder as studara. It keeps running until it is killed: a
// SIGTERM is only noted (one "T" appended to the file SIGTERM_IGNORER_LOG
// names). With the argument "--honour" a SIGTERM ends it, as it ends any
// program. Once set up, it writes one byte to the descriptor
// SIGTERM_IGNORER_READY_FD names and closes it. When SIGTERM_IGNORER_ENDPOINT
// names a local endpoint, it holds that endpoint (as the client holds its
// main frame's) and appends each message it receives, as "message wParam
// lParam" and a line feed, to the file SIGTERM_IGNORER_MESSAGES names.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/win/endpoint.h"

namespace {

int g_log = -1;

void noteTerm(int) {
    if (g_log >= 0) (void)!write(g_log, "T", 1);
}

}  // namespace

int main(int argc, char** argv) {
    const bool honour = argc > 1 && std::strcmp(argv[1], "--honour") == 0;
    if (const char* log = std::getenv("SIGTERM_IGNORER_LOG"); log && *log)
        g_log = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (!honour) {
        struct sigaction sa {};
        sa.sa_handler = noteTerm;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGTERM, &sa, nullptr);
    }
    std::unique_ptr<win::LocalEndpoint> endpoint;
    int messages = -1;
    if (const char* name = std::getenv("SIGTERM_IGNORER_ENDPOINT"); name && *name) {
        endpoint = win::LocalEndpoint::create(name);
        if (!endpoint) return 3;
        if (const char* file = std::getenv("SIGTERM_IGNORER_MESSAGES"); file && *file)
            messages = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
    if (const char* fd = std::getenv("SIGTERM_IGNORER_READY_FD"); fd && *fd) {
        const int ready = std::atoi(fd);
        (void)!write(ready, "R", 1);
        close(ready);
    }
    for (;;) {
        if (!endpoint) {
            pause();
            continue;
        }
        win::LocalMessage m;
        if (!endpoint->receive(m, -1) || messages < 0) continue;
        const std::string line = std::to_string(m.message) + " " + std::to_string(m.wParam) + " " +
                                 std::to_string(m.lParam) + "\n";
        (void)!write(messages, line.data(), line.size());
    }
}
