/*
 * Keeps one process-wide registry, guarded by one recursive lock, of live bus objects, their
 * names, signal connections and per-thread call queues, and routes text calls to an object's
 * onCall. A call made on the object's own thread runs at once. Otherwise it is queued on that
 * thread's ThreadQueue and a wake message is posted to the queue's hidden window, whose procedure
 * drains the queue on that thread. Every delivery first checks that the object is still
 * registered, so calls to destroyed objects come back empty. Queued delivery works only for
 * threads that called QvBus::enableAsyncCall first.
 */
#include "base/bus/qvbus.h"

#include <list>
#include <map>
#include <mutex>
#include <set>

#include "platform/win/msgloop.h"

// Gives QvBus, which is not a friend, read access to an object's private owning-thread id.
struct QvBusAccess {
    static std::uint32_t threadOf(const QvBusObject* o) { return o->thread_; }
};

namespace {

// One pending call, owned by its queue from post until drain deletes it after delivery.
struct QueuedCall {
    QvBusObject* target;
    std::string method;
    std::string args;
};

// A thread's pending calls plus the window whose wake message drains them; lock guards only the
// list, so posting threads never wait on the registry lock.
struct ThreadQueue {
    std::uint32_t thread = 0;
    win::HWND window = nullptr;
    std::list<QueuedCall*> queue;
    std::mutex lock;
};

// One signal route: the emitter and receiver are held by pointer, the signal and slot by name.
struct Connection {
    QvBusObject* emitter;
    std::string signal;
    QvBusObject* receiver;
    std::string slot;
};

struct Registry {
    std::map<std::string, QvBusObject*> names;
    std::set<QvBusObject*> objects;
    std::list<Connection> connections;
    std::list<ThreadQueue*> queues;
    std::recursive_mutex lock;

    ThreadQueue* queueOf(std::uint32_t thread) {
        for (ThreadQueue* q : queues)
            if (q->thread == thread) return q;
        return nullptr;
    }
};

// Made once, on first use from any thread; never destroyed.
Registry& reg() {
    static Registry* const r = new Registry;
    return *r;
}

std::string deliver(QvBusObject* obj, const std::string& method, const std::string& args) {
    {
        std::lock_guard<std::recursive_mutex> g(reg().lock);
        // An unregistered object yields an empty string and onCall is not run, which drops queued
        // calls and signals aimed at destroyed objects.
        if (!reg().objects.count(obj)) return {};
    }
    // An object destroyed on its own thread cannot vanish between the check
    // and the call: both happen on that thread.
    return obj->onCall(method, args);
}

void post(ThreadQueue* q, QvBusObject* target, const std::string& method, const std::string& args) {
    {
        std::lock_guard<std::mutex> g(q->lock);
        // The call is queued before the wake message is sent, so the drain that message starts
        // always finds it.
        q->queue.push_back(new QueuedCall{target, method, args});
    }
    win::postMessage(q->window, kQvBusWakeMessage, 0, reinterpret_cast<win::LPARAM>(q));
}

void drain(ThreadQueue* q) {
    std::list<QueuedCall*> calls;
    {
        std::lock_guard<std::mutex> g(q->lock);
        // Swapping the list out lets handlers run with no queue lock held; calls they post land in
        // the emptied queue and get their own wake message.
        calls.swap(q->queue);
    }
    for (QueuedCall* c : calls) {
        deliver(c->target, c->method, c->args);
        delete c;
    }
}

void registerObject(QvBusObject* obj, const std::string& name) {
    Registry& r = reg();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    // A second registration of the same object changes nothing.
    if (!r.objects.insert(obj).second) return;
    if (!name.empty()) r.names.emplace(name, obj);  // an existing name keeps its object
}

void unregisterObject(QvBusObject* obj) {
    Registry& r = reg();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    if (!r.objects.erase(obj)) return;
    // Connections are dropped on both ends, so signals neither come from nor go to the object
    // afterwards.
    r.connections.remove_if(
        [obj](const Connection& c) { return c.emitter == obj || c.receiver == obj; });
    // Every entry that points at the object goes, also one under a name it
    // bore before an assignment.
    std::erase_if(r.names, [obj](const auto& e) { return e.second == obj; });
}

}  // namespace

QvBusObject::QvBusObject(const char* name)
    : thread_(win::currentThreadId()), name_(name ? name : "") {
    registerObject(this, name_);
}

QvBusObject::QvBusObject() : QvBusObject(nullptr) {}

// The copy is never registered, so its destructor's unregisterObject finds nothing and returns at
// once.
QvBusObject::QvBusObject(const QvBusObject& o) : thread_(o.thread_), name_(o.name_) {}

QvBusObject& QvBusObject::operator=(const QvBusObject& o) {
    thread_ = o.thread_;
    name_ = o.name_;
    return *this;
}

QvBusObject::~QvBusObject() {
    unregisterObject(this);
}

std::string QvBusObject::name() const {
    return name_;
}

unsigned QvBusObject::threadId() const {
    return thread_;
}

bool QvBusObject::emitSignal(const std::string& signal, const std::string& args) {
    std::list<Connection> copy;
    {
        std::lock_guard<std::recursive_mutex> g(reg().lock);
        // Slots run on a copy, so a handler may connect, emit or destroy objects without
        // disturbing this loop.
        copy = reg().connections;
    }
    const std::uint32_t me = win::currentThreadId();
    for (const Connection& c : copy) {
        if (c.emitter != this || c.signal != signal) continue;
        ThreadQueue* q = nullptr;
        std::uint32_t thread = 0;
        {
            std::lock_guard<std::recursive_mutex> g(reg().lock);
            // Rechecked per connection, since a slot run earlier in this loop may have destroyed
            // this receiver.
            if (!reg().objects.count(c.receiver)) continue;
            thread = c.receiver->thread_;
            if (thread != me) q = reg().queueOf(thread);
        }
        // A receiver on another thread with no queue gets nothing, yet the result stays true.
        if (thread == me)
            deliver(c.receiver, c.slot, args);
        else if (q)
            post(q, c.receiver, c.slot, args);
    }
    return true;
}

std::string QvBus::call(const std::string& object, const std::string& method,
                        const std::string& args) {
    QvBusObject* obj = nullptr;
    {
        Registry& r = reg();
        std::lock_guard<std::recursive_mutex> g(r.lock);
        auto it = r.names.find(object);
        // An unknown name, a foreign thread and an empty reply from the handler all give the same
        // empty string.
        if (it == r.names.end()) return {};
        obj = it->second;
    }
    // Only the owning thread runs the handler.
    if (QvBusAccess::threadOf(obj) != win::currentThreadId()) return {};
    return deliver(obj, method, args);
}

bool QvBus::asyncCall(const std::string& object, const std::string& method,
                      const std::string& args) {
    ThreadQueue* q = nullptr;
    QvBusObject* obj = nullptr;
    {
        Registry& r = reg();
        std::lock_guard<std::recursive_mutex> g(r.lock);
        auto it = r.names.find(object);
        if (it == r.names.end()) return false;
        obj = it->second;
        q = r.queueOf(QvBusAccess::threadOf(obj));
        if (!q) return false;
    }
    post(q, obj, method, args);
    return true;
}

bool QvBus::connectSignal(const std::string& emitter, const std::string& signal,
                          QvBusObject* receiver, const std::string& slot) {
    Registry& r = reg();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    auto it = r.names.find(emitter);
    if (it == r.names.end()) return false;
    // The receiver is not checked here; an unregistered one is skipped at emit time. Adding the
    // same route twice delivers twice.
    r.connections.push_back(Connection{it->second, signal, receiver, slot});
    return true;
}

bool QvBus::enableAsyncCall() {
    Registry& r = reg();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    const std::uint32_t me = win::currentThreadId();
    ThreadQueue* q = r.queueOf(me);
    // A record left by an ended thread whose id came back gets a new target.
    if (q && win::isWindow(q->window)) return true;
    if (!q) {
        q = new ThreadQueue;
        q->thread = me;
        r.queues.push_back(q);
    }
    win::MessageLoop::ensureCurrent();
    q->window = win::createMessageWindow(
        [](win::HWND, std::uint32_t msg, win::WPARAM, win::LPARAM lp) -> win::LRESULT {
            // The queue travels in the message's last parameter, as post sends it, so one
            // procedure serves every thread.
            if (msg == kQvBusWakeMessage) drain(reinterpret_cast<ThreadQueue*>(lp));
            return 0;
        });
    return true;
}
