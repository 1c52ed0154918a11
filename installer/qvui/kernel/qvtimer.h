#pragma once
// Timers and deferred deletion, all on the UI thread's event loop.
//
// QvTimer is an interval timer whose timeout is a signal. Every active timer
// is a timer of one hidden service window (a QObject), which exists exactly
// while at least one timer runs; ids come from the service's counter and are
// not reused below it. The service reads no clock itself: its window's timers
// fire on the Qt event loop, or, in tests, on a fake clock that stands in for
// the window (QvTimerService::setWindowFactory).
//
// qvDeleteLater queues an object for deletion after the current dispatch:
// one flush is posted to the UI thread's event queue, and deletes the
// entries queued so far, in order, skipping objects that are already gone;
// objects queued during a flush wait for the next one.
//
// Thread rules: UI thread only.
#include "installer/qvui/core/qvlist.h"
#include "installer/qvui/core/qvmap.h"
#include "installer/qvui/core/qvmetaclass.h"
#include "installer/qvui/core/qvobject.h"
#include "installer/qvui/core/qvpointer.h"
#include "installer/qvui/core/qvsignal.h"

class QvTimer : public QvRttiObject, public QvObject {
    QV_RTTI(QvTimer)
public:
    explicit QvTimer(QvObject* parent = nullptr);
    ~QvTimer() override;

    // Active with the same interval: nothing (the period is not reset).
    void start(int ms);
    void stop();
    bool isActive() const { return id_ != -1; }
    // -1 while inactive.
    int interval() const { return interval_; }
    int timerId() const { return id_; }
    // Emitted once per expiry, without arguments.
    QvSignal& timeout() { return timeout_; }

private:
    QvSignal timeout_;
    int id_ = -1;
    int interval_ = -1;
};

// The hidden window whose repeating timers drive the QvTimers.
class QvTimerWindow {
public:
    virtual ~QvTimerWindow() = default;
    // A repeating timer of that id; false when none could be made.
    virtual bool setTimer(int id, int ms) = 0;
    virtual void killTimer(int id) = 0;
    // The window is no longer needed (it may be inside its own timer event).
    virtual void destroy() { delete this; }
};

class QvTimerService {
public:
    static QvTimerService& instance();

    using WindowFactory = QvTimerWindow* (*)(QvTimerService* service);
    // The window the next start creates; null puts the Qt window back.
    static void setWindowFactory(WindowFactory factory);

    // The timer's id, or -1 when the window could not make the timer.
    int startTimer(QvTimer* timer, int ms);
    void stopTimer(int id);
    // A window timer expired: the timer of that id emits its timeout.
    void timerFired(int id);

    bool hasWindow() const { return window_ != nullptr; }
    int activeCount() const { return timers_.size(); }
    int nextId() const { return nextId_; }

private:
    QvTimerService() = default;

    QvMap<int, QvTimer*> timers_;
    QvTimerWindow* window_ = nullptr;
    int nextId_ = 1;
};

// Deletes object after the current dispatch (see above); null is ignored.
void qvDeleteLater(QvRttiObject* object);

class QvDeferredDelete {
public:
    static QvDeferredDelete& instance();

    void add(QvRttiObject* object);
    // One pass over the entries queued before it began.
    void flush();
    // Passes until nothing is left (application exit).
    void flushAll();
    int pendingCount() const { return pending_.size(); }

    using Poster = void (*)();
    // Asks the loop for one flush later; null puts the Qt event queue back.
    static void setPoster(Poster poster);

private:
    QvDeferredDelete() = default;

    QvList<QvPointer<QvRttiObject>> pending_;
    bool posted_ = false;
};
