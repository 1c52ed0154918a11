#pragma once
// Signals and their receivers.
//
// A receiver derives from QvTrackable, which owns a weak control block
// {object, count}; every slot connected to the receiver holds a count on it.
// When the receiver is destroyed the block's object reads null, so its slots
// are never called again and go at the next connect or emit.
//
// QvSignal::emit calls the slots in connection order over the list as it
// was when the emission began: slots connected or disconnected by a slot
// take effect from the next emission, and a slot whose receiver dies during
// the emission is skipped. A slot may destroy the signal's owner; emit then
// touches nothing of it afterwards.
//
// Thread rules: signals are used on the UI thread; the block's count and
// object are atomic because slots may be copied while the receiver dies.
#include <atomic>
#include <cstdint>
#include <type_traits>

#include "installer/qvui/core/qvlist.h"
#include "installer/qvui/core/qvmempool.h"

class QvTrackable;

struct QvWeakRefCount {
    std::atomic<QvTrackable*> object;
    std::atomic<std::int32_t> count;

    void addWeak() { count.fetch_add(1, std::memory_order_relaxed); }
    // Frees the block with its last count.
    void releaseWeak();
};

class QvTrackable {
public:
    QvTrackable();
    // A copy is a receiver of its own, with no connections.
    QvTrackable(const QvTrackable&);
    QvTrackable& operator=(const QvTrackable&) { return *this; }
    QvWeakRefCount* weakRef() const { return weak_; }

protected:
    ~QvTrackable();

private:
    QvWeakRefCount* weak_;
};

// One connection: a counted reference to the receiver's block, a callback
// and a data word. Invoked, cloned, compared and destroyed through its class.
class QvSlot : public QvPoolObject {
public:
    virtual ~QvSlot();
    virtual void invoke(int argument, void* pointer) const = 0;
    virtual QvSlot* clone() const = 0;
    virtual bool equals(const QvSlot& other) const = 0;

    // Null once the receiver is gone.
    QvTrackable* receiver() const { return weak_->object.load(std::memory_order_acquire); }
    bool expired() const { return receiver() == nullptr; }
    std::uintptr_t data() const { return data_; }

protected:
    QvSlot(QvWeakRefCount* weak, std::uintptr_t data) : weak_(weak), data_(data) {
        weak_->addWeak();
    }
    QvSlot(const QvSlot& o) : QvPoolObject(o), weak_(o.weak_), data_(o.data_) { weak_->addWeak(); }
    QvSlot& operator=(const QvSlot&) = delete;

private:
    QvWeakRefCount* weak_;
    std::uintptr_t data_;
};

// The callback forms a slot can take.
template <typename R, typename F>
class QvSlotOf final : public QvSlot {
public:
    QvSlotOf(R* r, F f, std::uintptr_t data) : QvSlot(r->weakRef(), data), r_(r), f_(f) {}
    void invoke(int argument, void* pointer) const override {
        if constexpr (std::is_same_v<F, void (R::*)()>)
            (r_->*f_)();
        else if constexpr (std::is_same_v<F, void (R::*)(int)>)
            (r_->*f_)(argument);
        else if constexpr (std::is_same_v<F, void (R::*)(int, void*)>)
            (r_->*f_)(argument, pointer);
        else
            f_(r_, argument, pointer, data());
    }
    QvSlot* clone() const override { return new QvSlotOf(*this); }
    bool equals(const QvSlot& other) const override {
        auto* o = dynamic_cast<const QvSlotOf*>(&other);
        return o && o->r_ == r_ && o->f_ == f_ && o->data() == data();
    }

private:
    R* r_;
    F f_;
};

// An owned slot as a list element: copies clone it.
class QvSlotHandle {
public:
    explicit QvSlotHandle(QvSlot* s) : s_(s) {}
    QvSlotHandle(const QvSlotHandle& o) : s_(o.s_->clone()) {}
    QvSlotHandle& operator=(const QvSlotHandle&) = delete;
    ~QvSlotHandle() { delete s_; }
    const QvSlot* get() const { return s_; }

private:
    QvSlot* s_;
};

class QvSignal {
public:
    QvSignal() = default;
    QvSignal(const QvSignal&) = delete;
    QvSignal& operator=(const QvSignal&) = delete;
    ~QvSignal();

    template <typename R>
    void connect(R* receiver, void (R::*method)(), std::uintptr_t data = 0) {
        add(new QvSlotOf<R, void (R::*)()>(receiver, method, data));
    }
    template <typename R>
    void connect(R* receiver, void (R::*method)(int), std::uintptr_t data = 0) {
        add(new QvSlotOf<R, void (R::*)(int)>(receiver, method, data));
    }
    template <typename R>
    void connect(R* receiver, void (R::*method)(int, void*), std::uintptr_t data = 0) {
        add(new QvSlotOf<R, void (R::*)(int, void*)>(receiver, method, data));
    }
    // A plain function that is handed the receiver and the data word.
    template <typename R>
    void connect(R* receiver, void (*function)(R*, int, void*, std::uintptr_t),
                 std::uintptr_t data = 0) {
        add(new QvSlotOf<R, void (*)(R*, int, void*, std::uintptr_t)>(receiver, function, data));
    }

    // Every slot of that receiver, and every slot whose receiver is gone.
    void disconnect(const QvTrackable* receiver);
    void emit(int argument = 0, void* pointer = nullptr);
    void removeExpiredSlots();
    int slotCount() const { return slots_.size(); }

private:
    void add(QvSlot* slot);

    QvList<QvSlotHandle> slots_;
};
