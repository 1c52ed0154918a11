#pragma once
// The library's entry object: every export reaches the library through the
// manager, which forwards to the login implementation or to the transport
// binding of its wrapper.
//
// The manager and its wrapper are made by the first ZelProto_Init and
// destroyed by ZelProto_Release, both on the library's thread; nothing else
// may run in the library meanwhile. Between the two, any thread may use it.
#include <atomic>
#include <cstdint>
#include <string>

#include "login/quirel_api.h"

namespace protocol {

namespace login {
class ILogin;
}
namespace service {
class IServiceTranspt;
}
class ProtocolWrapperImp;

class IProtocolManager {
public:
    virtual login::ILogin* getLogin() = 0;
    virtual service::IServiceTranspt* getServiceTranspt() = 0;
    virtual int init(const std::string& appId, const std::string& appKey, std::uint32_t lcid,
                     std::uint32_t versionNum, const std::string& version) = 0;
    virtual int loginWithPwdEncrypt(const std::u16string& account,
                                    const std::string& encryptedPassword) = 0;
    virtual int loginWithQRCode(const std::string& loginData) = 0;
    virtual int loginWithCredit(std::uint32_t uid, const std::string& credit) = 0;
    virtual int loginWithSmsEncrypt(const std::u16string& mobile, const std::string& smsCode) = 0;
    virtual int refreshSmsCode(const std::u16string& account) = 0;
    virtual int logout() = 0;
    virtual int getKXBToken(const std::string& appId, const std::string& windowId) = 0;
    virtual std::uint32_t getUid() = 0;
    virtual std::uint32_t getWanIp() = 0;
    virtual std::string getCookie() = 0;
    virtual std::string getAppToken(const std::string& appId, int flags) = 0;

protected:
    ~IProtocolManager() = default;
};

// Without a wrapper every operation answers 4 (0, null or empty text for the
// getters) and does nothing.
class QUIREL_API ProtocolManagerImp : public virtual IProtocolManager {
public:
    // The manager, made (with its wrapper) on the first call.
    static ProtocolManagerImp* create();
    // The manager or null; never makes one.
    static ProtocolManagerImp* getInstance();
    // Destroys the manager and its wrapper, when there is one.
    static void release();

    login::ILogin* getLogin() override;
    service::IServiceTranspt* getServiceTranspt() override;
    int init(const std::string& appId, const std::string& appKey, std::uint32_t lcid,
             std::uint32_t versionNum, const std::string& version) override;
    int loginWithPwdEncrypt(const std::u16string& account,
                            const std::string& encryptedPassword) override;
    int loginWithQRCode(const std::string& loginData) override;
    int loginWithCredit(std::uint32_t uid, const std::string& credit) override;
    int loginWithSmsEncrypt(const std::u16string& mobile, const std::string& smsCode) override;
    int refreshSmsCode(const std::u16string& account) override;
    int logout() override;
    int getKXBToken(const std::string& appId, const std::string& windowId) override;
    std::uint32_t getUid() override;
    std::uint32_t getWanIp() override;
    std::string getCookie() override;
    std::string getAppToken(const std::string& appId, int flags) override;

    virtual int loginWithPwdEncryptPicCode(const std::u16string& account,
                                           const std::string& encryptedPassword,
                                           const char* picToken);
    virtual int refreshPicCode(const std::u16string& account);

    static constexpr int kNoWrapper = 4;

private:
    ProtocolManagerImp() = default;
    virtual ~ProtocolManagerImp();
    ProtocolManagerImp(const ProtocolManagerImp&) = delete;
    ProtocolManagerImp& operator=(const ProtocolManagerImp&) = delete;

    ProtocolWrapperImp* m_wrapper = nullptr;
};

}  // namespace protocol
