#pragma once
#include "protocol/task/proto_task.h"

namespace protoimpl {
IProtoTaskThread* makeWorkerRunner(void* owner);
// Bound to the calling thread's message loop (created when it has none).
IProtoTaskThread* makeWindowRunner(void* owner);
}  // namespace protoimpl
