#pragma once
// The body of a shared container: a table of virtual functions (first the
// deleting destructor) and a count, then the container's own data, all in
// one pool block. Handles copy by sharing; the last one destroys the body
// through its virtual destructor. A handle writes only to a body it alone
// holds: a shared one is cloned first (detach).
//
// Thread rules: counts are plain integers; a container and its copies are
// used on one thread at a time.
#include "installer/qvui/core/qvmempool.h"

struct QvSharedBody : QvPoolObject {
    QvSharedBody() = default;
    QvSharedBody(const QvSharedBody&) = delete;
    QvSharedBody& operator=(const QvSharedBody&) = delete;
    virtual ~QvSharedBody() = default;

    int ref = 1;
};

// Shares b (may be null).
template <typename B>
B* qvShare(B* b) {
    if (b) ++b->ref;
    return b;
}

// Gives up one share of b (may be null).
template <typename B>
void qvRelease(B* b) {
    if (b && --b->ref == 0) delete b;
}
