/*
 * Turns two quit routes into one handler call on the UI thread. A notifier watches the main
 * frame's local endpoint, and onEndpoint() drains it. SIGTERM goes through a self-pipe whose read
 * end a second notifier watches. Both routes end in fire(), which latches fired_ so the handler
 * runs at most once. The constructor installs the signal handler, and the destructor restores the
 * previous handling before it closes the pipe.
 */
#include "platform/hostrel/quit_watcher.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/log/zellog.h"
#include "platform/win/endpoint.h"

namespace {

// The self-pipe of SIGTERM: the handler writes one byte, the UI thread reads.
int g_pipe[2] = {-1, -1};
struct sigaction g_previous;

// Runs in signal context, so it only writes one byte and restores errno for the interrupted code.
// On the non-blocking pipe, a write to a full pipe fails instead of blocking, and the bytes
// already pending still wake the reader.
extern "C" void onSigterm(int) {
    const int saved = errno;
    const char byte = 1;
    (void)!::write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

QuitWatcher::QuitWatcher(std::function<void(const std::string&)> onQuit, QObject* parent)
    : QObject(parent), onQuit_(std::move(onQuit)) {
    endpoint_ = win::LocalEndpoint::create(kMainFrameName);
    if (endpoint_) {
        endpointNotifier_ =
            std::make_unique<QSocketNotifier>(endpoint_->fd(), QSocketNotifier::Read);
        QObject::connect(endpointNotifier_.get(), &QSocketNotifier::activated, this,
                         [this] { onEndpoint(); });
    } else {
        ZELLOG("Hostrel", 1) << "main frame endpoint taken: the quit request comes by signal only";
    }
    // O_NONBLOCK keeps the handler from stalling and lets the drain loop in onSignal() end on an
    // empty pipe. If pipe2 fails, no SIGTERM handler is installed.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        signalNotifier_ = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
        QObject::connect(signalNotifier_.get(), &QSocketNotifier::activated, this,
                         [this] { onSignal(); });
        struct sigaction sa {};
        sa.sa_handler = onSigterm;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &sa, &g_previous);
    }
}

QuitWatcher::~QuitWatcher() {
    // The old handling comes back before the pipe closes, so no later SIGTERM reaches onSigterm
    // with closed descriptors.
    if (signalNotifier_) {
        ::sigaction(SIGTERM, &g_previous, nullptr);
        signalNotifier_.reset();
        ::close(g_pipe[0]);
        ::close(g_pipe[1]);
        g_pipe[0] = g_pipe[1] = -1;
    }
    endpointNotifier_.reset();
    endpoint_.reset();
}

void QuitWatcher::onEndpoint() {
    win::LocalMessage m;
    // Timeout 0 reads only what is already queued. Other messages are logged and dropped, and the
    // quit request ends the loop.
    while (endpoint_->receive(m, 0)) {
        if (m.message == kQuitRequestMessage) {
            fire("message");
            return;
        }
        ZELLOG("Hostrel", 1) << "main frame: message " << m.message << " ignored";
    }
}

void QuitWatcher::onSignal() {
    char buf[16];
    // Reads until the pipe is empty, so several SIGTERMs in a row produce one fire() call.
    while (::read(g_pipe[0], buf, sizeof buf) > 0) {
    }
    fire("signal");
}

void QuitWatcher::fire(const std::string& why) {
    if (fired_) return;
    fired_ = true;
    ZELLOG("Hostrel", 1) << "quit requested by " << why;
    if (onQuit_) onQuit_(why);
}
