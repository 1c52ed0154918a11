// Worker form: a thread of its own that makes a pass every 20 ms.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/log/zellog.h"
#include "protocol/common/proto_log.h"
#include "protocol/task/impl/runner_core.h"
#include "protocol/task/impl/runners.h"

namespace protoimpl {
namespace {

class ProtoTaskThreadImp : public IProtoTaskThread {
public:
    explicit ProtoTaskThreadImp(void* owner) : core_(owner) {
        thread_ = std::thread([this] { loop(); });
        // Above-normal priority needs privileges here; the pass period is what matters.
    }

    ~ProtoTaskThreadImp() override {
        PLOG("ProtoTaskThreadImp::~ProtoTaskThreadImp, enter.");
        stop();
        std::size_t a = 0, b = 0;
        core_.deleteQueued(a, b);
        PLOG("ProtoTaskThreadImp::~ProtoTaskThreadImp, exit.");
    }

    void post(IProtoTask* task, unsigned int delayMs, std::string name) override {
        core_.postDelayed(task, delayMs, std::move(name));
    }
    void post(IProtoTask* task) override { core_.postNow(task); }

    void remove(IProtoTask* task) override {
        core_.removeTask(task, [](const DelayTask& e) {
            CZelLogStream("ProtoTaskThreadImp", 1, "impl\\ProtoTaskThreadImp",
                          static_cast<unsigned short>(__LINE__), "ProtoTaskThreadImp::remove")
                << "delay task " << e.name << " removed";
        });
    }

    // Ends the thread and waits for it (unless called from the thread itself,
    // which then ends after the pass under way). Queued tasks stay queued.
    void stop() override {
        {
            std::lock_guard<std::mutex> lk(wakeMutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    }

    void clear() override {
        std::size_t a = 0, b = 0;
        core_.deleteQueued(a, b);
        core_.endSchedules(true);
    }

private:
    void loop() {
        for (;;) {
            if (core_.hasWork()) {
                core_.delayedSweep();
                core_.postedSweep(500);
            }
            std::unique_lock<std::mutex> lk(wakeMutex_);
            if (wake_.wait_for(lk, std::chrono::milliseconds(20), [this] { return stopping_; }))
                return;
        }
    }

    RunnerCore<ProtoMutex> core_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

IProtoTaskThread* makeWorkerRunner(void* owner) {
    return new ProtoTaskThreadImp(owner);
}

}  // namespace protoimpl
