#pragma once
// The library's tasks, posted to the wrapper's task thread for immediate
// running: they run once there and are deleted, or are deleted unrun when the
// task thread is cleared or gone.
#include <string>

#include "login/quirel_api.h"
#include "protocol/task/proto_task.h"

namespace protocol {

class ProtocolWrapperImp;

class QUIREL_API ProtoTaskBase : public IProtoTask {
public:
    explicit ProtoTaskBase(ProtocolWrapperImp* owner) : m_owner(owner) {}
    ~ProtoTaskBase() override = default;
    void setRepeat(bool repeat) override { m_repeat = repeat; }
    bool isRepeat() override { return m_repeat; }

    // Hands this task to the owner's task thread, which owns it from now on.
    void post();

protected:
    ProtocolWrapperImp* m_owner;
    bool m_repeat = false;
    std::string m_name;
};

// Calls one ready callback of the transport binding.
class QUIREL_API SvcReadyCallbackProtoTask : public ProtoTaskBase {
public:
    SvcReadyCallbackProtoTask(ProtocolWrapperImp* owner, void (*callback)())
        : ProtoTaskBase(owner), m_callback(callback) {}
    void run() override;

private:
    void (*m_callback)();
};

// Calls one logout callback of the transport binding.
class QUIREL_API SvcLogoutCallbackProtoTask : public ProtoTaskBase {
public:
    SvcLogoutCallbackProtoTask(ProtocolWrapperImp* owner, void (*callback)())
        : ProtoTaskBase(owner), m_callback(callback) {}
    void run() override;

private:
    void (*m_callback)();
};

// Logs the transport and then the login core out, on the task thread.
class QUIREL_API LogoutProtoTask : public ProtoTaskBase {
public:
    using ProtoTaskBase::ProtoTaskBase;
    void run() override;
};

}  // namespace protocol
