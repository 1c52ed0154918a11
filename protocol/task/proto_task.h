#pragma once
// Task runners: units of work run one after another on one thread, either as
// soon as possible (in posting order) or after a delay, repeating while the
// task says so. Two forms behind one facade:
//   - worker form (ownThread true): a thread of its own, a pass every 20 ms;
//     stop() ends and joins the thread (posts after that no longer run);
//   - window form (ownThread false): a message-only window on the thread that
//     builds the facade; tasks run only while that thread pumps its loop.
//
// Ownership: a task posted for immediate running belongs to the runner (it is
// deleted after its run, or when remove, clear, stop or the runner's end find
// it queued). A task posted with a delay stays the poster's; after remove,
// clear or stop returns, it does not run again and may be deleted.
// Any operation may be called from any thread, and from inside a task.
// All times are ProtoTime::currentSystemTime, differences modulo 2^32.
#include <cstdint>
#include <string>

#include "protocol/framlek_api.h"

class FRAMLEK_API IProtoTask {
public:
    virtual ~IProtoTask();
    virtual void run() = 0;
    virtual void setRepeat(bool repeat) = 0;
    virtual bool isRepeat() = 0;
};

class FRAMLEK_API IProtoTaskThread {
public:
    virtual ~IProtoTaskThread();
    // Delayed; a second post of the same task replaces its schedule.
    virtual void post(IProtoTask* task, unsigned int delayMs, std::string name) = 0;
    // Immediate; null is ignored.
    virtual void post(IProtoTask* task) = 0;
    virtual void remove(IProtoTask* task) = 0;
    virtual void stop() = 0;
    virtual void clear() = 0;
};

class FRAMLEK_API ProtoTaskThread : public IProtoTaskThread {
public:
    ProtoTaskThread(void* owner, bool ownThread);
    ~ProtoTaskThread() override;
    ProtoTaskThread(const ProtoTaskThread&) = delete;
    ProtoTaskThread& operator=(const ProtoTaskThread&) = delete;

    void post(IProtoTask* task, unsigned int delayMs, std::string name) override;
    void post(IProtoTask* task) override;
    void remove(IProtoTask* task) override;
    void stop() override;
    void clear() override;
    void run();
    // The sweep of immediate tasks under way on the calling thread: a number
    // of its own for each sweep, 0 outside one. A look-up that every task
    // of a burst would make alike may be made once a sweep.
    static std::uint64_t currentSweep();

private:
    IProtoTaskThread* mRunner;
};

class FRAMLEK_API ProtoTime {
public:
    // Millisecond ticks; wraps at 2^32.
    static unsigned int currentSystemTime();
};

class FRAMLEK_API ProtoThreadMonitor {
public:
    ProtoThreadMonitor();
    bool checkSameThread() const;

private:
    std::uint32_t mThreadId;
};
