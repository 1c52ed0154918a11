#pragma once
// StavloEntry: the component object of "com.zq.stavlo"; every operation goes
// to the Stavlo facade, which all component objects share.
#include <QObject>

#include "plugins/component/qvqtcomponentimpl.h"
#include "wbcommon/istavlo.h"

class StavloEntry : public QObject, public QVQTComponentImpl<IStavlo> {
    Q_OBJECT
public:
    StavloEntry();
    ~StavloEntry() override = default;

    void init() override;
    void setLoginUser(std::string user) override;
    bool OnStartUp() override;
    std::string ZelRpt_SyncLog(QobUpLogReq req) override;
    bool ZelRpt_UpLog(QobUpLogReq req) override;
    void OnElkMsg(QobElkMsg msg) override;
    int CheckScene(const char* scene, int reserved1, int reserved2, void* reserved3) override;
    void setClientTexts(QobClientTexts texts) override;
    void LoginResultStat(QobLoginResult result) override;
    void reportClickStat(QobClickStat stat) override;
};
