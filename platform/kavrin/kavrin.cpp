/*
 * Keeps the host's component registry. It holds named factories, loaded plug-in modules with their
 * createComInstance entry, and named service objects, all guarded by one mutex. create() prefers a
 * registered factory and otherwise asks each plug-in in load order. find() looks up a service by
 * name, falls back to create(), then queries the wanted interface. Removed factories and services
 * are destroyed only after the lock is released, and modules load outside it.
 */
#include "platform/kavrin/kavrin.h"

#include <new>
#include <utility>

#include "platform/win/library.h"
#include "platform/win/strings.h"

namespace kavrin {

bool HostComMgr::registerFactory(const std::string& id, ComFactory fn) {
    if (id.empty() || !fn) return false;
    std::lock_guard<std::mutex> g(lock_);
    // emplace keeps the first factory for an id, so a duplicate returns false.
    return factories_.emplace(id, std::move(fn)).second;
}

bool HostComMgr::unregisterFactory(const std::string& id) {
    ComFactory dropped;  // destroyed after the lock: it may hold references
    std::lock_guard<std::mutex> g(lock_);
    auto it = factories_.find(id);
    if (it == factories_.end()) return false;
    dropped = std::move(it->second);
    factories_.erase(it);
    return true;
}

bool HostComMgr::loadPlugin(const std::string& absPath) {
    // Only absolute paths are taken. A path already loaded returns true without loading again.
    if (absPath.empty() || absPath.front() != '/') return false;
    {
        std::lock_guard<std::mutex> g(lock_);
        for (const Plugin& p : plugins_)
            if (p.path == absPath) return true;
    }
    // Loaded outside the lock: the module's static constructors may call back.
    void* module = win::loadLibrary(absPath);
    if (!module) return false;
    auto entry =
        reinterpret_cast<CreateComInstanceFn>(win::getProcAddress(module, "createComInstance"));
    if (!entry) {
        win::freeLibrary(module);
        return false;
    }
    std::lock_guard<std::mutex> g(lock_);
    for (const Plugin& p : plugins_)
        if (p.module == module) return true;  // loaded meanwhile, or under another name
    plugins_.push_back({absPath, module, entry});
    return true;
}

comptr<IUnk> HostComMgr::create(const std::string& id) {
    ComFactory factory;
    std::vector<CreateComInstanceFn> entries;
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = factories_.find(id);
        if (it != factories_.end()) factory = it->second;
        // The factory and entries are copied so that components are made without holding the lock.
        for (const Plugin& p : plugins_) entries.push_back(p.entry);
    }
    comptr<IUnk> made;
    if (factory) {
        IUnk* out = nullptr;
        // A registered factory decides alone: if it fails, no plug-in is asked.
        if (factory(nullptr, &out) == S_OK && out) made.attach(out);
        return made;
    }
    for (CreateComInstanceFn entry : entries) {
        IUnk* out = nullptr;
        // The first plug-in that makes the id wins, and later plug-ins are not asked.
        if (entry(id.c_str(), nullptr, &out) == S_OK && out) {
            made.attach(out);
            break;
        }
    }
    return made;
}

comptr<IUnk> HostComMgr::find(const char* id, const char* iid) {
    if (!id || !*id || !iid) return {};
    comptr<IUnk> object = getService(id);
    if (!object) object = create(id);
    if (!object) return {};
    void* out = nullptr;
    comptr<IUnk> r;
    if (object->QueryInterface(iid, &out) && out) r.attach(static_cast<IUnk*>(out));
    return r;
}

// There is no root object, so this is always empty.
comptr<IUnk> HostComMgr::getComRoot(const char*) {
    return {};
}

comptr<IUnk> HostComMgr::getServiceW(const std::u16string& name) {
    return getService(win::utf16ToUtf8(name));
}

comptr<IUnk> HostComMgr::getService(const std::string& name) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = services_.find(name);
    return it == services_.end() ? comptr<IUnk>() : it->second;
}

bool HostComMgr::createService(const char* id) {
    if (!id || !*id) return false;
    comptr<IUnk> made = create(id);
    // A failed create() leaves made null, and registerService() refuses it.
    return registerService(id, made);
}

bool HostComMgr::registerService(const char* name, comptr<IUnk> service) {
    if (!name || !*name || !service) return false;
    std::lock_guard<std::mutex> g(lock_);
    return services_.emplace(name, std::move(service)).second;
}

bool HostComMgr::unregisterService(const char* name) {
    comptr<IUnk> dropped;  // released after the lock
    std::lock_guard<std::mutex> g(lock_);
    // A null name is looked up as empty, which registerService() never stores.
    auto it = services_.find(name ? name : "");
    if (it == services_.end()) return false;
    dropped = std::move(it->second);
    services_.erase(it);
    return true;
}

HostComMgr* comMgr() {
    // Made once and never deleted, so it stays usable during static destruction.
    static HostComMgr* const mgr = new HostComMgr;
    return mgr;
}

}  // namespace kavrin
