#pragma once
// An exported abstract login module. Nothing in the system implements or
// calls it; it is part of the library's exports as designed.
#include <cstdint>
#include <string>

#include "login/quirel_api.h"

namespace protocol {

class QUIREL_API ILoginProtoMod {
public:
    ILoginProtoMod();
    ILoginProtoMod(const ILoginProtoMod& other);
    ILoginProtoMod& operator=(const ILoginProtoMod& other);
    virtual ~ILoginProtoMod();

    virtual int init(const std::string& appId, const std::string& appKey, std::uint32_t lcid,
                     std::uint32_t versionNum, const std::string& version) = 0;
    virtual int loginWithPwdEncrypt(const std::u16string& account,
                                    const std::string& encryptedPassword) = 0;
    virtual int loginWithSmsEncrypt(const std::u16string& mobile, const std::string& smsCode) = 0;
    virtual int loginWithCredit(std::uint32_t uid, const std::string& credit) = 0;
    virtual int refreshSmsCode(const std::u16string& account) = 0;
    virtual int logout() = 0;
    virtual std::uint32_t getUid() = 0;
};

}  // namespace protocol
