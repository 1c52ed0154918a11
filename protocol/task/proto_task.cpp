/*
 * Puts the facade over one runner, created at construction and deleted with the facade: the worker
 * form when ownThread is true, the window form otherwise. Every operation forwards to that runner.
 * Also holds the per-thread sweep numbering behind SweepMark and currentSweep, the tick clock and
 * the same-thread check.
 */
#include "protocol/task/proto_task.h"

#include "platform/win/clock.h"
#include "platform/win/msgloop.h"
#include "protocol/task/impl/runners.h"

IProtoTask::~IProtoTask() = default;
IProtoTaskThread::~IProtoTaskThread() = default;

ProtoTaskThread::ProtoTaskThread(void* owner, bool ownThread)
    : mRunner(ownThread ? protoimpl::makeWorkerRunner(owner) : protoimpl::makeWindowRunner(owner)) {
}

ProtoTaskThread::~ProtoTaskThread() {
    delete mRunner;
}

void ProtoTaskThread::post(IProtoTask* task, unsigned int delayMs, std::string name) {
    mRunner->post(task, delayMs, std::move(name));
}
void ProtoTaskThread::post(IProtoTask* task) {
    mRunner->post(task);
}
void ProtoTaskThread::remove(IProtoTask* task) {
    mRunner->remove(task);
}
void ProtoTaskThread::stop() {
    mRunner->stop();
}
void ProtoTaskThread::clear() {
    mRunner->clear();
}
void ProtoTaskThread::run() {}

namespace {
thread_local std::uint64_t t_sweep = 0;   // the sweep under way; 0: none
thread_local std::uint64_t t_sweeps = 0;  // sweeps begun on this thread
}  // namespace

// Numbers come from a per-thread counter, so they are unique only within one thread. A sweep
// numbered 1 whose task starts its own sweep sees 2 inside it, and sees 1 again once the inner
// mark ends.
protoimpl::SweepMark::SweepMark() : outer_(t_sweep) {
    t_sweep = ++t_sweeps;
}
protoimpl::SweepMark::~SweepMark() {
    t_sweep = outer_;
}

std::uint64_t ProtoTaskThread::currentSweep() {
    return t_sweep;
}

unsigned int ProtoTime::currentSystemTime() {
    return win::tickCount();
}

ProtoThreadMonitor::ProtoThreadMonitor() : mThreadId(win::currentThreadId()) {}

bool ProtoThreadMonitor::checkSameThread() const {
    return win::currentThreadId() == mThreadId;
}
