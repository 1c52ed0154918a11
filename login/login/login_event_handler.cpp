/*
 * Receives each login-core event through the watcher interface, logs it, and dispatches it by
 * event kind through a table of member-function pointers built in the constructor. Each handler
 * uses opened to log the event and cast it to the record type for its kind, then passes the
 * record's fields unchanged to the owner's login implementation. The table key, the handler and
 * the cast type must therefore agree. onLoginEvent drops events of unknown kinds and events that
 * arrive while the owner has no login implementation. The handler registers with the core's
 * service when it is constructed and revokes itself when it is destroyed, in both cases only when
 * a core exists.
 */
#include "login/login/login_event_handler.h"

#include <string>
#include <vector>

#include "login/login/login_imp.h"
#include "login/protocol_wrapper.h"
#include "login/quirel_log.h"

namespace protocol::login {
namespace {

// Source tag passed with every log line written from this file.
constexpr const char* kFile = "login\\LoginEventHandler";

// The handler's statement; the record as its kind's type, null for none.
template <class Record>
const Record* opened(const MorvaneEvent* event, const char* handler) {
    // A null event yields null, so each handler returns without doing anything. The static_cast is
    // not checked: correctness rests on m_handlers pairing each kind with the handler that names
    // the matching record type.
    if (!event) return nullptr;
    QUIREL_LOG("QuirelLoginEvent", kFile, handler) << handler << ", type=" << event->kind;
    return static_cast<const Record*>(event);
}

// A missing key yields an empty string; find is used so the const table is never modified.
std::string property(const std::map<std::uint16_t, std::string>& table, std::uint16_t key) {
    const auto it = table.find(key);
    return it == table.end() ? std::string() : it->second;
}

// #name stringizes the argument, so HANDLER(onKxbResponse) becomes
// "LoginEventHandler::onKxbResponse".
#define HANDLER(name) "LoginEventHandler::" #name

}  // namespace

LoginEventHandler::LoginEventHandler(ProtocolWrapperImp* owner) : m_owner(owner) {
    // There are 23 entries. If two constants ever share a value, the map keeps only the first
    // entry for it.
    m_handlers = {
        {morvane::kEventAccountInfo, &LoginEventHandler::onNotifyAccountInfo},
        {morvane::kEventGetSingleSid, &LoginEventHandler::onNotifyGetSingleSid},
        {morvane::kEventGetMultiSids, &LoginEventHandler::onNotifyGetMultiSids},
        {morvane::kEventGetAppToken, &LoginEventHandler::onNotifyGetAppToken},
        {morvane::kEventCodeStatus, &LoginEventHandler::onNotifyCodeStatus},
        {morvane::kEventGetSafetyLevel, &LoginEventHandler::onNotifyGetSafetyLevel},
        {morvane::kEventCheckBeginner, &LoginEventHandler::onNotifyCheckBeginner},
        {morvane::kEventGetOnlineStatus, &LoginEventHandler::onNotifyGetOnlineStatus},
        {morvane::kEventKickClient, &LoginEventHandler::onNotifyKickClient},
        {morvane::kEventSetImid, &LoginEventHandler::onNotifySetImid},
        {morvane::kEventOnlineStatus, &LoginEventHandler::onOnlineStatusNotify},
        {morvane::kEventApStatus, &LoginEventHandler::onNotifyApStatus},
        {morvane::kEventDynamicToken, &LoginEventHandler::onNotifyDynamicToken},
        {morvane::kEventDynamicTokenError, &LoginEventHandler::onNotifyDynamicTokenError},
        {morvane::kEventPicCode, &LoginEventHandler::onNotifyPicCode},
        {morvane::kEventRefreshPicCode, &LoginEventHandler::onNotifyRefreshPicCode},
        {morvane::kEventRefreshSmsCode, &LoginEventHandler::onNotifyRefreshSmsCode},
        {morvane::kEventForceOut, &LoginEventHandler::onNotifyForceOut},
        {morvane::kEventKxbLoginType, &LoginEventHandler::onKxbLoginType},
        {morvane::kEventKxbResponse, &LoginEventHandler::onKxbResponse},
        {morvane::kEventGetUInfo, &LoginEventHandler::onNotifyGetUInfo},
        {morvane::kEventSetUInfoError, &LoginEventHandler::onNotifySetUInfoError},
        {morvane::kEventChangePasswdResult, &LoginEventHandler::onNotifyChangePasswdResult},
    };
    // Registration comes last, so no event can arrive while the table is still being filled.
    if (IMorvane* core = m_owner->core()) core->service()->watch(this);
}

LoginEventHandler::~LoginEventHandler() {
    // Returns once no event is being delivered to this handler.
    if (IMorvane* core = m_owner->core()) core->service()->revoke(this);
    // Cleared only after revoke has returned, so no delivery still reads the table.
    m_handlers.clear();
}

// Events are logged before any filtering, including kinds that have no handler.
void LoginEventHandler::onLoginEvent(const MorvaneEvent* event) {
    if (!event) return;
    CZelLogStream("Login", 2, kFile, static_cast<unsigned short>(__LINE__),
                  "LoginEventHandler::onLoginEvent")
        << "onLoginEvent type=" << event->kind;
    const auto it = m_handlers.find(event->kind);
    // Unknown kinds end here, with only the log line above.
    if (it == m_handlers.end()) return;
    // The owner builds the login implementation before this handler.
    if (!m_owner->loginImp()) return;
    (this->*(it->second))(event);
}

void LoginEventHandler::onNotifyAccountInfo(const MorvaneEvent* event) {
    const auto* e = opened<MorvaneAccountInfoEvent>(event, HANDLER(onNotifyAccountInfo));
    if (!e) return;
    // Fields are forwarded in the order the login implementation's signature expects; no field is
    // checked here.
    m_owner->loginImp()->onAccountInfo(e->uid, e->wanIp, e->apIp, e->isp, e->area, e->cookies,
                                       e->password, e->account, e->passport, e->ticket,
                                       e->clientVersion);
}

void LoginEventHandler::onNotifyGetSingleSid(const MorvaneEvent* event) {
    const auto* e = opened<MorvaneSingleSidEvent>(event, HANDLER(onNotifyGetSingleSid));
    if (e) m_owner->loginImp()->onGetSingleSidById(e->asid, e->sid);
}

void LoginEventHandler::onNotifyGetMultiSids(const MorvaneEvent* event) {
    const auto* e = opened<MorvaneMultiSidsEvent>(event, HANDLER(onNotifyGetMultiSids));
    if (e) m_owner->loginImp()->onGetMultiSidsByAsids(e->sids, e->resCode);
}

void LoginEventHandler::onNotifyGetAppToken(const MorvaneEvent* event) {
    const auto* e = opened<MorvaneAppTokenEvent>(event, HANDLER(onNotifyGetAppToken));
    if (e) m_owner->loginImp()->onAppToken(e->appId, e->token, e->value);
}

void LoginEventHandler::onNotifyCodeStatus(const MorvaneEvent* event) {
    const auto* e = opened<MorvaneCodeStatusEvent>(event, HANDLER(onNotifyCodeStatus));
    // The second argument is always 0 for this kind.
    if (e) m_owner->loginImp()->onLinkStatus2(e->status, 0);
}

void LoginEventHandler::onNotifyGetSafetyLevel(const MorvaneEvent* event) {
    const auto* e = opened<MorvaneSafetyLevelEvent>(event, HANDLER(onNotifyGetSafetyLevel));
    if (e)
        m_owner->loginImp()->onGetQuerySafetyLevel(e->description, e->safetyPrompt, e->uid,
                                                   e->score);
}

void LoginEventHandler::onNotifyCheckBeginner(const MorvaneEvent* event) {
    const auto* e = opened<MorvaneCheckBeginnerEvent>(event, HANDLER(onNotifyCheckBeginner));
    // Any non-zero isBeginner counts as true.
    if (e) m_owner->loginImp()->onCheckBeginner(e->isBeginner != 0);
}

void LoginEventHandler::onNotifyGetOnlineStatus(const MorvaneEvent* event) {
    const auto* e = opened<MorvaneOnlineStatusListEvent>(event, HANDLER(onNotifyGetOnlineStatus));
    if (e) m_owner->loginImp()->onGetOnlineStatus(e->clients, e->times);
}

void LoginEventHandler::onNotifyKickClient(const MorvaneEvent* event) {
    const auto* e = opened<MorvaneKickClientEvent>(event, HANDLER(onNotifyKickClient));
    if (e) m_owner->loginImp()->onKickSomeClient(e->code);
}

void LoginEventHandler::onNotifySetImid(const MorvaneEvent* event) {
    const auto* e = opened<MorvaneSetImidEvent>(event, HANDLER(onNotifySetImid));
    if (e) m_owner->loginImp()->onSetImid(e->imid);
}

void LoginEventHandler::onOnlineStatusNotify(const MorvaneEvent* event) {
    const auto* e = opened<MorvaneOnlineStatusEvent>(event, HANDLER(onOnlineStatusNotify));
    if (e)
        m_owner->loginImp()->onOnlineStatusChanged(e->state, e->platform, e->client, e->appId,
                                                   e->desc, e->clientFrom);
}

void LoginEventHandler::onNotifyApStatus(const MorvaneEvent* event) {
    const auto* e = opened<MorvaneApStatusEvent>(event, HANDLER(onNotifyApStatus));
    // Fixed values 100 and 0 surround the message and status for every event of this kind.
    if (e) m_owner->loginImp()->onLinkStatus(e->message, 100, e->status, 0);
}

void LoginEventHandler::onNotifyDynamicToken(const MorvaneEvent* event) {
    const auto* e = opened<MorvaneDynamicTokenEvent>(event, HANDLER(onNotifyDynamicToken));
    if (!e) return;
    // Copies each core token field by field into a TokenRecord; reserve avoids reallocation inside
    // the loop.
    std::vector<TokenRecord> tokens;
    tokens.reserve(e->tokens.size());
    for (const MorvaneToken& t : e->tokens) tokens.push_back({t.type, t.text1, t.text2, t.data});
    m_owner->loginImp()->onDynamicTokenWithContext(e->contexts, tokens);
}

void LoginEventHandler::onNotifyDynamicTokenError(const MorvaneEvent* event) {
    const auto* e =
        opened<MorvaneDynamicTokenErrorEvent>(event, HANDLER(onNotifyDynamicTokenError));
    if (e) m_owner->loginImp()->onDynamicTokenErr(e->contexts, e->tokenType);
}

void LoginEventHandler::onNotifyPicCode(const MorvaneEvent* event) {
    const auto* e = opened<MorvanePicCodeEvent>(event, HANDLER(onNotifyPicCode));
    if (e) m_owner->loginImp()->onPicCodeWithContext(e->contexts, e->text1, e->text2, e->text3);
}

void LoginEventHandler::onNotifyRefreshPicCode(const MorvaneEvent* event) {
    const auto* e = opened<MorvaneRefreshPicCodeEvent>(event, HANDLER(onNotifyRefreshPicCode));
    if (e) m_owner->loginImp()->onRefreshPicCode(e->result, e->picId, e->picData);
}

void LoginEventHandler::onNotifyRefreshSmsCode(const MorvaneEvent* event) {
    // Only logged; no login call is made for this kind.
    opened<MorvaneEvent>(event, HANDLER(onNotifyRefreshSmsCode));
}

void LoginEventHandler::onNotifyForceOut(const MorvaneEvent* event) {
    const auto* e = opened<MorvaneForceOutEvent>(event, HANDLER(onNotifyForceOut));
    if (e) m_owner->loginImp()->onForceOut(e->reason, e->reasonText);
}

void LoginEventHandler::onKxbLoginType(const MorvaneEvent* event) {
    const auto* e = opened<MorvaneKxbLoginTypeEvent>(event, HANDLER(onKxbLoginType));
    if (e) m_owner->loginImp()->onKxbLoginType(e->type);
}

void LoginEventHandler::onKxbResponse(const MorvaneEvent* event) {
    const auto* e = opened<MorvaneKxbResponseEvent>(event, HANDLER(onKxbResponse));
    if (e) m_owner->loginImp()->onKxbResponse(e->type, e->json);
}

void LoginEventHandler::onNotifyGetUInfo(const MorvaneEvent* event) {
    const auto* e = opened<MorvaneUInfoEvent>(event, HANDLER(onNotifyGetUInfo));
    if (!e) return;
    // Each property is looked up by key, and an absent one arrives as an empty string.
    m_owner->loginImp()->onGetUInfo(e->uid, property(e->properties, morvane::kUInfoNick),
                                    property(e->properties, morvane::kUInfoSign),
                                    property(e->properties, morvane::kUInfoGender));
}

void LoginEventHandler::onNotifySetUInfoError(const MorvaneEvent* event) {
    const auto* e = opened<MorvaneSetUInfoErrorEvent>(event, HANDLER(onNotifySetUInfoError));
    // Passes the limit end time and the error code as they arrive.
    if (e) m_owner->loginImp()->onUpdateUinfoFailed(e->limitEndTime, e->errCode);
}

void LoginEventHandler::onNotifyChangePasswdResult(const MorvaneEvent* event) {
    const auto* e =
        opened<MorvaneChangePasswdResultEvent>(event, HANDLER(onNotifyChangePasswdResult));
    // Only the passport is forwarded from the result record.
    if (e) m_owner->loginImp()->onChangePasswdResult(e->passport);
}

}  // namespace protocol::login
