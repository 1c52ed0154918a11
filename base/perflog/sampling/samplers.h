#pragma once
// The sampler threads and the registration of threads for sampling.
//
// The 30 ms thread samples stacks, CPU times and memory; the 1 s thread
// samples disk and network. Both start at the first full switch-on of the
// recorder and run to the end of the process.
#include <cstdint>

#include "base/kornel_api.h"

namespace Perf {

// Starts the two sampler threads once per process; later calls do nothing.
KORNEL_API void StartSamplerThreads();
KORNEL_API bool SamplerThreadsStarted();

// Registers a thread: bit 0 stack samples, bit 1 dispatch timing, bit 2 CPU
// times; whatever the flags, its waits are recorded by the wait hook. A
// thread that registers itself for stack samples gives its exact stack bounds.
KORNEL_API void SetThreadSampling(unsigned long threadId, int flags);

// The threads whose waits the wait hook records; read without a lock.
KORNEL_API bool IsWaitThread(std::uint32_t threadId);

}  // namespace Perf
