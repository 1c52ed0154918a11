#include "platform/hostrel/message_loop_pump.h"

#include "platform/win/msgloop.h"

MessageLoopPump::MessageLoopPump(QObject* parent) : QObject(parent) {
    win::MessageLoop& loop = win::MessageLoop::ensureCurrent();
    notifier_ = std::make_unique<QSocketNotifier>(loop.eventFd(), QSocketNotifier::Read);
    // The loop's descriptor stays readable while work is left over, so one
    // short pump per wake-up keeps Qt's own events flowing.
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this,
                     [] { win::MessageLoop::ensureCurrent().pump(50); });
}

MessageLoopPump::~MessageLoopPump() = default;
