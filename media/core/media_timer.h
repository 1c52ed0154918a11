#pragma once
// The timers of the stream-manager client and its command engine.
//
// Production runs them on tessim's timer service (zel::ZelTimer: periodic,
// callbacks on the service's own thread). Tests install a timer of their own
// that they move by hand, so that the design's long waits (the 20 s login,
// the 30 s request drop) pass on virtual time; it must be installed before
// the first timer is set and stay installed while timers of it exist.
#include "media/mediora_api.h"
#include "mediakit/tessim/zeltimer.h"

class MEDIORA_API MediaTimer {
public:
    virtual ~MediaTimer();
    // As zel::ZelTimer's: id 0 asks for a new id, which is returned; 0 when
    // the timer cannot be set.
    virtual int setTimer(int id, int intervalMs, zel::ZelTimerProc callback, void* user) = 0;
    virtual void killTimer(int id) = 0;
    virtual bool isExist(int id) = 0;

    // The timer in force: tessim's service unless a test installed another.
    static MediaTimer& instance();
    // Null puts tessim's service back.
    static void install(MediaTimer* timer);
};
