// Window form: a message-only window on the constructing thread, driven by
// message 0x9401 and two timers. The message is posted once for a burst of
// immediate posts: by the first post to an idle runner, or by a sweep that
// ends with tasks posted while it ran, so that a stream of received packets
// wakes the thread once; each sweep runs everything queued until it began.
#include "platform/win/msgloop.h"
#include "protocol/common/proto_log.h"
#include "protocol/task/impl/runner_core.h"
#include "protocol/task/impl/runners.h"

namespace protoimpl {
namespace {

constexpr std::uint32_t kRunMessage = 0x9401;
constexpr std::uintptr_t kDelayTimer = 1;
constexpr std::uintptr_t kPostedTimer = 2;

class ProtoWinThread : public IProtoTaskThread {
public:
    explicit ProtoWinThread(void* owner)
        : core_(owner, "ProtoWinThread::mMutex", "ProtoWinThread::mDelayMutex") {
        win::MessageLoop::ensureCurrent();
        hwnd_ = win::createMessageWindow(
            [this](win::HWND, std::uint32_t msg, win::WPARAM wp, win::LPARAM) -> win::LRESULT {
                return onMessage(msg, wp);
            });
        // Without a window no task would ever run: say so.
        if (!hwnd_ || !win::setTimer(hwnd_, kDelayTimer, 100) ||
            !win::setTimer(hwnd_, kPostedTimer, 100))
            PLOG("ProtoWinThread::ProtoWinThread, window or timer failed");
    }

    ~ProtoWinThread() override {
        if (hwnd_) {
            win::killTimer(hwnd_, kDelayTimer);
            win::killTimer(hwnd_, kPostedTimer);
            win::destroyMessageWindow(hwnd_);
            hwnd_ = nullptr;
        }
        stop();
    }

    void post(IProtoTask* task, unsigned int delayMs, std::string name) override {
        core_.postDelayed(task, delayMs, std::move(name));
    }
    void post(IProtoTask* task) override {
        if (core_.postNow(task) && hwnd_) win::postMessage(hwnd_, kRunMessage, 0, 0);
    }
    void remove(IProtoTask* task) override {
        core_.removeTask(task, [](const DelayTask&) {});
    }
    // The runner owns queued immediate tasks, so stop deletes them unrun.
    void stop() override {
        std::size_t a = 0, b = 0;
        core_.deleteQueued(a, b);
        PLOG("ProtoWinThread::stop, mTasks.size=", static_cast<unsigned>(a));
        PLOG("ProtoWinThread::stop, mSavedTasks.size=", static_cast<unsigned>(b));
        core_.endSchedules(false);
    }
    void clear() override {
        std::size_t a = 0, b = 0;
        core_.deleteQueued(a, b);
        PLOG("ProtoWinThread::clear, mTasks.size=", static_cast<unsigned>(a));
        PLOG("ProtoWinThread::clear, mSavedTasks.size=", static_cast<unsigned>(b));
        core_.endSchedules(false);
    }

private:
    win::LRESULT onMessage(std::uint32_t msg, win::WPARAM id) {
        if (msg == kRunMessage) {
            sweep();
        } else if (msg == win::WM_TIMER && id == kDelayTimer) {
            win::setTimer(hwnd_, kDelayTimer, 50);
            core_.delayedSweep();
        } else if (msg == win::WM_TIMER && id == kPostedTimer) {
            win::setTimer(hwnd_, kPostedTimer, 500);
            sweep();
        }
        return 0;
    }

    // What was posted during the sweep runs after the messages queued
    // meanwhile, as if its first post had posted the message.
    void sweep() {
        if (core_.postedSweep(1000) && hwnd_) win::postMessage(hwnd_, kRunMessage, 0, 0);
    }

    RunnerCore<ProtoCritSection> core_;
    win::HWND hwnd_ = nullptr;
};

}  // namespace

IProtoTaskThread* makeWindowRunner(void* owner) {
    return new ProtoWinThread(owner);
}

}  // namespace protoimpl
