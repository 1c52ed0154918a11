/*
 * Puts one request text on the login library's channel and dispatches received texts. send logs a
 * masked copy, refuses text longer than INT_MAX because its length travels as an int, and passes
 * the session id as both ids. onRecv unpacks the envelope and calls the handler registered for its
 * command number.
 */
#include "media/stream/service_channel.h"

#include <climits>

#include "login/zel_proto.h"
#include "media/core/media_log.h"
#include "media/stream/stream_cmd.h"

bool ServiceSender::send(unsigned int svcType, const std::string& text) {
    MLOG("ManagerService", "ServiceSender", "ServiceSender::send")
        << "send:" << svcType << ", curtime:" << streamNowMs() << ", data:" << maskLogText(text);
    const std::uint32_t sid = m_sid.load();
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        MLOG("[StreamMgr]", "ServiceSender", "ServiceSender::send")
            << "send service error: text of " << text.size() << " bytes"
            << " sid:" << sid;
        return false;
    }
    // svcType is cut to 16 bits, so 65537 goes out as 1.
    const int rc = ZelProto_Send(static_cast<std::uint16_t>(svcType), sid, sid, text.data(),
                                 static_cast<int>(text.size()));
    if (rc != 0) {
        MLOG("[StreamMgr]", "ServiceSender", "ServiceSender::send")
            << "send service error:" << rc << " sid:" << sid;
        return false;
    }
    return true;
}

void ServiceReceiver::onRecv(unsigned int svcType, const std::string& text,
                             std::uint64_t recvTimeMs) {
    MLOG("[StreamMgr]", "ServiceReceiver", "ServiceReceiver::onRecv")
        << "servicerecv:" << svcType << ", data:" << maskLogText(text);
    ServiceJsonResp resp;
    if (!ServiceJsonResp::unpack(text, resp)) {
        MLOG("[StreamMgr]", "ServiceReceiver", "ServiceReceiver::onRecv") << "unpack error";
        return;
    }
    // Dispatch goes by the cmd inside the text, not by svcType; a reply with no handler, or an
    // empty one, is dropped after unpacking.
    auto it = m_handlers.find(resp.cmd);
    if (it != m_handlers.end() && it->second) it->second(resp, recvTimeMs);
}

void ServiceReceiver::registerHandler(int cmd, Handler handler) {
    m_handlers[cmd] = std::move(handler);
}
