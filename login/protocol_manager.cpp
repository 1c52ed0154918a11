/*
 * Keeps the one manager in an atomic global and forwards each operation to the wrapper's login
 * implementation, returning its result unchanged. create makes the manager and, through
 * ProtocolWrapperImp::getInstance, its wrapper. release deletes the manager, and its destructor
 * releases the global wrapper. Every forwarder checks the wrapper first.
 */
#include "login/protocol_manager.h"

#include "base/perflog/perfscope.h"
#include "login/login/ilogin.h"
#include "login/protocol_wrapper.h"
#include "login/service/svc_transpt_imp.h"

namespace protocol {
namespace {

// Read by any thread (the ready wait, the task thread); made and cleared on
// the library's thread only.
std::atomic<ProtocolManagerImp*> g_manager{nullptr};

}  // namespace

ProtocolManagerImp* ProtocolManagerImp::create() {
    // Any later call returns the first manager unchanged and leaves its wrapper alone.
    if (ProtocolManagerImp* m = g_manager.load()) return m;
    PERF_SCOPE(1, "protocol::ProtocolManagerImp::create", "");
    auto* m = new ProtocolManagerImp;
    // Takes the global wrapper. If none exists yet, this makes one, together with its task thread,
    // modules and login objects.
    m->m_wrapper = ProtocolWrapperImp::getInstance();
    // The manager is stored only once m_wrapper is set, so a reader on another thread never gets a
    // manager with its wrapper still unset.
    g_manager.store(m);
    return m;
}

ProtocolManagerImp* ProtocolManagerImp::getInstance() {
    return g_manager.load();
}

void ProtocolManagerImp::release() {
    // The global is cleared before the delete, so getInstance answers null from here on. With no
    // manager, this deletes null and does nothing.
    delete g_manager.exchange(nullptr);
}

ProtocolManagerImp::~ProtocolManagerImp() {
    // The wrapper is the process-wide one, so it goes through ProtocolWrapperImp::release instead
    // of being deleted through this pointer.
    m_wrapper = nullptr;
    ProtocolWrapperImp::release();
}

login::ILogin* ProtocolManagerImp::getLogin() {
    return m_wrapper ? m_wrapper->getLogin() : nullptr;
}

service::IServiceTranspt* ProtocolManagerImp::getServiceTranspt() {
    return m_wrapper ? m_wrapper->transport() : nullptr;
}

int ProtocolManagerImp::init(const std::string& appId, const std::string& appKey,
                             std::uint32_t lcid, std::uint32_t versionNum,
                             const std::string& version) {
    // Only the wrapper is checked here, and the login implementation's code is returned as it is.
    // The forwarders below follow the same pattern.
    if (!m_wrapper) return kNoWrapper;
    return m_wrapper->getLogin()->_bizInitKxb(appId, appKey, lcid, versionNum, version);
}

int ProtocolManagerImp::loginWithPwdEncrypt(const std::u16string& account,
                                            const std::string& encryptedPassword) {
    if (!m_wrapper) return kNoWrapper;
    return m_wrapper->getLogin()->_bizLoginWithPwdEncrypt(account, encryptedPassword);
}

int ProtocolManagerImp::loginWithQRCode(const std::string& loginData) {
    if (!m_wrapper) return kNoWrapper;
    return m_wrapper->getLogin()->_bizLoginWidthQRCode(loginData);
}

int ProtocolManagerImp::loginWithCredit(std::uint32_t uid, const std::string& credit) {
    if (!m_wrapper) return kNoWrapper;
    return m_wrapper->getLogin()->_bizLoginWithCredit(uid, credit);
}

int ProtocolManagerImp::loginWithSmsEncrypt(const std::u16string& mobile,
                                            const std::string& smsCode) {
    if (!m_wrapper) return kNoWrapper;
    return m_wrapper->getLogin()->_bizLoginWithSmsEncrypt(mobile, smsCode);
}

int ProtocolManagerImp::refreshSmsCode(const std::u16string& account) {
    if (!m_wrapper) return kNoWrapper;
    return m_wrapper->getLogin()->_bizRefreshSmsCode(account);
}

int ProtocolManagerImp::logout() {
    if (!m_wrapper) return kNoWrapper;
    // This answers 0 whatever the login implementation's logout does.
    m_wrapper->getLogin()->logout();
    return 0;
}

int ProtocolManagerImp::getKXBToken(const std::string& appId, const std::string& windowId) {
    if (!m_wrapper) return kNoWrapper;
    return m_wrapper->getLogin()->_bizGetKXBToken(appId, windowId);
}

std::uint32_t ProtocolManagerImp::getUid() {
    // Without a wrapper, the getters answer 0 or an empty string instead of kNoWrapper.
    return m_wrapper ? m_wrapper->getLogin()->getUid() : 0;
}

std::uint32_t ProtocolManagerImp::getWanIp() {
    return m_wrapper ? m_wrapper->getLogin()->getWanIp() : 0;
}

std::string ProtocolManagerImp::getCookie() {
    return m_wrapper ? m_wrapper->getLogin()->getCookie() : std::string();
}

std::string ProtocolManagerImp::getAppToken(const std::string& appId, int flags) {
    return m_wrapper ? m_wrapper->getLogin()->getAppToken(appId, flags) : std::string();
}

int ProtocolManagerImp::loginWithPwdEncryptPicCode(const std::u16string& account,
                                                   const std::string& encryptedPassword,
                                                   const char* picToken) {
    if (!m_wrapper) return kNoWrapper;
    return m_wrapper->getLogin()->_bizLoginWithPwdEncryptPicCode(account, encryptedPassword,
                                                                 picToken);
}

int ProtocolManagerImp::refreshPicCode(const std::u16string& account) {
    if (!m_wrapper) return kNoWrapper;
    return m_wrapper->getLogin()->_bizRefreshPicCode(account);
}

}  // namespace protocol
