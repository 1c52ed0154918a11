#include "login/login/login_event_handler.h"

#include "login/protocol_wrapper.h"
#include "login/quirel_log.h"

namespace protocol::login {

LoginEventHandler::LoginEventHandler(ProtocolWrapperImp* owner) : m_owner(owner) {
    if (IMorvane* core = m_owner->core()) core->service()->watch(this);
}

LoginEventHandler::~LoginEventHandler() {
    // Returns once no event is being delivered to this handler.
    if (IMorvane* core = m_owner->core()) core->service()->revoke(this);
}

void LoginEventHandler::onLoginEvent(const MorvaneEvent* event) {
    if (!event) return;
    QUIREL_LOG("QuirelLoginEvent", "login\\LoginEventHandler", "LoginEventHandler::onLoginEvent")
        << "LoginEventHandler::onLoginEvent, kind:" << event->kind;
}

}  // namespace protocol::login
