#include "base/webreport/zel_uni_report.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "base/log/zellog.h"
#include "base/webreport/message_broker.h"

namespace ZelWeb {
namespace {

#define UNP_LOG(function) \
    CZelLogStream("UNP", 1, __FILE__, static_cast<unsigned short>(__LINE__), function)

// The process's broker, made by the first push, exactly once however many
// threads push at the same time.
// Set once the broker is gone at exit: pushes from later static destructors
// are dropped instead of reaching a destroyed broker.
std::atomic<bool> g_destroyed{false};

class Impl {
public:
    ~Impl() {
        UNP_LOG("ZelWeb::Impl::~Impl") << "===DESTROY ZELWEB===";
        g_destroyed = true;
        broker_.reset();
    }

    bool Push(const std::string& project, const std::string& key2, const std::string& logStore,
              const std::string& jsonText) {
        if (!ensureBroker()) return false;
        broker_->push(project, key2, logStore, Json::parse(jsonText));
        return true;
    }

    bool PushRecord(const std::string& project, const std::string& key2,
                    const std::string& logStore, std::string record) {
        if (!ensureBroker()) return false;
        broker_->pushText(project, key2, logStore, std::move(record));
        return true;
    }

    void SetWanIp(std::string ip) {
        std::lock_guard<std::mutex> lock(mutex_);
        wanIp_ = std::move(ip);
    }

private:
    bool ensureBroker() {
        try {
            // A failed creation throws out of call_once, which then lets the
            // next push try again.
            std::call_once(once_, [this] {
                broker_ = std::make_unique<MessageBroker>(wanIp());
                UNP_LOG("ZelWeb::Impl::Push") << "CREATE MSG OK ";
            });
        } catch (const std::exception&) {
            UNP_LOG("ZelWeb::Impl::Push") << "CREATE MSG fail ";
            return false;
        }
        return true;
    }

    std::string wanIp() {
        std::lock_guard<std::mutex> lock(mutex_);
        return wanIp_;
    }

    std::mutex mutex_;
    std::string wanIp_;
    std::once_flag once_;
    std::unique_ptr<MessageBroker> broker_;
};

Impl& impl() {
    static Impl instance;
    return instance;
}

}  // namespace

bool Push(const std::string& project, const std::string& key2, const std::string& logStore,
          const std::string& jsonText) {
    if (g_destroyed) return false;
    return impl().Push(project, key2, logStore, jsonText);
}

bool PushRecord(const std::string& project, const std::string& key2, const std::string& logStore,
                std::string record) {
    if (g_destroyed) return false;
    return impl().PushRecord(project, key2, logStore, std::move(record));
}

void SetWanIp(std::string wanIp) {
    if (g_destroyed) return;
    impl().SetWanIp(std::move(wanIp));
}

}  // namespace ZelWeb
