/*
 * Implements the counted wrapper that points back at a receiver, the holders that share or own it,
 * and the tracking of slot calls in progress. Each delivery raises the wrapper's deliveries_ count
 * and links itself into a thread_local chain. clear() nulls the back pointer, then waits on that
 * atomic count until only the calling thread's own nested deliveries remain. slot_holder and
 * has_slots share one wrapper by reference count, while connection_holder owns its connection
 * alone and deep-copies it with clone().
 */
#include "base/sigslot/sigslot.h"

namespace sigslot {

// --- slot_wrapper ---

has_slots::slot_wrapper::slot_wrapper(has_slots* object) : object_(object) {}
has_slots::slot_wrapper::~slot_wrapper() = default;

long has_slots::slot_wrapper::addref() {
    // A relaxed increment is enough because the caller already holds a reference. The acq_rel
    // decrement in release() orders every prior use before the delete.
    return count_.fetch_add(1, std::memory_order_relaxed) + 1;
}

long has_slots::slot_wrapper::release() {
    const long n = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    // The wrapper frees itself, so nothing may touch it once release() has returned zero.
    if (n == 0) delete this;
    return n;
}

has_slots* has_slots::slot_wrapper::get() const {
    return object_.load(std::memory_order_acquire);
}

namespace {
// The deliveries under way on this thread, innermost first.
thread_local const _connection_base::delivery* t_innermost = nullptr;
}  // namespace

// Sequentially consistent with enter(): either a delivery sees the cleared
// pointer, or this sees the delivery and waits for it.
void has_slots::slot_wrapper::clear() {
    object_.store(nullptr);
    int own = 0;  // a slot may clear its own receiver: never wait for it
    // Counts this thread's own deliveries to this wrapper. For example, a slot that calls
    // disconnect_all() on its own receiver is one delivery deep, so own is 1 and the wait ends
    // when the count drops to 1 rather than deadlocking.
    for (const auto* d = t_innermost; d; d = d->outer_)
        if (d->wrapper_ == this) ++own;
    // atomic::wait blocks only while the value still equals n. The count is reloaded after each
    // wake because other threads may have entered or left in between.
    for (int n = deliveries_.load(); n > own; n = deliveries_.load()) deliveries_.wait(n);
}

has_slots* has_slots::slot_wrapper::enter() {
    deliveries_.fetch_add(1);
    has_slots* o = object_.load();
    // enter() undoes its own increment when the pointer is already null. A delivery with a null
    // dest_ therefore never calls leave(), and its destructor returns early.
    if (!o) leave();
    return o;
}

void has_slots::slot_wrapper::leave() {
    deliveries_.fetch_sub(1);
    // Someone clears: wake the wait. A pointer seen set means the clear comes
    // later and finds the count already lowered.
    if (!object_.load()) deliveries_.notify_all();
}

// --- slot_holder ---

has_slots::slot_holder::slot_holder() = default;

has_slots::slot_holder::slot_holder(slot_wrapper* w) : wrapper_(w) {
    if (wrapper_) wrapper_->addref();
}

has_slots::slot_holder::slot_holder(const slot_holder& o) : slot_holder(o.wrapper_) {}

has_slots::slot_holder::~slot_holder() {
    if (wrapper_) wrapper_->release();
}

has_slots::slot_holder& has_slots::slot_holder::operator=(const slot_holder& o) {
    return *this = o.wrapper_;
}

has_slots::slot_holder& has_slots::slot_holder::operator=(slot_wrapper* w) {
    // The new wrapper is referenced before the old one is released, so the count of a wrapper
    // being handed over never touches zero mid-swap.
    if (w == wrapper_) return *this;
    if (w) w->addref();
    slot_wrapper* old = std::exchange(wrapper_, w);
    if (old) old->release();
    return *this;
}

// --- has_slots ---

has_slots::has_slots() : receiver_(new slot_wrapper(this)) {}

has_slots::has_slots(const has_slots& o) : receiver_(o.receiver_) {}

has_slots& has_slots::operator=(const has_slots& o) {
    if (receiver_.get() == o.receiver_.get()) return *this;
    // Connections made through the former wrapper must not outlive this
    // object's old identity.
    if (receiver_.get() && receiver_->get() == this) receiver_->clear();
    receiver_ = o.receiver_;
    return *this;
}

has_slots::~has_slots() {
    if (receiver_.get()) receiver_->clear();
}

const has_slots::slot_holder& has_slots::get_receiver() const {
    return receiver_;
}

void has_slots::disconnect_all() {
    if (receiver_.get()) receiver_->clear();
    // Old connections keep the cleared wrapper alive through their references and are dropped at
    // the signal's next cleanup. New connections pick up this fresh wrapper.
    receiver_ = new slot_wrapper(this);
}

// --- _connection_base ---

_connection_base::_connection_base() = default;

_connection_base::_connection_base(const has_slots::slot_holder& receiver, void* emitter)
    : receiver_(receiver), emitter_(emitter) {}

_connection_base::_connection_base(const _connection_base& o) = default;
_connection_base& _connection_base::operator=(const _connection_base& o) = default;
_connection_base::~_connection_base() = default;

has_slots* _connection_base::getdest() const {
    return receiver_.get() ? receiver_->get() : nullptr;
}

void* _connection_base::get_emitter() const {
    return emitter_;
}

// --- delivery ---

_connection_base::delivery::delivery(const _connection_base* c) : wrapper_(c->receiver_.get()) {
    if (wrapper_) dest_ = wrapper_->enter();
    // Only a delivery that got a receiver is linked into the chain. The destructor unlinks under
    // the same test, and because deliveries are scoped objects they unwind innermost first.
    if (dest_) outer_ = std::exchange(t_innermost, this);
}

_connection_base::delivery::~delivery() {
    if (!dest_) return;
    t_innermost = outer_;
    wrapper_->leave();
}

// --- connection_holder ---

using holder = _connection_base::connection_holder;

holder::connection_holder() = default;

// The const pointer is stored as mutable because the holder takes ownership and deletes it in its
// destructor.
holder::connection_holder(const _connection_base* c) : conn_(const_cast<_connection_base*>(c)) {}

holder::connection_holder(const connection_holder& o)
    : conn_(o.conn_ ? o.conn_->clone() : nullptr) {}

holder::connection_holder(connection_holder&& o) noexcept
    : conn_(std::exchange(o.conn_, nullptr)) {}

holder& holder::operator=(const connection_holder& o) {
    if (this != &o) {
        _connection_base* c = o.conn_ ? o.conn_->clone() : nullptr;
        // The clone is made before the old connection is deleted, so if clone() throws the holder
        // still owns its old connection.
        delete std::exchange(conn_, c);
    }
    return *this;
}

holder& holder::operator=(connection_holder&& o) noexcept {
    if (this != &o) delete std::exchange(conn_, std::exchange(o.conn_, nullptr));
    return *this;
}

holder::~connection_holder() {
    delete conn_;
}

// --- multi_threaded_local ---

multi_threaded_local::multi_threaded_local() = default;
multi_threaded_local::~multi_threaded_local() = default;

void multi_threaded_local::lock() {
    m_.lock();
}

void multi_threaded_local::unlock() {
    m_.unlock();
}

}  // namespace sigslot
