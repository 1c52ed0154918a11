#include "login/protocol_wrapper.h"

#include "login/login/login_event_handler.h"
#include "login/login/login_imp.h"
#include "login/login/morvane_accessor.h"
#include "login/quirel_log.h"
#include "login/service/svc_transpt_imp.h"
#include "platform/morvane/morvane.h"
#include "platform/wexa/wexa.h"
#include "platform/win/library.h"
#include "platform/win/strings.h"
#include "protocol/task/proto_task.h"

namespace protocol {
namespace {

constexpr const char* kFile = "ProtocolWrapperImp";

std::atomic<ProtocolWrapperImp*> g_wrapper{nullptr};

// The library by full path from the application root, with the path logged.
void* loadFromRoot(const char* name, const char* function) {
    const std::u16string path = Wexa::app::appRootPath() + win::utf8ToUtf16(name);
    QUIREL_LOG("ProtocolMgr", kFile, function) << "load module " << path;
    return Wexa::system::loadLibraryEx(path, 0);
}

}  // namespace

ProtocolWrapperImp* ProtocolWrapperImp::getInstance() {
    if (ProtocolWrapperImp* w = g_wrapper.load()) return w;
    auto* w = new ProtocolWrapperImp;
    g_wrapper.store(w);
    return w;
}

void ProtocolWrapperImp::release() {
    delete g_wrapper.exchange(nullptr);
}

ProtocolWrapperImp::ProtocolWrapperImp() {
    // Nothing here stops the construction: what cannot be loaded stays null.
    m_taskThread = new ProtoTaskThread(this, false);
    loadNerrit();
    loadMorvane();
    m_login = new login::LoginImp(this);
    m_eventHandler = new login::LoginEventHandler(this);
    m_accessor = new login::MorvaneAccessor(this);
    if (m_core) m_core->configure(0);
    m_transport = new service::SvcTransptImp(this);
}

ProtocolWrapperImp::~ProtocolWrapperImp() {
    // Tasks not run yet are dropped, and whatever the teardown posts is too.
    {
        std::lock_guard<std::mutex> lock(m_taskLock);
        m_taskThread->clear();
        delete m_taskThread;
        m_taskThread = nullptr;
    }
    // No event may reach the login implementation, nor its ready wait run,
    // once the transport binding and the accessor they use are gone: the
    // watcher is revoked and the login implementation ends first. linkora
    // goes before the network module stops; the login core outlives every
    // object that uses it.
    delete m_eventHandler;
    m_eventHandler = nullptr;
    delete m_login;
    m_login = nullptr;
    delete m_transport;
    m_transport = nullptr;
    delete m_accessor;
    m_accessor = nullptr;
    if (m_nerritModule) {
        if (auto stop =
                reinterpret_cast<int (*)()>(win::getProcAddress(m_nerritModule, "NerritStop")))
            stop();
        win::freeLibrary(m_nerritModule);
        m_nerritModule = nullptr;
    }
    if (m_morvaneModule) {
        if (auto release = reinterpret_cast<ReleaseMorvaneFn>(
                win::getProcAddress(m_morvaneModule, kReleaseMorvaneEntry)))
            release();
        m_core = nullptr;
        win::freeLibrary(m_morvaneModule);
        m_morvaneModule = nullptr;
    }
}

void ProtocolWrapperImp::loadNerrit() {
    constexpr const char* fn = "protocol::ProtocolWrapperImp::loadNerrit";
    void* module = loadFromRoot("libnerrit.so", fn);
    if (!module) {
        QUIREL_LOG("ProtocolMgr", kFile, fn) << "fail to load nerrit module";
        return;
    }
    auto start = reinterpret_cast<int (*)()>(win::getProcAddress(module, "NerritStart"));
    if (!start) {
        QUIREL_LOG("ProtocolMgr", kFile, fn) << "fail to start nerrit";
        win::freeLibrary(module);
        return;
    }
    start();
    m_nerritModule = module;
}

void ProtocolWrapperImp::loadMorvane() {
    constexpr const char* fn = "protocol::ProtocolWrapperImp::loadMorvane";
    void* module = loadFromRoot("libmorvane.so", fn);
    if (!module) {
        QUIREL_LOG("ProtocolMgr", kFile, fn)
            << "fail to load morvane module Error=" << win::lastLibraryError();
        return;
    }
    auto get = reinterpret_cast<GetMorvaneFn>(win::getProcAddress(module, kGetMorvaneEntry));
    if (!get) {
        QUIREL_LOG("ProtocolMgr", kFile, fn)
            << "fail to start morvane module Error=" << win::lastLibraryError();
        win::freeLibrary(module);
        return;
    }
    m_core = get();
    m_morvaneModule = module;
}

login::ILogin* ProtocolWrapperImp::getLogin() {
    return m_login;
}

std::uint32_t ProtocolWrapperImp::getCoreUid() {
    return m_accessor ? m_accessor->getUid() : 0;
}

void ProtocolWrapperImp::configureCore(int mode) {
    if (m_core) m_core->configure(mode);
}

void ProtocolWrapperImp::postTask(IProtoTask* task) {
    if (!task) return;
    std::lock_guard<std::mutex> lock(m_taskLock);
    if (m_taskThread)
        m_taskThread->post(task);
    else
        delete task;
}

}  // namespace protocol
