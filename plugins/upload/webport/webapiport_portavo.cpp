// The port over the web API library's manager: each call goes to
// ApiServiceManager::getInstance(); the credentials are handed on as the
// library's own record, the other records are copied into the port's own on
// the library's request thread, during its callback.
#include <QList>
#include <string>
#include <utility>
#include <vector>

#include "plugins/upload/webport/iwebapiport.h"
#include "webapi/apiservice/apiserviceManager.h"

namespace {

// getInstance() hands out the manager by pointer or by reference.
template <typename T>
T& manager(T& m) {
    // getInstance() returning a reference is an lvalue, which binds only to this overload. A
    // pointer return is a prvalue, which a non-const T& cannot bind, so it resolves only to the T*
    // overload.
    return m;
}
template <typename T>
T& manager(T* m) {
    return *m;
}

// Stateless adapter: each call forwards to the manager singleton and wraps the callback, so the
// port's callback types never see the library's void* payload.
class PortavoWebApiPort final : public IWebApiPort {
public:
    void getUpLoadALiYunAuthorization(AuthCallback callback) override {
        manager(ApiServiceManager::getInstance())
            .getUpLoadALiYunAuthorization(
                [cb = std::move(callback)](bool ok, const std::string& msg, void* data) {
                    // The callback is moved into the lambda. If it is empty, the library's reply
                    // is simply dropped.
                    if (!cb) return;
                    // A failed call and a missing payload both reach the caller as false with a
                    // null pointer, and the library's message is still passed on.
                    if (!ok || !data) {
                        cb(false, msg, nullptr);
                        return;
                    }
                    // The payload is passed on as the library's own record, cast to its type;
                    // nothing is copied.
                    cb(true, msg, static_cast<const apiconst::ALiYunAuthorizatio*>(data));
                });
    }

    void getUpLoadALiYunFileName(std::uint32_t count, const std::string& extension,
                                 NamesCallback callback) override {
        manager(ApiServiceManager::getInstance())
            .getUpLoadALiYunFileName(
                count, extension,
                [cb = std::move(callback)](bool ok, const std::string& msg, void* data) {
                    if (!cb) return;
                    if (!ok || !data) {
                        cb(false, msg, nullptr);
                        return;
                    }
                    const auto* list = static_cast<const QList<std::string>*>(data);
                    // The QList is copied into a vector that lives only for this lambda call, so
                    // the pointer given to cb is valid only while cb runs.
                    const std::vector<std::string> names(list->begin(), list->end());
                    cb(true, msg, &names);
                });
    }

    void reportFeedback(const WebApiDataReporter& r, ResultCallback callback) override {
        // Each port field is copied one by one into the library's record. A field added to either
        // record must be added here too, or it stays at its default.
        apiconst::DataReporter d;
        d.appName = r.appName;
        d.type = r.type;
        d.cause = r.cause;
        d.log = r.log;
        d.feedback = r.feedback;
        d.wideFeedback = r.wideFeedback;
        d.useWideFeedback = r.useWideFeedback;
        d.reportTime = r.reportTime;
        d.versionName = r.versionName;
        d.versionCode = r.versionCode;
        d.channel = r.channel;
        d.osType = r.osType;
        d.osVersion = r.osVersion;
        d.deviceModel = r.deviceModel;
        d.deviceId = r.deviceId;
        d.macAddr = r.macAddr;
        d.reserve1 = r.reserve1;
        d.reserve2 = r.reserve2;
        d.reserve3 = r.reserve3;
        d.reserve4 = r.reserve4;
        d.reserve5 = r.reserve5;
        manager(ApiServiceManager::getInstance())
            .reportFeedback(d, [cb = std::move(callback)](bool ok, const std::string& msg, void*) {
                // The library's void* payload is ignored; only success and message are reported.
                if (cb) cb(ok, msg);
            });
    }

    void reportUserAct(const WebApiUserActStatics& a) override {
        // The event is handed to the library with no completion callback, so the caller learns
        // nothing of its outcome.
        apiconst::UserActStatics u;
        u.eventId = a.eventId;
        u.label = a.label;
        u.path = a.path;
        u.content = a.content;
        u.from = a.from;
        u.duration = a.duration;
        u.result = a.result;
        manager(ApiServiceManager::getInstance()).reportUserAct(u);
    }
};

}  // namespace

IWebApiPort* portavoWebApiPort() {
    // A function-local static is built on the first call and lives until exit, so every call
    // returns the same object.
    static PortavoWebApiPort port;
    return &port;
}
