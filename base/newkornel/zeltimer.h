#pragma once
// Periodic timers by integer id, called on one timer thread.
//
// ZelTimer's static members front one process-wide ZelTimerService, made by
// the first call and destroyed by clearTimer (the next call makes a fresh
// one). Callbacks run one at a time on the service's thread, never under its
// lock, so a callback may set, kill or ask about timers. The period runs from
// the end of the callback. A timer that expires while another thread kills it
// may still be called once.
#include "base/kornel_api.h"

namespace newkornel {

using ZelTimerCallback = void (*)(int id, void* user);

class KORNEL_API ZelTimer {
public:
    ZelTimer();
    ~ZelTimer();
    // Registers a periodic timer; id 0 picks the smallest free id >= 1.
    // Returns the id, or 0 when the id is taken or the thread cannot start.
    static int setTimer(int id, int intervalMs, ZelTimerCallback callback, void* user);
    static void killTimer(int id);
    static bool isExist(int id);
    // Stops every timer and the timer thread, then drops the service. From
    // inside a callback it does not wait for the thread (it cannot wait for
    // itself); the thread ends when the callback returns.
    static void clearTimer();
};

}  // namespace newkornel
