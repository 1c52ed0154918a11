#pragma once
// The system's message loop of the calling thread (platform/win/msgloop.h),
// run from Qt's event loop: the login library posts its ready and logout
// notices and runs its timers there, so the thread that initialises it must
// pump it. Made on the UI thread before the first login call.
#include <QObject>
#include <QSocketNotifier>
#include <memory>

class MessageLoopPump : public QObject {
public:
    explicit MessageLoopPump(QObject* parent = nullptr);
    ~MessageLoopPump() override;

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};
