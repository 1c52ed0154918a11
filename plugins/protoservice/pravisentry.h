#pragma once
// PravisEntry: the component object of "com.zq.pravis". Each successful Init
// connects the eight signals of the Pravis core, queued, to this object's
// signals of the same names, so receivers get them on the thread that made
// this object (the host's UI thread). Two successful Inits deliver every
// event twice.
#include <QObject>
#include <string>

#include "plugins/component/qvqtcomponentimpl.h"
#include "plugins/protoservice/ipravis.h"

class PravisEntry : public QObject, public QVQTComponentImpl<IPravis> {
    Q_OBJECT
public:
    PravisEntry();
    ~PravisEntry() override = default;

    int Init(const char* appId, const char* logPath, const char* appKey, std::uint32_t version,
             std::uint32_t versionNum, const char* lcid) override;
    int ReleaseSdk() override;
    int LoginWithPwdEncrypt(const char16_t* account, const char* password) override;
    int LoginWithCredit(std::uint32_t uid, const char* credit) override;
    int LoginWithSmsEncrypt(const char16_t* account, const char* smsCode) override;
    int Logout() override;
    int RefreshSmsCode(const char16_t* account) override;
    int GetKXBToken(const char* appid, const char* winId) override;
    std::uint32_t GetUid() override;
    std::uint32_t GetWanIp() override;
    std::string GetToken() override;
    std::string GetCredit() override;
    const char* GetHashPassword(const char* password) override;
    int OpenService(int svcType) override;
    int CloseService(int svcType) override;
    int Send(int svcType, std::uint32_t sid, std::uint32_t subsid, const char* data,
             int length) override;
    int JoinGroup(int svcType, const ZelProtoGroup* groups, int count) override;
    int LeaveGroup(int svcType, const ZelProtoGroup* groups, int count) override;
    int CheckScene(const char* scene, int reserved1, int reserved2, void* reserved3) override;

Q_SIGNALS:
    void sig_KXBLogined(quint32 uid, const std::string& credit, const std::string& token,
                        bool isRelogin);
    void sig_KXBLoginEventCallback(quint32, qint32);
    void sig_KXBRefreshSMSEventCallback(qint32);
    void sig_KXBUpdateCreditEventCallback(quint32, const std::string&);
    void sig_KXBQueryEventCallback(const std::string& appid, const std::string& token,
                                   const std::string& context);
    void sig_ServiceDataCallback(quint32 svcType, const std::string& data);
    void sig_ServiceStatusCallback(quint32, qint32 status);
    void sig_ServiceReadyCallback();

private:
    std::string logPath_;  // the log path argument of the last Init
};
