#include "webapi/userinfo_manager.h"

CUserinfoManager* CUserinfoManager::getInstance() {
    // Lives until the process ends; QObjects are not destroyed at exit.
    static CUserinfoManager* const instance = new CUserinfoManager();
    return instance;
}
