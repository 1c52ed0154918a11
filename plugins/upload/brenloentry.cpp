/*
 * Forwards every IBrenlo call of a component object to Brenlo::instance(), moving the by-value
 * arguments along. An entry keeps no state of its own, so the configuration, credentials and timer
 * all live in the single core.
 */
#include "plugins/upload/brenloentry.h"

#include "base/log/zellog.h"
#include "plugins/component/qvqcomobject.h"
#include "plugins/upload/brenlo.h"

BrenloEntry::BrenloEntry() : QVQTComponentImpl<IBrenlo>(this) {
    qvqRegisterStdStringMetaType();
    ZELLOG("AOSS", 1) << "BrenloEntry";
}

BrenloEntry::~BrenloEntry() {
    ZELLOG("AOSS", 1) << "~BrenloEntry";
}

void BrenloEntry::Init(std::string endpoint, std::string logBucket, std::string publicBucket) {
    // A first call builds the core on this thread; its constructor then moves it to the
    // application's thread.
    Brenlo::instance().Init(std::move(endpoint), std::move(logBucket), std::move(publicBucket));
}

OssConfig BrenloEntry::GetConfig() {
    return Brenlo::instance().GetConfig();
}

bool BrenloEntry::UpLoadLog(ZelAliLogReq request) {
    return Brenlo::instance().UpLoadLog(std::move(request));
}

bool BrenloEntry::UpLoadPublic(std::string localPath, std::string objectName,
                               ZelAli::OSSResultCb callback) {
    return Brenlo::instance().UpLoadPublic(std::move(localPath), std::move(objectName),
                                           std::move(callback));
}

void BrenloEntry::getAliAuth(AliAuthCb callback) {
    Brenlo::instance().getAliAuth(std::move(callback));
}

void BrenloEntry::DeInit() {
    Brenlo::instance().DeInit();
}
