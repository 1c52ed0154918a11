#pragma once
// A process-wide queue of posted calls that a host thread runs in bounded
// batches: at most 200 calls or 300 ms per poll(). sigPoll announces work; it
// is emitted on the posting thread (with the queue lock held) and on the
// polling thread when a batch ends with calls left.
//
// post() and clear() may be called on any thread; one thread at a time polls.
#include <memory>

#include "base/kornel_api.h"
#include "base/sigslot/xsignals.h"

class KORNEL_API QvQueuedFunc {
public:
    // Made on the first call (also when several threads race) and kept.
    static QvQueuedFunc* instance();

    void post(void (*function)(void*), void* data);
    void poll();
    // Drops the calls not yet taken into a batch.
    void clear();
    xsignals::signal<void()>& getSigPoll();

    QvQueuedFunc(const QvQueuedFunc&) = delete;
    QvQueuedFunc& operator=(const QvQueuedFunc&) = delete;

    struct Private;

private:
    QvQueuedFunc();
    ~QvQueuedFunc();
    Private* d_;
};
