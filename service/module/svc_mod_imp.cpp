#include "service/module/svc_mod_imp.h"

#include "base/commgr/commgr.h"
#include "base/log/zellog.h"
#include "service/core/svc_core.h"
#include "service/core/svc_log.h"

void SharedCount::weakAddRef() {
    weak_.fetch_add(1, std::memory_order_relaxed);
}

void SharedCount::weakRelease() {
    if (weak_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

long SharedCount::tryAddRef() {
    long n = strong_.load(std::memory_order_relaxed);
    while (n != 0)
        if (strong_.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return n + 1;
    return 0;
}

long SharedCount::addRef() {
    return strong_.fetch_add(1, std::memory_order_relaxed) + 1;
}

long SharedCount::release() {
    return strong_.fetch_sub(1, std::memory_order_acq_rel) - 1;
}

SvcModImp::SvcModImp() : m_count(new SharedCount), m_core(std::make_unique<SvcCore>(this)) {}

SvcModImp::~SvcModImp() = default;

void SvcModImp::AddRef() {
    m_count->addRef();
}

void SvcModImp::Release() {
    if (m_count->release() != 0) return;
    m_count->weakRelease();
    delete this;
}

bool SvcModImp::QueryInterface(const char* const&, void** out) {
    if (out) *out = nullptr;
    return false;
}

IWeakRef* SvcModImp::getWeakRef() {
    return m_count;
}

void SvcModImp::login(std::uint32_t uid) {
    svcLog("---------------login---------------");
    m_core->login(uid);
}

void SvcModImp::logout() {
    svcLog("---------------logout--------------");
    m_core->shutdown();
}

void SvcModImp::setProxy(protocol::IProxy* proxy) {
    m_core->setProxy(proxy);
}

protocol::service::ITranspt* SvcModImp::getTranspt() {
    return m_core->getTranspt();
}

namespace {

using protocol::service::IServiceManager;
using protocol::service::kServiceManagerName;

// The module's hold on the component the registry keeps under the name. A
// plain counted pointer, never destroyed: the library stays loaded, and a
// stack left at exit is not torn down while the process ends.
IServiceManager* g_module = nullptr;

void holdModule(IServiceManager* m) {
    if (m) m->AddRef();
    if (g_module) g_module->Release();
    g_module = m;
}

comptr<IServiceManager> getComponent() {
    if (!g_module) {
        // The whole stack is built here, on the caller's thread.
        CComObjPtr<SvcModImp> made = CComObjPtr<SvcModImp>::create();
        Kornel::com::comMgr()->registerService(kServiceManagerName, comptr<IUnk>(made.get()));
        comptr<IUnk> found = Kornel::com::comMgr()->getService(kServiceManagerName);
        // Whatever holds the name wins; a component that is not a service
        // manager is not used.
        auto* manager = dynamic_cast<IServiceManager*>(found.get());
        if (found && !manager)
            ZELLOG("ProtocolService", 1) << "[linkora] getTranspt, the component registered as "
                                         << kServiceManagerName << " is no service manager";
        if (manager && manager != g_module) holdModule(manager);
    }
    return comptr<IServiceManager>(g_module);
}

}  // namespace

protocol::service::ITranspt* getTranspt() {
    getComponent();
    return g_module ? g_module->getTranspt() : nullptr;
}

void releaseTranspt() {
    holdModule(nullptr);
    Kornel::com::comMgr()->unregisterService(kServiceManagerName);
}
