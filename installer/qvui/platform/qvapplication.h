#pragma once
// QvApplication: the one application object of the installer's user
// interface. Its constructor prepares what the framework needs on the UI
// thread (the Qt application, the default URL aliases, painting, the class
// registry, the deferred-delete service, posting to windows); exec() runs
// the event loop for as long as native windows exist and returns the exit
// code. The application keeps the set of live native windows: destroying
// the last one ends the loop with 0, as quit() does.
//
// A quit asked for while no loop runs is kept, and the next exec() returns
// at once with its code. The loop's idle phase runs registered idle
// handlers whenever the queue runs dry, one round each time, so that events
// that came meanwhile go first; every event re-arms it except paints, mouse
// moves (client and non-client) and the system timer.
//
// Thread rules: the application, its windows and exec() belong to the
// thread that constructs it.
#include <QtCore/QObject>

#include <cstdint>
#include <functional>

#include "installer/qvui/core/qvmap.h"
#include "installer/qvui/core/qvmetaclass.h"
#include "installer/qvui/core/qvobject.h"
#include "installer/qvui/core/qvstring.h"
#include "installer/qvui/core/qvvector.h"

class QGuiApplication;
class QEventLoop;
class QvWindow;

using QvWindowSet = QvMap<QvWindow*, bool>;

// The loop's idle phase and message filters, by message number.
class QvMessageLoop {
public:
    // Returns whether it has more idle work; called with 0, 1, 2, ...
    using IdleHandler = std::function<bool(int idleCount)>;
    // Returns true to consume the message.
    using MessageFilter = std::function<bool(std::uint32_t message)>;

    void addIdleHandler(IdleHandler handler) { idle_.append(std::move(handler)); }
    void addMessageFilter(MessageFilter filter) { filters_.append(std::move(filter)); }

    // The queue ran dry: rounds of idle handlers while armed and no event is
    // pending (asked before each round; none given: never), until none has
    // more work.
    void runIdle(const std::function<bool()>& eventPending = nullptr);
    // A message is about to be dispatched: the filters (last added first),
    // then the re-arming; true when a filter consumed it.
    bool onMessage(std::uint32_t message);
    bool isIdleArmed() const { return armed_; }
    int idleCount() const { return count_; }
    // Paint, non-client and client mouse moves and the system timer leave
    // the idle phase as it is.
    static bool rearmsIdle(std::uint32_t message);

private:
    QvVector<IdleHandler> idle_;
    QvVector<MessageFilter> filters_;
    bool armed_ = true;
    int count_ = 0;
};

class QvApplication : public QvRttiObject, public QvObject {
    QV_RTTI(QvApplication)
public:
    // Uses the running QGuiApplication, or makes one that it deletes again.
    QvApplication();
    // Destroys the windows left, flushes the deferred deletions, releases
    // the picture cache and the URL aliases.
    ~QvApplication() override;

    static QvApplication* instance() { return instance_; }

    // 0 at once without a window; otherwise the loop's exit code.
    int exec();
    // Ends the loop with 0 (kept until the next exec() when none runs).
    void quit(int code = 0);
    void addWindow(QvWindow* window);
    // The last window gone ends the loop.
    void removeWindow(QvWindow* window);
    const QvWindowSet& windows() const { return windows_; }
    // The program's folder.
    const QvString& applicationFolder() const { return folder_; }
    QvMessageLoop& messageLoop() { return loop_; }
    bool isQuitPending() const { return quitPending_; }
    bool isRunning() const { return running_ != nullptr; }

private:
    static QvApplication* instance_;

    QvWindowSet windows_;
    QvString folder_;
    QGuiApplication* ownedApp_ = nullptr;
    QObject* filter_ = nullptr;
    QvMessageLoop loop_;
    QEventLoop* running_ = nullptr;
    bool quitPending_ = false;
    int quitCode_ = 0;
};
