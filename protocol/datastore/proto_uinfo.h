/*
 * Holds one user's ids, addresses, profile texts, credentials and group values as private fields.
 * Each field has a trivial getter and setter that check nothing. Because the numeric fields have
 * no initializers, the constructor depends on reset to give them values, and copy and move are
 * memberwise. Two accessors add logic: getNick falls back to kxb, and getSpeakerGroupId scans
 * groupInfo.
 */
#pragma once
// One user's account and profile data as the service reports it. A plain
// value; no lock. The cookie, ticket and password stay in memory: nothing
// here writes them anywhere.
#include <map>
#include <string>

#include "protocol/framlek_api.h"

class FRAMLEK_API ProtoUInfo {
public:
    ProtoUInfo();
    ~ProtoUInfo();
    // A copy carries the cookie, ticket and password texts along with everything else.
    ProtoUInfo(const ProtoUInfo& o);
    // The source's strings and map are left valid but unspecified, while its numbers keep their
    // values.
    ProtoUInfo(ProtoUInfo&& o) noexcept;
    ProtoUInfo& operator=(const ProtoUInfo& o);
    ProtoUInfo& operator=(ProtoUInfo&& o) noexcept;

    // Numbers back to their defaults; the texts and groupInfo stay.
    void reset();

    unsigned int getUid() const { return uid; }
    void setUid(unsigned int v) { uid = v; }
    unsigned int getSid() const { return sid; }
    void setSid(unsigned int v) { sid = v; }
    unsigned int getAsid() const { return asid; }
    void setAsid(unsigned int v) { asid = v; }
    unsigned int getDsid() const { return dsid; }
    void setDsid(unsigned int v) { dsid = v; }
    unsigned int getPid() const { return pid; }
    void setPid(unsigned int v) { pid = v; }
    unsigned int getImid() const { return imid; }
    void setImid(unsigned int v) { imid = v; }
    int getVersion() const { return version; }
    void setVersion(int v) { version = v; }
    // The string getters return a copy by value, so editing the result leaves the stored text
    // unchanged.
    std::string getKxb() const { return kxb; }
    void setKxb(const std::string& v) { kxb = v; }
    std::string getCookie() const { return cookie; }
    void setCookie(const std::string& v) { cookie = v; }
    std::string getTicket() const { return ticket; }
    void setTicket(const std::string& v) { ticket = v; }
    std::string getPassword() const { return password; }
    void setPassword(const std::string& v) { password = v; }
    // The nick, or the kxb text when the nick is empty.
    std::string getNick() const { return nick.empty() ? kxb : nick; }
    void setNick(const std::string& v) { nick = v; }
    std::string getSign() const { return sign; }
    void setSign(const std::string& v) { sign = v; }
    std::string getIntro() const { return intro; }
    void setIntro(const std::string& v) { intro = v; }
    int getGender() const { return gender; }
    void setGender(int v) { gender = v; }
    int getIspType() const { return ispType; }
    void setIspType(int v) { ispType = v; }
    int getAreaType() const { return areaType; }
    void setAreaType(int v) { areaType = v; }
    unsigned int getWANIp() const { return WANIp; }
    void setWANIp(unsigned int v) { WANIp = v; }
    unsigned int getUserMediaIp() const { return userMediaIp; }
    void setUserMediaIp(unsigned int v) { userMediaIp = v; }
    unsigned int getUserMediaIsp() const { return userMediaIsp; }
    void setUserMediaIsp(unsigned int v) { userMediaIsp = v; }
    unsigned int getBirthday() const { return birthday; }
    void setBirthday(unsigned int v) { birthday = v; }
    int getArea() const { return area; }
    void setArea(int v) { area = v; }
    int getProvince() const { return province; }
    void setProvince(int v) { province = v; }
    int getCity() const { return city; }
    void setCity(int v) { city = v; }
    bool getValidate() const { return validate; }
    void setValidate(bool v) { validate = v; }
    unsigned int getUpdateTime() const { return updateTime; }
    void setUpdateTime(unsigned int v) { updateTime = v; }
    unsigned int getUpdateIp() const { return updateIp; }
    void setUpdateIp(unsigned int v) { updateIp = v; }
    unsigned int getJifen() const { return jifen; }
    void setJifen(unsigned int v) { jifen = v; }
    // This is a non-const reference: edits through it change the stored map directly, and so
    // change what getSpeakerGroupId returns.
    std::map<unsigned long long, unsigned int>& getGroupInfo() { return groupInfo; }
    // Replaces the whole map with a copy of v.
    void setGroupInfo(const std::map<unsigned long long, unsigned int>& v) { groupInfo = v; }
    unsigned int getLoginStamp() const { return loginStamp; }
    void setLoginStamp(unsigned int v) { loginStamp = v; }

    // The smallest group id whose value is not 0; 0 when there is none.
    unsigned long long getSpeakerGroupId() const;

private:
    unsigned int uid;
    unsigned int sid;
    unsigned int asid;
    unsigned int dsid;
    unsigned int pid;
    unsigned int imid;
    // reset sets this to -1 rather than 0.
    int version;
    std::string kxb;
    std::string cookie;
    std::string ticket;
    std::string password;
    std::string nick;
    std::string sign;
    std::string intro;
    int gender;
    int ispType;
    int areaType;
    unsigned int WANIp;
    unsigned int userMediaIp;
    unsigned int userMediaIsp;
    // reset sets this to 19900101, not 0.
    unsigned int birthday;
    int area;
    int province;
    int city;
    bool validate;
    unsigned int updateTime;
    unsigned int updateIp;
    unsigned int jifen;
    // Maps a group id to a value; getSpeakerGroupId only checks whether a value is 0.
    std::map<unsigned long long, unsigned int> groupInfo;
    unsigned int loginStamp;
};
