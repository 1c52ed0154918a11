#pragma once
// Call stacks of other threads of this process, in place of OpenThread,
// GetThreadContext and the walk over the thread's stack.
//
// A capture sends the thread a real-time signal (tgkill); the handler, on
// the target thread, reads the interrupted registers and walks the chain of
// frame pointers inside the thread's stack bounds, so the stack it reads
// cannot change under it. Code built without frame pointers yields short
// stacks, never a bad read: every frame pointer is checked against the bounds
// before it is followed.
//
// Bounds come from the thread itself when it registers (pthread attributes),
// else from the mapping that held its stack pointer at its first capture.
// One capture runs at a time; any thread may capture.
#include <cstddef>
#include <cstdint>

#include "platform/win/platwin_api.h"

namespace win {

inline constexpr int kMaxStackFrames = 64;

// Records the calling thread's stack bounds for its later captures.
PLATWIN_API void recordCurrentThreadStack();

// Captures the thread's instruction pointer, then its return addresses,
// innermost first, at most maxFrames (<= kMaxStackFrames). Returns the number
// of addresses (0 when the walk found no usable stack), or -1 when the thread
// could not be captured within timeoutMs (gone, signal blocked, or the signal
// is taken by someone else).
PLATWIN_API int captureThreadStack(std::uint32_t threadId, std::uintptr_t* frames, int maxFrames,
                                   int timeoutMs = 50);

// The walk itself over memory known to be readable in [low, high): the
// first address is ip; a frame pointer outside the bounds, not word-aligned
// or not above the previous one ends it, and so does a zero return address.
PLATWIN_API int walkFramePointers(std::uintptr_t ip, std::uintptr_t fp, std::uintptr_t low,
                                  std::uintptr_t high, std::uintptr_t* frames, int maxFrames);

}  // namespace win
