#pragma once
// BrenloEntry: the component object of "com.zq.brenlo"; every operation goes
// to the Brenlo core, which all component objects share.
#include <QObject>

#include "plugins/component/qvqtcomponentimpl.h"
#include "plugins/upload/ibrenlo.h"

class BrenloEntry : public QObject, public QVQTComponentImpl<IBrenlo> {
    Q_OBJECT
public:
    BrenloEntry();
    ~BrenloEntry() override;

    void Init(std::string endpoint, std::string logBucket, std::string publicBucket) override;
    OssConfig GetConfig() override;
    bool UpLoadLog(ZelAliLogReq request) override;
    bool UpLoadPublic(std::string localPath, std::string objectName,
                      ZelAli::OSSResultCb callback) override;
    void getAliAuth(AliAuthCb callback) override;
    void DeInit() override;
};
