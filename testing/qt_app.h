#pragma once
// The QCoreApplication of a test process: made on the first call, on the
// calling thread (the test thread), and never destroyed, so that Qt objects
// of any test find an application and an event loop on that thread.
//
//   orvtest::qtApp();
//   ... QSignalSpy spy(...); ASSERT_TRUE(orvtest::processEventsUntil([&] { return spy.count() == 1;
//   }));
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace orvtest {

inline QCoreApplication* qtApp() {
    static int argc = 1;
    static char name[] = "orvtest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* const app = QCoreApplication::instance()
                                             ? QCoreApplication::instance()
                                             : new QCoreApplication(argc, argv);
    return app;
}

// Runs the calling thread's events until `done` holds, at most `limitMs` of
// wall time (a bound against hangs, never a wait the test relies on).
// The loop wakes on every event and on a short tick, to look at `done` again.
template <typename F>
bool processEventsUntil(F done, int limitMs = 10000) {
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    tick.start();
    while (!done()) {
        if (t.elapsed() > limitMs) return false;
        loop.exec();
    }
    return true;
}

}  // namespace orvtest
