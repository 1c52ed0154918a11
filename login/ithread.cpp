/*
 * Runs a derived object's run() on a thread held by a shared pointer; starting again first joins
 * the earlier thread, and destruction joins before releasing it.
 */
#include "login/ithread.h"

#include "login/quirel_log.h"

namespace protocol {

Ithread::~Ithread() {
    join();
    m_thread.reset();
}

void Ithread::start() {
    if (m_thread) {
        constexpr const char* fn = "protocol::Ithread::start";
        QUIREL_LOG("QuirelLogin", "login\\Ithread", fn)
            << " thread already set ,join former thread";
        join();
        QUIREL_LOG("QuirelLogin", "login\\Ithread", fn) << " thread reset a new one ";
    }
    m_thread = std::make_shared<std::thread>([this] { run(); });
}

void Ithread::join() {
    if (m_thread && m_thread->joinable()) m_thread->join();
}

}  // namespace protocol
