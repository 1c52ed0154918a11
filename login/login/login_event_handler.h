#pragma once
// The library's watcher of the login core: registered when it is made (when
// there is a login core), revoked when it goes. Events arrive on the core's
// reporting thread; for now each is logged by its kind.
#include "platform/morvane/morvane.h"

namespace protocol {
class ProtocolWrapperImp;
}

namespace protocol::login {

class LoginEventHandler : public IMorvaneWatcher {
public:
    explicit LoginEventHandler(ProtocolWrapperImp* owner);
    ~LoginEventHandler() override;
    LoginEventHandler(const LoginEventHandler&) = delete;
    LoginEventHandler& operator=(const LoginEventHandler&) = delete;

    void onLoginEvent(const MorvaneEvent* event) override;

private:
    ProtocolWrapperImp* const m_owner;
};

}  // namespace protocol::login
