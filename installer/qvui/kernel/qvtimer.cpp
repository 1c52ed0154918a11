/*
 * Implements QvTimer on a lazily created service window, and the deferred-delete queue on the Qt
 * event loop. A QvTimer asks QvTimerService for an id. The service creates the window for its
 * first timer, has it run a repeating timer under that id, maps each reported expiry back to the
 * QvTimer and destroys the window when the last timer stops. qvDeleteLater appends a guarded
 * pointer to QvDeferredDelete, which posts one custom event per batch to a receiver that flushes
 * the queue.
 */
#include "installer/qvui/kernel/qvtimer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QTimerEvent>

#include "installer/qvui/core/qvdebug.h"

QV_RTTI_IMPL(QvTimer, QvRttiObject, qvFourCC("TIMR"))

namespace {

// The service window: Qt timers, keyed by the service's ids.
class QvTimerServiceWindow final : public QObject, public QvTimerWindow {
public:
    explicit QvTimerServiceWindow(QvTimerService* service) : service_(service) {}

    bool setTimer(int id, int ms) override {
        // Negative intervals become 0, and Qt returns timer id 0 when it cannot start a timer.
        const int qtId = startTimer(ms < 0 ? 0 : ms, Qt::PreciseTimer);
        if (qtId == 0) return false;
        ids_.insert(qtId, id);
        return true;
    }
    void killTimer(int id) override {
        // Searches linearly for the service's id, because the hash is keyed by Qt's id.
        for (auto it = ids_.begin(); it != ids_.end(); ++it) {
            if (it.value() == id) {
                QObject::killTimer(it.key());
                ids_.erase(it);
                return;
            }
        }
    }
    void destroy() override {
        // A timeout handler may stop the last timer, and the service then destroys this window
        // while timerEvent is still on the stack.
        if (inEvent_ > 0)
            deleteLater();  // never delete a QObject from inside its own event
        else
            delete this;
    }

protected:
    void timerEvent(QTimerEvent* event) override {
        const auto it = ids_.constFind(event->timerId());
        // Ignores any timer id this window did not start through setTimer.
        if (it == ids_.constEnd()) return;
        // Counts the timer events in progress so that destroy can tell it is being called from
        // inside one.
        ++inEvent_;
        service_->timerFired(it.value());
        --inEvent_;
    }

private:
    QvTimerService* service_;
    QHash<int, int> ids_;  // Qt's timer id -> the service's
    int inEvent_ = 0;
};

QvTimerWindow* makeQtWindow(QvTimerService* service) {
    return new QvTimerServiceWindow(service);
}

QvTimerService::WindowFactory g_windowFactory = &makeQtWindow;

// Receives the posted flushes of the deferred-delete queue.
class QvDeferredDeleteReceiver final : public QObject {
public:
    static int eventType() {
        // The type is registered once with Qt and reused for every post.
        static const int type = QEvent::registerEventType();
        return type;
    }
    bool event(QEvent* e) override {
        if (e->type() != eventType()) return QObject::event(e);
        QvDeferredDelete::instance().flush();
        return true;
    }
};

void postToQt() {
    // Created on the UI thread by the first deletion it is asked for.
    static QvDeferredDeleteReceiver* const receiver = new QvDeferredDeleteReceiver;
    QCoreApplication::postEvent(
        receiver, new QEvent(static_cast<QEvent::Type>(QvDeferredDeleteReceiver::eventType())));
}

QvDeferredDelete::Poster g_poster = &postToQt;

}  // namespace

QvTimer::QvTimer(QvObject* parent) : QvObject(parent) {}

QvTimer::~QvTimer() {
    stop();
}

void QvTimer::start(int ms) {
    if (isActive()) {
        if (interval_ == ms) return;
        // A changed interval stops the old timer first; if the new one cannot be made, the timer
        // stays inactive.
        stop();
    }
    const int id = QvTimerService::instance().startTimer(this, ms);
    if (id == -1) return;
    id_ = id;
    interval_ = ms;
}

void QvTimer::stop() {
    if (!isActive()) return;
    QvTimerService::instance().stopTimer(id_);
    id_ = -1;
    interval_ = -1;
}

QvTimerService& QvTimerService::instance() {
    static QvTimerService* const service = new QvTimerService;
    return *service;
}

void QvTimerService::setWindowFactory(WindowFactory factory) {
    g_windowFactory = factory ? factory : &makeQtWindow;
}

int QvTimerService::startTimer(QvTimer* timer, int ms) {
    // The window exists only while timers do, so the first start after none creates it.
    if (timers_.isEmpty() && !window_) window_ = g_windowFactory(this);
    int id = nextId_;
    while (timers_.contains(id)) ++id;
    nextId_ = id + 1;
    if (!window_->setTimer(id, ms)) {
        qvDebug() << "QvTimerService: no timer for" << QvString::number(ms) << "ms";
        // A window left without timers after the failure is destroyed again.
        if (timers_.isEmpty()) {
            window_->destroy();
            window_ = nullptr;
        }
        return -1;
    }
    timers_.insert(id, timer);
    return id;
}

void QvTimerService::stopTimer(int id) {
    // An unknown or already stopped id changes nothing.
    if (!timers_.remove(id)) return;
    window_->killTimer(id);
    if (timers_.isEmpty()) {
        window_->destroy();
        window_ = nullptr;
    }
}

void QvTimerService::timerFired(int id) {
    // A late expiry for an id that has been stopped finds no timer and emits nothing.
    QvTimer* timer = timers_.value(id, nullptr);
    if (timer) timer->timeout().emit();
}

void qvDeleteLater(QvRttiObject* object) {
    if (object) QvDeferredDelete::instance().add(object);
}

QvDeferredDelete& QvDeferredDelete::instance() {
    static QvDeferredDelete* const queue = new QvDeferredDelete;
    return *queue;
}

void QvDeferredDelete::setPoster(Poster poster) {
    g_poster = poster ? poster : &postToQt;
}

void QvDeferredDelete::add(QvRttiObject* object) {
    // The guarded pointer turns null if the object is deleted before the flush, and flush then
    // skips it.
    pending_.append(QvPointer<QvRttiObject>(object));
    if (!posted_) {
        // Only the first add after a flush posts; later adds rely on that one post.
        posted_ = true;
        g_poster();
    }
}

void QvDeferredDelete::flush() {
    // Cleared first, with the queue swapped out, so objects queued by the deletions below land in
    // a fresh list and get a post of their own.
    posted_ = false;
    QvList<QvPointer<QvRttiObject>> held;
    std::swap(held, pending_);
    for (auto it = held.constBegin(); it != held.constEnd(); ++it)
        if (QvRttiObject* object = it->get()) delete object;
}

// Each pass may queue more objects from inside its deletions, so the loop ends only when a pass
// leaves nothing pending.
void QvDeferredDelete::flushAll() {
    while (!pending_.isEmpty()) flush();
}
