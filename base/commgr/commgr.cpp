/*
 * Implements the process-wide component manager, the loader that pulls the outside component store
 * from a library, the SDK version exports and kornel's own component table. QVComMgr keeps named
 * services and one root per client name under a recursive lock. Roots are created through
 * coCreateComInstance, which goes to QvComLoader; the loader loads the store library on first need
 * and asks the store to build components, while requests for the store's own id return the store.
 * kornel's exported createComInstance is the table the store uses to build the root component.
 */
#include "base/commgr/commgr.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "base/commgr/qvcomimpl.h"
#include "base/commgr/qvcomloader.h"
#include "base/commgr/qvcomroot.h"
#include "base/log/zellog.h"
#include "platform/wexa/wexa.h"
#include "platform/win/library.h"
#include "platform/win/msgloop.h"
#include "platform/win/strings.h"

namespace Kornel::com {
namespace {

constexpr const char* kStoreId = "com.zq.comstore";
constexpr const char* kStoreFile = "libmolvane.so";

class QVComMgr final : public IQVComMgr {
public:
    // Records the thread of the first comMgr() call; the guarded store calls compare against it.
    QVComMgr() : creatingThread_(win::currentThreadId()) {}

    comptr<IUnk> getComRoot(const char* name) override;
    comptr<IUnk> getServiceW(const std::u16string& name) override {
        return getService(
            Wexa::text::toNarrowString(name.c_str(), static_cast<int>(name.size()), 0));
    }
    comptr<IUnk> getService(const std::string& name) override;
    void storeCall1(std::uint32_t a) override {
        if (auto s = ensureStore()) s->storeCall1(a);
    }
    bool createService(const char* id) override {
        comptr<IUnk> created;
        // The creation result is ignored; a failed creation leaves created null, which
        // registerService then refuses with a log line.
        coCreateComInstance(id, nullptr, created);
        return registerService(id, created);
    }
    bool registerService(const char* name, comptr<IUnk> service) override;
    bool unregisterService(const char* name) override;
    void storeCall2(std::uint32_t a) override {
        // Off the creating thread the call is dropped without reaching the store.
        if (!onCreatingThread()) return;
        if (auto s = ensureStore()) s->storeCall2(a);
    }
    void storeCall3(std::uint32_t a) override {
        if (!onCreatingThread()) return;
        if (auto s = ensureStore()) s->storeCall3(a);
    }
    void storeCall4(std::uint32_t a) override {
        if (!onCreatingThread()) return;
        if (auto s = ensureStore()) s->storeCall4(a);
    }
    int storeCall5(std::uint32_t a, std::uint32_t b) override {
        auto s = ensureStore();
        return s ? s->storeCall5(a, b) : -1;
    }
    bool storeCall6(std::uint32_t a, std::uint32_t b) override {
        auto s = ensureStore();
        return s ? s->storeCall6(a, b) : false;
    }
    int storeCall7(std::uint32_t a) override {
        if (!onCreatingThread()) return -1;
        auto s = ensureStore();
        return s ? s->storeCall7(a) : -1;
    }
    std::string storeCall8(std::uint32_t a) override {
        if (!onCreatingThread()) return {};
        auto s = ensureStore();
        return s ? s->storeCall8(a) : std::string();
    }

private:
    bool onCreatingThread() const { return win::currentThreadId() == creatingThread_; }
    // The store is whatever was registered as the service "com.zq.comstore".
    comptr<IQVComStore> ensureStore() {
        std::lock_guard<std::recursive_mutex> g(lock_);
        // While nothing is registered under that id, each call looks it up again and logs a
        // not-found line.
        if (!store_) store_ = getService(kStoreId).query<IQVComStore>();
        return store_;
    }

    std::map<std::string, comptr<IUnk>> roots_;
    std::map<std::string, comptr<IUnk>> services_;
    comptr<IQVComStore> store_;
    std::recursive_mutex lock_;
    const std::uint32_t creatingThread_;
};

comptr<IUnk> QVComMgr::getService(const std::string& name) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    auto it = services_.find(name);
    if (it != services_.end()) return it->second;
    ZELLOG("Component", 1) << "Failed to getComponent, not found: " << win::ansiToUtf16(name);
    return {};
}

bool QVComMgr::registerService(const char* name, comptr<IUnk> service) {
    const std::string n = name ? name : "";
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (!service) {
            ZELLOG("Component", 1)
                << "Failed to registerComponent, component is NULL: " << win::ansiToUtf16(n);
            return false;
        }
        if (services_.count(n)) {
            ZELLOG("Component", 1)
                << "Failed to registerComponent, already registered: " << win::ansiToUtf16(n);
            return false;
        }
        // Inserted before the store is told, so registering the store itself under its id lets
        // ensureStore find it and notify it of its own registration.
        services_.emplace(n, service);
    }
    if (auto s = ensureStore()) s->onServiceRegistered(n.c_str(), service);
    return true;
}

bool QVComMgr::unregisterService(const char* name) {
    const std::string n = name ? name : "";
    comptr<IUnk> dropped;  // released after the lock
    std::lock_guard<std::recursive_mutex> g(lock_);
    auto it = services_.find(n);
    if (it == services_.end()) {
        ZELLOG("Component", 1) << "Failed to unregisterComponent, not found: "
                               << win::ansiToUtf16(n);
        return false;
    }
    // Only level-aware services are told to the roots, because roots cache per-client instances
    // only for those; other services are handed out shared and not cached.
    if (it->second && it->second.query<IQVComponentLevel>()) {
        for (auto& [client, root] : roots_)
            if (auto sink = root.query<IRootSink>()) sink->onServiceUnregistered(n.c_str());
    }
    dropped = std::move(it->second);
    services_.erase(it);
    return true;
}

comptr<IUnk> QVComMgr::getComRoot(const char* name) {
    const std::string n = name ? name : "";
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        auto it = roots_.find(n);
        if (it != roots_.end()) return it->second;
    }
    comptr<IUnk> created;
    // Made outside the lock; on any failure nothing is stored, so the next call for the name tries
    // again.
    if (!coCreateComInstance("com.zq.qvcomroot", nullptr, created)) return {};
    comptr<IQVComRoot> root = created.query<IQVComRoot>();
    if (!root) return {};
    comptr<IQVComponentLevel> level = root.query<IQVComponentLevel>();
    if (!level) return {};
    comptr<IQVComStore> store = QvComLoader::instance()->store();
    int lv = -1;
    // The level comes from the loader's store, not the registered service, so a root can be made
    // before the store is registered as a service.
    if (!store || !store->getComponentLevel(n.c_str(), &lv)) return {};
    level->setLevel(lv);
    level->setName(n);
    comptr<IUnk> asUnk = root.query<IUnk>();
    std::lock_guard<std::recursive_mutex> g(lock_);
    roots_.emplace(n, asUnk);  // a root another thread stored meanwhile stays
    return root.query<IUnk>();
}

}  // namespace

IQVComMgr* comMgr() {
    // Built once even under racing first calls; if the allocation fails the result is null on
    // every call.
    static QVComMgr* const mgr = new (std::nothrow) QVComMgr;
    return mgr;
}

bool coCreateComInstance(const char* id, IUnk* outer, comptr<IUnk>& out) {
    return QvComLoader::instance()->createComInstance(id, outer, out) == S_OK;
}

QvComLoader* QvComLoader::instance() {
    static QvComLoader* const loader = new QvComLoader;
    return loader;
}

comptr<IQVComStore> QvComLoader::store() {
    std::lock_guard<std::mutex> g(lock_);
    if (!store_) createComStore();
    return store_;
}

HRESULT QvComLoader::createComInstance(const char* id, IUnk* outer, comptr<IUnk>& out) {
    comptr<IQVComStore> s = store();
    if (!s || !id) return E_FAIL;
    // The store's own id is answered with the store itself rather than a request to the store to
    // make another.
    if (std::strcmp(id, kStoreId) == 0) {
        comptr<IUnk> u = s.query<IUnk>();
        if (!u) return E_FAIL;
        out = u;
        return S_OK;
    }
    return s->createComponent(id, outer, out) ? S_OK : E_FAIL;
}

void QvComLoader::createComStore() {
    const std::string path = win::utf16ToUtf8(Wexa::app::appRootPath()) + kStoreFile;
    void* module = win::loadLibrary(path);
    if (!module) {
        const std::uint32_t err = win::lastLibraryError();
        ZELLOG("Component", 1) << "Load library failed: " << kStoreFile << err;
        return;
    }
    using CreateFn = HRESULT (*)(const char*, IUnk*, IUnk**);
    auto create = reinterpret_cast<CreateFn>(win::getProcAddress(module, "createComInstance"));
    // Each early return leaves store_ null, so the next store() call loads again.
    if (!create) return;
    IUnk* object = nullptr;
    if (create(kStoreId, nullptr, &object) != 0 || !object) return;
    void* s = nullptr;
    // store_ adopts the reference QueryInterface added, and the creation reference is released
    // below, leaving the store held only by store_.
    if (object->QueryInterface(iid_of<IQVComStore>(), &s))
        store_.attach(static_cast<IQVComStore*>(s));
    object->Release();
}

}  // namespace Kornel::com

// --- SDK version ---

namespace {
constexpr unsigned kMajor = 5, kMinor = 44, kPatch = 0;
std::u16string formatted(const char* fmt, unsigned v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, fmt, v);
    return win::ansiToUtf16(buf);
}
}  // namespace

unsigned componentSdkVersion() {
    // Packs major, minor and patch into one byte each above the patch: 5.44.0 gives
    // (5*256+44)*256+0 = 338944, which the hex form prints as 0x52c00.
    return ((kMajor * 256) + kMinor) * 256 + kPatch;
}
std::u16string componentSdkVersionString() {
    return formatted("%u", componentSdkVersion());
}
std::u16string componentSdkVersionStringHex() {
    return formatted("0x%x", componentSdkVersion());
}
unsigned majorVersion() {
    return kMajor;
}
unsigned minorVersion() {
    return kMinor;
}
unsigned patchVersion() {
    return kPatch;
}

// --- kornel's component table ---

namespace {
using Factory = HRESULT (*)(IUnk* outer, IUnk** out);
struct Entry {
    const char* id;
    Factory factory;
};
HRESULT createRoot(IUnk* outer, IUnk** out) {
    // The root cannot be aggregated; an outer object is refused before anything is made.
    if (outer) return CLASS_E_NOAGGREGATION;
    return QVCOM::QvComImpl<Kornel::com::QVComRoot, QVCOM::QVHeapStorageModel>::createInstance(
        nullptr, out);
}
const Entry kComponents[] = {{"com.zq.qvcomroot", &createRoot}};
}  // namespace

extern "C" HRESULT createComInstance(const char* id, IUnk* outer, IUnk** out) {
    for (const Entry& e : kComponents) {
        // Entries missing an id or factory are skipped; an id that matches no entry yields E_FAIL.
        if (!e.id || !e.factory) continue;
        if (sameIid(id, e.id)) return e.factory(outer, out);
    }
    return E_FAIL;
}
