#pragma once
// The named-object bus: objects of one process find each other by name and
// exchange text messages without linking against each other.
//
// Every QvBusObject belongs to the thread that constructed it, and its onCall
// runs only on that thread: at once when the caller is that thread, else from
// that thread's message loop (platform/win/msgloop.h), and only after the
// thread called QvBus::enableAsyncCall. QvBus::call from any other thread
// returns an empty string and runs nothing, as designed.
//
// Handlers run with no bus lock held, so a handler may use the bus freely.
#include <cstdint>
#include <string>

#include "base/kornel_api.h"

struct QvBusAccess;

class KORNEL_API QvBusObject {
public:
    explicit QvBusObject(const char* name);
    QvBusObject();
    // A copy takes name and thread only; it is not registered.
    QvBusObject(const QvBusObject& o);
    // Changes name and thread only; the registration stays as it was.
    QvBusObject& operator=(const QvBusObject& o);
    virtual ~QvBusObject();

    virtual std::string onCall(const std::string& method, const std::string& args) = 0;

    std::string name() const;

protected:
    unsigned threadId() const;
    // Delivers to every connected slot; always true.
    bool emitSignal(const std::string& signal, const std::string& args);

private:
    friend struct QvBusAccess;
    std::uint32_t thread_;
    std::string name_;
};

class KORNEL_API QvBus {
public:
    QvBus() = delete;

    static std::string call(const std::string& object, const std::string& method,
                            const std::string& args);
    // Queued for the object's thread, never run at once; false when the
    // object is unknown or its thread has not enabled asynchronous calls.
    static bool asyncCall(const std::string& object, const std::string& method,
                          const std::string& args);
    static bool connectSignal(const std::string& emitter, const std::string& signal,
                              QvBusObject* receiver, const std::string& slot);
    // Gives the calling thread its queue and hidden target; the thread must
    // pump its message loop for queued calls to run. Always true.
    static bool enableAsyncCall();
};

// Wake-up message of a thread's bus queue.
inline constexpr std::uint32_t kQvBusWakeMessage = 1124;
