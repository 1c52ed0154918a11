#pragma once
#include "protocol/task/proto_task.h"

#include <cstdint>

namespace protoimpl {
// Marks a posted sweep on the calling thread for the tasks it runs
// (ProtoTaskThread::currentSweep); a sweep inside a task nests.
class SweepMark {
public:
    SweepMark();
    ~SweepMark();
    SweepMark(const SweepMark&) = delete;
    SweepMark& operator=(const SweepMark&) = delete;

private:
    std::uint64_t outer_;
};

IProtoTaskThread* makeWorkerRunner(void* owner);
// Bound to the calling thread's message loop (created when it has none).
IProtoTaskThread* makeWindowRunner(void* owner);
}  // namespace protoimpl
