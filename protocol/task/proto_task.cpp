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

unsigned int ProtoTime::currentSystemTime() {
    return win::tickCount();
}

ProtoThreadMonitor::ProtoThreadMonitor() : mThreadId(win::currentThreadId()) {}

bool ProtoThreadMonitor::checkSameThread() const {
    return win::currentThreadId() == mThreadId;
}
