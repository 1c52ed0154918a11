#pragma once
// The wrapper owns everything of the library that has a lifetime: the task
// thread of the library's thread, the network module and the login core
// (both loaded from the application root), the login implementation, the
// login event handler, the property accessor and the transport binding.
//
// One wrapper per initialisation, built on the thread of the first
// ZelProto_Init and destroyed by ZelProto_Release on that same thread; the
// task thread is the window form, so its tasks run there, and only while that
// thread pumps its message loop. postTask may be called from any thread.
#include <cstdint>
#include <memory>
#include <mutex>

#include "login/quirel_api.h"

class IMorvane;
class IProtoTask;
class ProtoTaskThread;

namespace protocol {

namespace login {
class ILogin;
class LoginImp;
class LoginEventHandler;
class MorvaneAccessor;
}  // namespace login

namespace service {
class SvcTransptImp;
}

class QUIREL_API ProtocolWrapperImp {
public:
    // The wrapper, made on the first call.
    static ProtocolWrapperImp* getInstance();
    static void release();

    virtual login::ILogin* getLogin();
    // The login core's uid property.
    virtual std::uint32_t getCoreUid();
    // Passes the mode to the login core when there is one.
    virtual void configureCore(int mode);

    // Runs the task once on the task thread, which then deletes it; without a
    // task thread (during and after teardown) it is deleted unrun.
    void postTask(IProtoTask* task);

    service::SvcTransptImp* transport() const { return m_transport; }
    // The login core; null when libmorvane.so or its entry is missing.
    IMorvane* core() const { return m_core; }
    login::MorvaneAccessor* accessor() const { return m_accessor; }
    login::LoginImp* loginImp() const { return m_login; }

private:
    ProtocolWrapperImp();
    virtual ~ProtocolWrapperImp();
    ProtocolWrapperImp(const ProtocolWrapperImp&) = delete;
    ProtocolWrapperImp& operator=(const ProtocolWrapperImp&) = delete;

    void loadNerrit();
    void loadMorvane();

    service::SvcTransptImp* m_transport = nullptr;
    IMorvane* m_core = nullptr;
    login::LoginImp* m_login = nullptr;
    login::LoginEventHandler* m_eventHandler = nullptr;
    login::MorvaneAccessor* m_accessor = nullptr;
    void* m_morvaneModule = nullptr;
    void* m_nerritModule = nullptr;
    ProtoTaskThread* m_taskThread = nullptr;
    std::mutex m_taskLock;  // postTask against the task thread's teardown
};

}  // namespace protocol
