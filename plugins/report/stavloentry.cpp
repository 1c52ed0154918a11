/*
 * Each entry method moves its by-value arguments into the process-wide Stavlo singleton and
 * returns that call's result unchanged. Every StavloEntry created for the component therefore
 * shares one facade and its state, and calls made through different objects end up in the same
 * place. The constructor registers std::string as a meta type each time an entry is built.
 */
#include "plugins/report/stavloentry.h"

#include "plugins/component/qvqcomobject.h"
#include "plugins/report/stavlo.h"

StavloEntry::StavloEntry() : QVQTComponentImpl<IStavlo>(this) {
    qvqRegisterStdStringMetaType();
}

void StavloEntry::init() {
    Stavlo::instance().init();
}

void StavloEntry::setLoginUser(std::string user) {
    Stavlo::instance().setLoginUser(std::move(user));
}

bool StavloEntry::OnStartUp() {
    return Stavlo::instance().OnStartUp();
}

std::string StavloEntry::ZelRpt_SyncLog(QobUpLogReq req) {
    return Stavlo::instance().ZelRpt_SyncLog(std::move(req));
}

bool StavloEntry::ZelRpt_UpLog(QobUpLogReq req) {
    return Stavlo::instance().ZelRpt_UpLog(std::move(req));
}

void StavloEntry::OnElkMsg(QobElkMsg msg) {
    Stavlo::instance().OnElkMsg(std::move(msg));
}

// The scene pointer and the three reserved values are passed on untouched; nothing here reads
// them.
int StavloEntry::CheckScene(const char* scene, int reserved1, int reserved2, void* reserved3) {
    return Stavlo::instance().CheckScene(scene, reserved1, reserved2, reserved3);
}

void StavloEntry::setClientTexts(QobClientTexts texts) {
    Stavlo::instance().setClientTexts(std::move(texts));
}

void StavloEntry::LoginResultStat(QobLoginResult result) {
    Stavlo::instance().LoginResultStat(std::move(result));
}

void StavloEntry::reportClickStat(QobClickStat stat) {
    Stavlo::instance().reportClickStat(std::move(stat));
}
