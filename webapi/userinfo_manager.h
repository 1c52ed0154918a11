#pragma once
// The process-wide record of the logged-in user and one id text, for the
// host frame. Made by the first getInstance() call, which must not race
// with another; never destroyed. Not guarded: one thread uses it.
#include <QObject>
#include <string>

#include "webapi/portavo_api.h"
#include "webapi/userinfo.h"

class PORTAVO_API CUserinfoManager : public QObject {
    Q_OBJECT
public:
    static CUserinfoManager* getInstance();

    CUserInfo getMyUserinfo() const { return user_; }
    long long getMyuid() const { return user_.uid; }
    void setUserinfo(CUserInfo& info) { user_ = info; }
    void setUid(std::string sid) { sid_ = std::move(sid); }
    std::string getSid() const { return sid_; }

private:
    CUserinfoManager() = default;
    ~CUserinfoManager() override = default;

    std::string sid_;
    CUserInfo user_;
};
