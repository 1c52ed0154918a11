/*
 * Keeps one process-wide record of the account that logs in: login flags, operator and area codes,
 * protocol version, timing values, and strings such as account, cookie, passport and hashed
 * password. Instance() builds the object on its first call and returns the same pointer
 * afterwards. The constructor and destructor are private, so no caller builds or deletes another
 * record. Each field starts at the default written beside it until a setter changes it. String
 * getters return non-const references into the record, so a caller can edit a field in place as
 * well as through its setter.
 */
#pragma once
// Data of the account that logs in, held for the whole process. No lock: one
// thread (the protocol thread) uses it at a time. The hashed password and the
// cookie stay in memory: nothing here writes them anywhere.
#include <cstdint>
#include <string>
#include <utility>

#include "protocol/framlek_api.h"

// Network operator and area; only the initial values are fixed here.
enum ISPType : std::uint32_t {};
// Neither enum names a value, so each one holds any 32-bit code by casting, as the defaults below
// do.
enum AreaType : std::uint32_t {};

class FRAMLEK_API ProtoLgaData {
public:
    static ProtoLgaData* Instance();

    ProtoLgaData(const ProtoLgaData&);
    ProtoLgaData& operator=(const ProtoLgaData&);

    bool isAnonymous() const { return anonymous; }
    void setAnonymous(bool v) { anonymous = v; }
    bool isReconnect() const { return reconnect; }
    void setReconnect(bool v) { reconnect = v; }
    bool isSavePsw() const { return savePsw; }
    void setSavePsw(bool v) { savePsw = v; }
    bool isEmailLogin() const { return emailLogin; }
    void setEmailLogin(bool v) { emailLogin = v; }
    ISPType getIspType() const { return ispType; }
    void setIspType(ISPType v) { ispType = v; }
    ISPType getTestIsp() const { return testIsp; }
    void setTestIsp(ISPType v) { testIsp = v; }
    ISPType getAutoTestIsp() const { return autoTestIsp; }
    void setAutoTestIsp(ISPType v) { autoTestIsp = v; }
    ISPType getClientIsp() const { return clientIsp; }
    void setClientIsp(ISPType v) { clientIsp = v; }
    AreaType getAreaType() const { return areaType; }
    void setAreaType(AreaType v) { areaType = v; }
    unsigned int getCodeID() const { return codeID; }
    void setCodeID(unsigned int v) { codeID = v; }
    unsigned int getUidi() const { return uidi; }
    void setUidi(unsigned int v) { uidi = v; }
    unsigned int getProtoVer() const { return protoVer; }
    void setProtoVer(unsigned int v) { protoVer = v; }
    unsigned int getWANIp() const { return wanIp; }
    void setWANIp(unsigned int v) { wanIp = v; }
    unsigned int getLbsTime() const { return lbsTime; }
    void setLbsTime(unsigned int v) { lbsTime = v; }
    unsigned int getLinkdTime() const { return linkdTime; }
    void setLinkdTime(unsigned int v) { linkdTime = v; }
    unsigned int getLoginTime() const { return loginTime; }
    void setLoginTime(unsigned int v) { loginTime = v; }
    // The reference stays valid for the rest of the process because the record is never deleted.
    // Writing through it changes the field without calling setAccount.
    std::string& getAccount() { return account; }
    // Setters take the string by value and move it in, so passing a temporary costs no copy.
    void setAccount(std::string v) { account = std::move(v); }
    std::string& getBanNote() { return banNote; }
    void setBanNote(std::string v) { banNote = std::move(v); }
    std::string& getCookie() { return cookie; }
    void setCookie(std::string v) { cookie = std::move(v); }
    std::string& getCodeData() { return codeData; }
    void setCodeData(std::string v) { codeData = std::move(v); }
    std::string& getClientVer() { return clientVer; }
    void setClientVer(std::string v) { clientVer = std::move(v); }
    std::string& getLbsTestAddr() { return lbsTestAddr; }
    void setLbsTestAddr(std::string v) { lbsTestAddr = std::move(v); }
    std::string& getLbsShutdownMsg() { return lbsShutdownMsg; }
    void setLbsShutdownMsg(std::string v) { lbsShutdownMsg = std::move(v); }
    std::string& getModVerInfo() { return modVerInfo; }
    void setModVerInfo(std::string v) { modVerInfo = std::move(v); }
    std::string& getPassport() { return passport; }
    void setPassport(std::string v) { passport = std::move(v); }
    std::string& getShaPasswd() { return shaPasswd; }
    void setShaPasswd(std::string v) { shaPasswd = std::move(v); }
    std::string& getUnBanDate() { return unBanDate; }
    void setUnBanDate(std::string v) { unBanDate = std::move(v); }

private:
    // Private, so Instance() is the only way to get the record.
    ProtoLgaData();
    ~ProtoLgaData();
    static ProtoLgaData* m_pInstance;

    bool anonymous = false;
    bool reconnect = false;
    bool savePsw = false;
    bool emailLogin = false;
    // Operator codes start at 1, except autoTestIsp, which starts at 0; area starts at 16.
    ISPType ispType = ISPType(1);
    ISPType testIsp = ISPType(1);
    ISPType autoTestIsp = ISPType(0);
    ISPType clientIsp = ISPType(1);
    AreaType areaType = AreaType(16);
    unsigned int codeID = 0;
    unsigned int uidi = 0xFFFFFFFFu;
    unsigned int protoVer = 301300000;
    unsigned int wanIp = 0;
    unsigned int lbsTime = 0;
    unsigned int linkdTime = 0;
    unsigned int loginTime = 0;
    std::string account;
    std::string banNote;
    std::string cookie;
    std::string codeData;
    std::string clientVer;
    std::string lbsTestAddr;
    std::string lbsShutdownMsg;
    std::string modVerInfo;
    std::string passport;
    std::string shaPasswd;
    std::string unBanDate;
};
