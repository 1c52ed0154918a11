#pragma once
// Signals and slots whose connections die with their receivers.
//
// A receiver derives from sigslot::has_slots. It owns one shared, counted
// slot_wrapper that points back at it; every connection holds a counted
// reference to that wrapper. The receiver's destructor only clears the
// wrapper's back pointer, after which signals skip and drop the connection.
// Receivers keep no list of their signals.
//
// Threads: any thread may connect and emit. Each signal has its own
// re-entrant lock, held only while its list is cleaned, extended or copied;
// slots run synchronously on the emitting thread with no lock held, so a slot
// may connect, emit or destroy receivers. disconnect_all() and the has_slots
// destructor wait until the receiver's slots running on other threads have
// returned (never for the calling thread's own). The back pointer is cleared
// only when the has_slots base itself is destroyed, after the derived parts:
// a receiver that another thread may signal calls disconnect_all() first in
// its destructor. A slot must not wait for a thread that is destroying the
// slot's own receiver.
//
// The non-template pieces are exported from kornel so that every library
// shares them; the signal templates are compiled into each user.
#include <atomic>
#include <list>
#include <mutex>
#include <utility>

#include "base/kornel_api.h"

namespace sigslot {

class KORNEL_API has_slots {
public:
    // The shared back pointer of one receiver.
    class KORNEL_API slot_wrapper {
    public:
        explicit slot_wrapper(has_slots* object);
        ~slot_wrapper();
        // A counted object must not be copied: two counts would free it twice.
        slot_wrapper(const slot_wrapper&) = delete;
        slot_wrapper& operator=(const slot_wrapper&) = delete;

        long addref();
        // Frees the wrapper when the count reaches zero.
        long release();
        has_slots* get() const;
        // Clears the back pointer, then waits for the deliveries of other
        // threads under way.
        void clear();

        // A delivery to the receiver begins: the receiver, or null (then
        // there is nothing to end).
        has_slots* enter();
        void leave();

    private:
        std::atomic<has_slots*> object_;
        std::atomic<long> count_{0};
        std::atomic<int> deliveries_{0};
    };

    // A counted reference to a wrapper.
    class KORNEL_API slot_holder {
    public:
        slot_holder();
        slot_holder(slot_wrapper* w);  // NOLINT: implicit, as designed
        slot_holder(const slot_holder& o);
        ~slot_holder();
        slot_holder& operator=(const slot_holder& o);
        slot_holder& operator=(slot_wrapper* w);

        slot_wrapper* operator->() const { return wrapper_; }
        operator slot_wrapper*() const { return wrapper_; }  // NOLINT
        slot_wrapper* get() const { return wrapper_; }

    private:
        slot_wrapper* wrapper_ = nullptr;
    };

    has_slots();
    // The copy shares the source's wrapper: destroying either ends delivery
    // to both.
    has_slots(const has_slots& o);
    // Clears the former wrapper first (its connections die, as with
    // disconnect_all), then shares the source's.
    has_slots& operator=(const has_slots& o);
    virtual ~has_slots();

    const slot_holder& get_receiver() const;
    // Kills every existing connection to this receiver; later connections
    // use a fresh wrapper.
    void disconnect_all();

private:
    slot_holder receiver_;
};

class KORNEL_API _connection_base {
public:
    class KORNEL_API connection_holder {
    public:
        connection_holder();
        // Takes ownership.
        connection_holder(const _connection_base* c);  // NOLINT: implicit, as designed
        // Owns a clone of the source's connection.
        connection_holder(const connection_holder& o);
        connection_holder(connection_holder&& o) noexcept;
        // A deep copy: one owner per connection.
        connection_holder& operator=(const connection_holder& o);
        connection_holder& operator=(connection_holder&& o) noexcept;
        ~connection_holder();

        _connection_base* operator->() const { return conn_; }
        operator _connection_base*() const { return conn_; }  // NOLINT
        _connection_base* get() const { return conn_; }

    private:
        _connection_base* conn_ = nullptr;
    };

    // One call of a slot: while it lives, the receiver's disconnect_all() and
    // destruction on other threads wait. Deliveries of one thread nest.
    class KORNEL_API delivery {
    public:
        explicit delivery(const _connection_base* c);
        ~delivery();
        delivery(const delivery&) = delete;
        delivery& operator=(const delivery&) = delete;

        // Null when the receiver is gone: call nothing.
        has_slots* dest() const { return dest_; }

    private:
        friend class has_slots::slot_wrapper;
        has_slots::slot_wrapper* wrapper_ = nullptr;
        has_slots* dest_ = nullptr;
        const delivery* outer_ = nullptr;
    };

    _connection_base();
    _connection_base(const has_slots::slot_holder& receiver, void* emitter);
    _connection_base(const _connection_base& o);
    _connection_base& operator=(const _connection_base& o);
    virtual ~_connection_base();

    virtual _connection_base* clone() const = 0;
    virtual _connection_base* duplicate(has_slots* newReceiver) const = 0;
    virtual bool equals(const _connection_base* other) const = 0;

    // Null once the receiver is destroyed or detached.
    has_slots* getdest() const;
    void* get_emitter() const;

private:
    has_slots::slot_holder receiver_;
    void* emitter_ = nullptr;
};

// The lock policy: one re-entrant lock per signal.
class KORNEL_API multi_threaded_local {
public:
    multi_threaded_local();
    multi_threaded_local(const multi_threaded_local&) = delete;
    multi_threaded_local& operator=(const multi_threaded_local&) = delete;
    virtual ~multi_threaded_local();
    virtual void lock();
    virtual void unlock();

private:
    std::recursive_mutex m_;
};

template <typename Dest, typename MemFn, typename... Args>
class _connection : public _connection_base {
public:
    _connection(const has_slots::slot_holder& receiver, MemFn fn)
        : _connection_base(receiver, reinterpret_cast<void*>(&invoke)), fn_(fn) {}

    _connection_base* clone() const override { return new _connection(*this); }
    _connection_base* duplicate(has_slots* newReceiver) const override {
        return new _connection(newReceiver->get_receiver(), fn_);
    }
    bool equals(const _connection_base* other) const override {
        auto* o = dynamic_cast<const _connection*>(other);
        return o && o->getdest() == getdest() && o->fn_ == fn_;
    }

    // Stored as the emitter; reads the receiver at call time.
    static void invoke(const _connection_base* c, Args... args) {
        const delivery call(c);
        has_slots* d = call.dest();
        if (!d) return;
        const MemFn fn = static_cast<const _connection*>(c)->fn_;
        Dest* dest = static_cast<Dest*>(d);
        (dest->*fn)(args...);
    }

private:
    MemFn fn_;
};

template <typename mt_policy = multi_threaded_local>
class _signal_base : public mt_policy {
public:
    using connection_holder = _connection_base::connection_holder;

    _signal_base() = default;
    _signal_base(const _signal_base&) = delete;
    _signal_base& operator=(const _signal_base&) = delete;
    ~_signal_base() override {
        this->lock();
        connections_.clear();
        this->unlock();
    }

    // Live connections now (dead ones are dropped first).
    std::size_t connection_count() {
        this->lock();
        remove_dead();
        const std::size_t n = connections_.size();
        this->unlock();
        return n;
    }

protected:
    void remove_dead() {
        connections_.remove_if([](const connection_holder& h) { return !h->getdest(); });
    }

    void add(_connection_base* c) {
        this->lock();
        remove_dead();
        bool dup = false;
        for (const connection_holder& h : connections_)
            if (h->equals(c)) dup = true;
        if (dup)
            delete c;
        else
            connections_.emplace_back(c);
        this->unlock();
    }

    std::list<connection_holder> snapshot() {
        this->lock();
        remove_dead();
        std::list<connection_holder> copy = connections_;
        this->unlock();
        return copy;
    }

    std::list<connection_holder> connections_;
};

template <typename... Args>
class _signal_n : public _signal_base<> {
public:
    template <typename Dest, typename... Params>
    void connect(Dest* receiver, void (Dest::*fn)(Params...)) {
        using C = _connection<Dest, void (Dest::*)(Params...), Args...>;
        add(new C(receiver->get_receiver(), fn));
    }

    // Arguments travel by value: every invocation gets its own copy, and the
    // slot a further one, so a counted argument stays alive for the whole
    // emission even when a slot drops every other reference to it.
    void emit(Args... args) {
        using Invoke = void (*)(const _connection_base*, Args...);
        std::list<connection_holder> copy = snapshot();
        for (const connection_holder& h : copy) {
            auto fn = reinterpret_cast<Invoke>(h->get_emitter());
            fn(h.get(), args...);
        }
    }
};

template <typename mt_policy = multi_threaded_local>
class signal0 : public _signal_n<> {};
template <typename A1, typename mt_policy = multi_threaded_local>
class signal1 : public _signal_n<A1> {};
template <typename A1, typename A2, typename mt_policy = multi_threaded_local>
class signal2 : public _signal_n<A1, A2> {};

}  // namespace sigslot
