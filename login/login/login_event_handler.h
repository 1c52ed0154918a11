#pragma once
// The library's watcher of the login core. It logs every event, looks its
// kind up in a fixed table of 23 kinds and hands the record's fields to the
// login implementation; it decides nothing itself. Registered when it is
// made (when there is a login core), revoked when it goes.
//
// Events arrive on the core's reporting thread and are forwarded on it,
// before onLoginEvent returns. The table is filled before registration and
// only read afterwards.
#include <cstdint>
#include <map>

#include "login/quirel_api.h"
#include "platform/morvane/morvane.h"

namespace protocol {
class ProtocolWrapperImp;
}

namespace protocol::login {

class QUIREL_API LoginEventHandler : public IMorvaneWatcher {
public:
    explicit LoginEventHandler(ProtocolWrapperImp* owner);
    ~LoginEventHandler() override;
    LoginEventHandler(const LoginEventHandler&) = delete;
    LoginEventHandler& operator=(const LoginEventHandler&) = delete;

    void onLoginEvent(const MorvaneEvent* event) override;

    // How many kinds the table holds.
    std::size_t kindCount() const { return m_handlers.size(); }

private:
    using Handler = void (LoginEventHandler::*)(const MorvaneEvent* event);

    void onNotifyAccountInfo(const MorvaneEvent* event);
    void onNotifyGetSingleSid(const MorvaneEvent* event);
    void onNotifyGetMultiSids(const MorvaneEvent* event);
    void onNotifyGetAppToken(const MorvaneEvent* event);
    void onNotifyCodeStatus(const MorvaneEvent* event);
    void onNotifyGetSafetyLevel(const MorvaneEvent* event);
    void onNotifyCheckBeginner(const MorvaneEvent* event);
    void onNotifyGetOnlineStatus(const MorvaneEvent* event);
    void onNotifyKickClient(const MorvaneEvent* event);
    void onNotifySetImid(const MorvaneEvent* event);
    void onOnlineStatusNotify(const MorvaneEvent* event);
    void onNotifyApStatus(const MorvaneEvent* event);
    void onNotifyDynamicToken(const MorvaneEvent* event);
    void onNotifyDynamicTokenError(const MorvaneEvent* event);
    void onNotifyPicCode(const MorvaneEvent* event);
    void onNotifyRefreshPicCode(const MorvaneEvent* event);
    void onNotifyRefreshSmsCode(const MorvaneEvent* event);
    void onNotifyForceOut(const MorvaneEvent* event);
    void onKxbLoginType(const MorvaneEvent* event);
    void onKxbResponse(const MorvaneEvent* event);
    void onNotifyGetUInfo(const MorvaneEvent* event);
    void onNotifySetUInfoError(const MorvaneEvent* event);
    void onNotifyChangePasswdResult(const MorvaneEvent* event);

    ProtocolWrapperImp* const m_owner;
    std::map<std::uint32_t, Handler> m_handlers;
};

}  // namespace protocol::login
