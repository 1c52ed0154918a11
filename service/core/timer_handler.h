#pragma once
// The two timers of the service stack. Each turns a tick into a call of one
// member function of its owner, always on the core thread:
//
//   TimerHandler<T>: a listener of the timer service (Wexa::timer::CTimer),
//   for time-outs and retries. start(ms) restarts a full interval (unregister,
//   then register, so it is never registered twice); stop() is harmless when
//   not started. Ticks repeat until stopped; an owner that wants one tick
//   stops it in its member. Destruction stops it, so no tick reaches a
//   destroyed owner. The core's shutdown and destruction stop every handler
//   that is running (TimerHandlerBase::stopAll).
//
//   ProtoTimer<T>: a task the owner posts to the core's task runner as a
//   repeating delayed task (setRepeat(true), then post(task, ms, name)); to
//   restart or stop it, the owner removes it first. It stays the owner's
//   member: the runner never deletes it, clear() only ends its schedule.
//
// A tick of either whose owner or member is not set does nothing. Neither
// locks anything: owners and ticks share the core thread.
#include <cstdint>
#include <string>

#include "platform/wexa/wexa_timer.h"
#include "protocol/task/proto_task.h"
#include "service/linkora_api.h"

class LINKORA_API TimerHandlerBase : public Wexa::timer::ITimerSenseObj2 {
public:
    TimerHandlerBase();
    ~TimerHandlerBase() override;

    void start(std::uint32_t intervalMs);
    void stop();
    bool isStarted() const { return started_; }

    // Stops every handler of the service stack that is started.
    static void stopAll();

private:
    bool started_ = false;
};

template <class T>
class TimerHandler : public TimerHandlerBase {
public:
    using Handler = void (T::*)();

    TimerHandler() = default;
    TimerHandler(T* owner, Handler handler) : owner_(owner), handler_(handler) {}
    ~TimerHandler() override { stop(); }

    void setOwner(T* owner, Handler handler) {
        owner_ = owner;
        handler_ = handler;
    }

    void OnTimer() override {
        if (owner_ && handler_) (owner_->*handler_)();
    }

private:
    T* owner_ = nullptr;
    Handler handler_ = nullptr;
};

template <class T>
class ProtoTimer : public IProtoTask {
public:
    using Handler = void (T::*)();

    ProtoTimer() = default;
    ProtoTimer(T* owner, Handler handler, std::string name)
        : owner_(owner), handler_(handler), name_(std::move(name)) {}

    void setOwner(T* owner, Handler handler, std::string name) {
        owner_ = owner;
        handler_ = handler;
        name_ = std::move(name);
    }
    const std::string& name() const { return name_; }

    void run() override {
        if (owner_ && handler_) (owner_->*handler_)();
    }
    void setRepeat(bool repeat) override { repeat_ = repeat; }
    bool isRepeat() override { return repeat_; }

private:
    bool repeat_ = false;
    T* owner_ = nullptr;
    Handler handler_ = nullptr;
    std::string name_;
};
