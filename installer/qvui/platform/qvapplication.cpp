/*
 * Sets up the UI thread's Qt application and framework services, tracks the live native windows,
 * and runs a Qt event loop in which every event first passes through a QvMessageLoop. A LoopFilter
 * installed on the Qt application maps each Qt event to a message number, so the loop's filters
 * can consume it and re-arm the idle phase. While exec() runs, the dispatcher's aboutToBlock
 * signal runs one idle round at a time and wakes the dispatcher again while idle work remains.
 * quit() either exits the running loop or stores its code for the next exec(); removing the last
 * window calls quit(0).
 */
#include "installer/qvui/platform/qvapplication.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QEventLoop>
#include <QtGui/QGuiApplication>

#include <utility>

#include "installer/qvui/core/qvassignlib.h"
#include "installer/qvui/core/qvfile.h"
#include "installer/qvui/kernel/qvtimer.h"
#include "installer/qvui/platform/qvpainter.h"
#include "installer/qvui/platform/qvwindow.h"
#include "installer/qvui/platform/qvwinmessages.h"
#include "installer/qvui/widgets/qvaccessible.h"
#include "installer/qvui/widgets/qvaccessiblebridge.h"

QV_RTTI_IMPL(QvApplication, QvRttiObject, qvFourCC("QAPP"))

QvApplication* QvApplication::instance_ = nullptr;

namespace {

// The message number a Qt event stands for, as far as the loop cares.
std::uint32_t messageOf(const QEvent* e) {
    switch (e->type()) {
        case QEvent::UpdateRequest:
        case QEvent::Expose:
        case QEvent::Paint:
            return qvwin::WM_PAINT;
        case QEvent::MouseMove:
        case QEvent::HoverMove:
            return qvwin::WM_MOUSEMOVE;
        case QEvent::Timer:
            return qvwin::WM_TIMER;
        // Presses and releases of any mouse button all map to the left-button messages.
        case QEvent::MouseButtonPress:
            return qvwin::WM_LBUTTONDOWN;
        case QEvent::MouseButtonRelease:
            return qvwin::WM_LBUTTONUP;
        case QEvent::KeyPress:
            return qvwin::WM_KEYDOWN;
        case QEvent::KeyRelease:
            return qvwin::WM_KEYUP;
        default:
            return qvwin::WM_USER + static_cast<std::uint32_t>(e->type());
    }
}

// Every event of the thread passes the loop's filters and idle bookkeeping.
class LoopFilter final : public QObject {
public:
    explicit LoopFilter(QvMessageLoop* loop) : loop_(loop) {}
    // Returning true stops Qt from delivering the event, so a consuming message filter swallows it
    // for every object of the application.
    bool eventFilter(QObject*, QEvent* e) override { return loop_->onMessage(messageOf(e)); }

private:
    QvMessageLoop* loop_;
};

// QGuiApplication keeps references to argc and argv, so they are static and outlive the
// application object made from them.
char g_appName[] = "halvin";
int g_argc = 1;
char* g_argv[] = {g_appName, nullptr};

}  // namespace

bool QvMessageLoop::rearmsIdle(std::uint32_t message) {
    return message != qvwin::WM_PAINT && message != qvwin::WM_NCMOUSEMOVE &&
           message != qvwin::WM_MOUSEMOVE && message != qvwin::WM_SYSTIMER;
}

void QvMessageLoop::runIdle(const std::function<bool()>& eventPending) {
    while (armed_ && !(eventPending && eventPending())) {
        bool more = false;
        // Every handler is called every round, because the call comes before the ||; a handler
        // that reports more work does not skip the ones after it. For example, with two handlers
        // returning false then true, both run, more ends true and the phase stays armed with
        // count_ at 1.
        for (const IdleHandler& h : idle_) more = h(count_) || more;
        ++count_;
        if (!more) armed_ = false;
    }
}

bool QvMessageLoop::onMessage(std::uint32_t message) {
    // Filters run from the last added to the first; the first one returning true consumes the
    // message, and the idle phase is then not re-armed by it.
    for (int i = filters_.size() - 1; i >= 0; --i)
        if (filters_.at(i)(message)) return true;
    if (rearmsIdle(message)) {
        armed_ = true;
        count_ = 0;
    }
    return false;
}

QvApplication::QvApplication() : QvObject(nullptr) {
    instance_ = this;
    folder_ = qvApplicationDirPath();
    // An existing QGuiApplication is used as it is; only one made here is stored in ownedApp_ for
    // deletion.
    if (!QGuiApplication::instance()) ownedApp_ = new QGuiApplication(g_argc, g_argv);
    // The application ends its loop itself, with its last window.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    qvInitWindowMessages();
    QvAssignLib::instance().initialise();
    qvGdiplusStartup();
    qvRegisterFrameworkClasses();
    qvInstallFrameworkAccessibleFactories();
    qvInstallAccessibilityBridge();
    QvDeferredDelete::instance();
}

QvApplication::~QvApplication() {
    // Each pass takes the first window and removes it after destroy(), whether or not destroy()
    // already removed it.
    while (!windows_.isEmpty()) {
        QvWindow* w = windows_.begin().key();
        w->destroy();
        // A window that did not leave (no native window any more) goes anyway.
        windows_.remove(w);
    }
    // Removing the last window calls quit(0), which leaves a pending quit because no loop runs
    // now; it is dropped here.
    quitPending_ = false;
    QvDeferredDelete::instance().flushAll();
    qvGdiplusShutdown();
    QvAssignLib::instance().clear();
    instance_ = nullptr;
    // The filter is deleted before the Qt application it was installed on.
    delete filter_;
    filter_ = nullptr;
    delete ownedApp_;
    ownedApp_ = nullptr;
}

int QvApplication::exec() {
    // With no windows, or when called while a loop already runs, it returns 0 without running.
    if (windows_.isEmpty() || running_) return 0;
    if (quitPending_) {
        quitPending_ = false;
        return quitCode_;
    }
    // The filter is installed once and stays for later calls of exec().
    if (!filter_) {
        filter_ = new LoopFilter(&loop_);
        QCoreApplication::instance()->installEventFilter(filter_);
    }
    QEventLoop loop;
    QMetaObject::Connection idle;
    // Qt shows no queue without taking from it: after one round the loop
    // goes round once more (delivering whatever came meanwhile, which may
    // re-arm) and comes back here before it would wait.
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance())
        idle = QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, filter_, [this, d] {
            bool ran = false;
            // The callback reports no pending event the first time and a pending one the second,
            // so each aboutToBlock runs exactly one idle round; wakeUp() keeps the dispatcher from
            // waiting while the phase is still armed.
            loop_.runIdle([&ran] { return std::exchange(ran, true); });
            if (loop_.isIdleArmed()) d->wakeUp();
        });
    // quit() reaches the running loop through this pointer; once it is cleared, later quits are
    // stored instead.
    running_ = &loop;
    const int code = loop.exec();
    running_ = nullptr;
    QObject::disconnect(idle);
    quitPending_ = false;
    return code;
}

void QvApplication::quit(int code) {
    if (running_) {
        running_->exit(code);
        return;
    }
    quitPending_ = true;
    quitCode_ = code;
}

void QvApplication::addWindow(QvWindow* window) {
    // Null windows and windows already in the set are ignored.
    if (window && !windows_.contains(window)) windows_.insert(window, true);
}

void QvApplication::removeWindow(QvWindow* window) {
    // A window that is not in the set changes nothing and ends no loop.
    if (windows_.remove(window) == 0) return;
    if (windows_.isEmpty()) quit(0);
}
