#pragma once
// A thread that runs one object's run(). start() joins a thread of an earlier
// start first, so it blocks until that run() has returned. start, join and
// the destructor belong to one thread. A derived class joins in its own
// destructor: run() must not outlive the object.
#include <memory>
#include <thread>

#include "login/quirel_api.h"

namespace protocol {

class QUIREL_API Ithread {
public:
    Ithread() = default;
    virtual ~Ithread();
    Ithread(const Ithread&) = delete;
    Ithread& operator=(const Ithread&) = delete;

    // Asks run() to finish.
    virtual void stop() = 0;
    // The thread body.
    virtual void run() = 0;

    void start();
    void join();

private:
    std::shared_ptr<std::thread> m_thread;
};

}  // namespace protocol
