#pragma once
// zel::ZelTimer: periodic timers by integer id over one process-wide timer
// service with one thread. Callbacks run on that thread, one at a time and
// never under the service's lock, so a callback may set, kill or ask about
// timers (but not clear them). The period runs from the end of each callback.
// A wait that ends with an error, a kill's cancellation included, is logged
// through setLogCallback as "timer error: <text>" at level 4.
//
// The service and its thread are kornel's timer service compiled into tessim:
// a service of tessim's own, apart from kornel's.
#include "mediakit/tessim/tessim_api.h"

namespace zel {

using ZelTimerProc = void (*)(int id, void* user);

class TESSIM_API ZelTimer {
public:
    ZelTimer();
    ~ZelTimer();
    // id 0 picks the smallest free id from 1. Returns the id, or 0 when it is
    // in use or the timer thread cannot start.
    static int setTimer(int id, int intervalMs, ZelTimerProc callback, void* user);
    // An unknown id is ignored; a callback under way finishes.
    static void killTimer(int id);
    // Stops every timer and the thread and drops the service; the next call
    // makes a new one. Not from inside a callback: there it does not wait.
    static void clearTimer();
    static bool isExist(int id);
};

}  // namespace zel
