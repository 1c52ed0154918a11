#pragma once
// HalvinChecker: the environment check, which tells whether another
// installer is running. It takes the installers' single-instance lock and
// keeps it as long as it lives, so that it marks this installer as running.
#include <memory>

#include "installer/qvui/core/qvthread.h"

namespace win {
class InstanceLock;
}
class IHalvinObserver;

class HalvinChecker : public QvThread {
public:
    explicit HalvinChecker(IHalvinObserver* observer);
    ~HalvinChecker() override;

    // async: execute() on a new thread; otherwise at once, here.
    bool start(bool async);
    // Reports CR_SetupExist or CR_Success to the observer.
    void execute();

    // True when another installer holds the lock. The first check that
    // finds it free takes it.
    bool _isSetupExist();

protected:
    void run() override { execute(); }

private:
    IHalvinObserver* observer_;
    std::unique_ptr<win::InstanceLock> mutex_;
};
