#pragma once
// The stream-manager client's two ends of the login library's service
// channel: the sender puts one request text on it, the receiver parses one
// received text and calls the handler registered for its command number.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "media/mediora_api.h"
#include "media/stream/service_json.h"

class MEDIORA_API IServiceSender {
public:
    virtual ~IServiceSender() = default;
    // True when the channel accepted the text.
    virtual bool send(unsigned int svcType, const std::string& text) = 0;
};

// Sends through ZelProto_Send with the session id as both ids. Any thread
// may send (the command engine's tick does); the session id it uses is the
// one the owner last stored with setSessionId, on its own thread.
class MEDIORA_API ServiceSender : public IServiceSender {
public:
    bool send(unsigned int svcType, const std::string& text) override;
    void setSessionId(std::uint32_t sid) { m_sid.store(sid); }

private:
    std::atomic<std::uint32_t> m_sid{0};
};

class MEDIORA_API IServiceReceiver {
public:
    virtual ~IServiceReceiver() = default;
    virtual void onRecv(unsigned int svcType, const std::string& text,
                        std::uint64_t recvTimeMs) = 0;
};

// Handlers are registered before the channel can deliver and only read
// afterwards; onRecv and the handlers run on the caller's thread.
class MEDIORA_API ServiceReceiver : public IServiceReceiver {
public:
    using Handler = std::function<void(const ServiceJsonResp&, std::uint64_t)>;

    void onRecv(unsigned int svcType, const std::string& text, std::uint64_t recvTimeMs) override;
    // Replaces an earlier handler of that number.
    void registerHandler(int cmd, Handler handler);

private:
    std::map<int, Handler> m_handlers;
};
