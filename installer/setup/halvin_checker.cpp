#include "installer/setup/halvin_checker.h"

#include "installer/setup/halvin_interfaces.h"
#include "installer/setup/setup_log.h"
#include "installer/setup/setup_texts.h"
#include "platform/win/instance_lock.h"

HalvinChecker::HalvinChecker(IHalvinObserver* observer) : observer_(observer) {}

HalvinChecker::~HalvinChecker() {
    stop();
}

bool HalvinChecker::start(bool async) {
    if (async) return QvThread::start();
    execute();
    return true;
}

void HalvinChecker::execute() {
    if (_isSetupExist()) {
        SetupLog::write(u"Check step, _isSetupExist return false [CR_SetupExist].");
        observer_->onCheckResult(CR_SetupExist);
        return;
    }
    SetupLog::write(u"Check step finish, return [CR_Success].");
    observer_->onCheckResult(CR_Success);
}

bool HalvinChecker::_isSetupExist() {
    if (mutex_) return false;  // this installer holds it already (a second check)
    auto lock = std::make_unique<win::InstanceLock>(kSetupMutexName);
    // No lock file (no usable runtime folder): nothing tells of another
    // installer, as when the mutex could not be made.
    if (!lock->usable()) return false;
    if (!lock->held()) return true;
    mutex_ = std::move(lock);
    return false;
}
