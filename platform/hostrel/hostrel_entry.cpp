// libhostrel.so's entry: the launcher calls zqmain with its application name
// and its own arguments; the host's road runs in a Qt application and its
// exit code is the launcher's.
#include <QApplication>

#include "launcher/hostentry.h"
#include "platform/hostrel/host_app.h"
#include "platform/win/folders.h"

int zqmain(const char16_t*, int argc, char** argv) {
    // Qt keeps a reference to the count for the application's life.
    static int count = 0;
    count = argc;
    QApplication app(count, argv);
    HostApp host(win::applicationRoot());
    return host.run();
}
