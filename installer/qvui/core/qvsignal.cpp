/*
 * Weak control blocks let slots outlive their receivers: a receiver creates a block holding itself
 * and one count, each slot adds a count, and whichever releases last frees the block. A dying
 * receiver only clears the block's object, after which its slots report expired and are pruned by
 * the signal's add, emit and disconnect.
 */
#include "installer/qvui/core/qvsignal.h"

void QvWeakRefCount::releaseWeak() {
    // fetch_sub returns the value before the decrement, so 1 means this was the last count.
    if (count.fetch_sub(1, std::memory_order_acq_rel) == 1) qvDelete(this);
}

QvTrackable::QvTrackable() : weak_(qvNew<QvWeakRefCount>()) {
    weak_->object.store(this, std::memory_order_relaxed);
    weak_->count.store(1, std::memory_order_relaxed);
}

QvTrackable::QvTrackable(const QvTrackable&) : QvTrackable() {}

QvTrackable::~QvTrackable() {
    // The object is cleared before the receiver's own count is dropped, so a slot still holding
    // the block reads null instead of a dead receiver.
    weak_->object.store(nullptr, std::memory_order_release);
    weak_->releaseWeak();
}

QvSlot::~QvSlot() {
    weak_->releaseWeak();
}

QvSignal::~QvSignal() {
    slots_.clear();
}

void QvSignal::add(QvSlot* slot) {
    removeExpiredSlots();
    slots_.append(QvSlotHandle(slot));
}

void QvSignal::removeExpiredSlots() {
    bool any = false;
    for (auto it = slots_.constBegin(); it != slots_.constEnd() && !any; ++it)
        any = it->get()->expired();
    if (!any) return;  // no write, so no detach from a running emission
    for (auto it = slots_.begin(); it != slots_.end();) {
        if (it->get()->expired())
            it = slots_.erase(it);
        else
            ++it;
    }
}

void QvSignal::disconnect(const QvTrackable* receiver) {
    bool any = false;
    for (auto it = slots_.constBegin(); it != slots_.constEnd() && !any; ++it) {
        const QvTrackable* r = it->get()->receiver();
        any = !r || r == receiver;
    }
    if (!any) return;
    for (auto it = slots_.begin(); it != slots_.end();) {
        const QvTrackable* r = it->get()->receiver();
        if (!r || r == receiver)
            it = slots_.erase(it);
        else
            ++it;
    }
}

void QvSignal::emit(int argument, void* pointer) {
    removeExpiredSlots();
    // The list as it is now; a slot that changes the connections detaches
    // the signal's own list from this one.
    const QvList<QvSlotHandle> current = slots_;
    for (auto it = current.constBegin(); it != current.constEnd(); ++it) {
        const QvSlot* slot = it->get();
        // Checked again for each slot, because an earlier slot in this emission may have destroyed
        // this slot's receiver.
        if (!slot->expired()) slot->invoke(argument, pointer);
    }
}
