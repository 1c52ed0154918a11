#pragma once
// The host's component manager: how the host frame and the plug-ins find each
// other's components by component identifier and interface identifier.
//
//   comptr<IBrenlo> b = kavrin::comMgr()->find<IBrenlo>("com.zq.brenlo");
//   if (b) b->GetConfig();   // the reference goes with `b`
//
// It is a second IQVComMgr beside kornel's own registry and shares nothing
// with it. A component is found, in this order, as
//   1. a service registered by name (registerService): the same object for
//      every caller;
//   2. a factory registered for the identifier (registerFactory);
//   3. the createComInstance of a plug-in module loaded with loadPlugin, in
//      loading order; the first that answers S_OK makes it.
// Factories and plug-ins make a fresh object per find; the caller's
// reference is the only one, so releasing it destroys the object.
//
// Loaded modules are never unloaded: their singletons live until the process
// ends. Every operation is safe from any thread; factories and plug-in entries
// run on the calling thread, outside the manager's lock.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/commgr/commgr.h"
#include "base/commgr/unk.h"
#include "platform/kavrin/kavrin_api.h"
#include "platform/win/hresult.h"

namespace kavrin {

// A plug-in's entry: createComInstance(id, outer, out).
using CreateComInstanceFn = HRESULT (*)(const char* id, IUnk* outer, IUnk** out);
// A factory for one identifier: (outer, out) -> HRESULT, as a plug-in's
// factory answers.
using ComFactory = std::function<HRESULT(IUnk* outer, IUnk** out)>;

class KAVRIN_API HostComMgr : public Kornel::com::IQVComMgr {
public:
    // Registers the factory of one component identifier; false when the
    // identifier is empty, the factory is empty or one is registered already.
    bool registerFactory(const std::string& id, ComFactory fn);
    bool unregisterFactory(const std::string& id);

    // Loads a plug-in module by absolute path and keeps its createComInstance
    // for find. A module loaded before is not loaded again (true). False when
    // the path is not absolute, the module does not load or exports no entry.
    bool loadPlugin(const std::string& absPath);

    // The component `id` asked for interface `iid`, as a counted reference
    // (the pointer QueryInterface gave, held as IUnk); null when nothing makes
    // the component or it lacks the interface.
    comptr<IUnk> find(const char* id, const char* iid);
    template <typename I>
    comptr<I> find(const char* id) {
        comptr<IUnk> u = find(id, iid_of<I>());
        comptr<I> r;
        r.attach(static_cast<I*>(u.detach()));
        return r;
    }

    // IQVComMgr. Services are kept by name; this manager has no component
    // store and no root components: getComRoot gives null, the store calls
    // do nothing, and createService makes the component through find.
    comptr<IUnk> getComRoot(const char* name) override;
    comptr<IUnk> getServiceW(const std::u16string& name) override;
    comptr<IUnk> getService(const std::string& name) override;
    void storeCall1(std::uint32_t) override {}
    bool createService(const char* id) override;
    bool registerService(const char* name, comptr<IUnk> service) override;
    bool unregisterService(const char* name) override;
    void storeCall2(std::uint32_t) override {}
    void storeCall3(std::uint32_t) override {}
    void storeCall4(std::uint32_t) override {}
    int storeCall5(std::uint32_t, std::uint32_t) override { return -1; }
    bool storeCall6(std::uint32_t, std::uint32_t) override { return false; }
    int storeCall7(std::uint32_t) override { return -1; }
    std::string storeCall8(std::uint32_t) override { return {}; }

    HostComMgr() = default;
    HostComMgr(const HostComMgr&) = delete;
    HostComMgr& operator=(const HostComMgr&) = delete;

private:
    // Makes the component `id` through the factories, then the plug-ins.
    comptr<IUnk> create(const std::string& id);

    struct Plugin {
        std::string path;
        void* module;
        CreateComInstanceFn entry;
    };

    std::mutex lock_;
    std::map<std::string, comptr<IUnk>> services_;
    std::map<std::string, ComFactory> factories_;
    std::vector<Plugin> plugins_;
};

// The host's one manager, made on the first call and never destroyed.
KAVRIN_API HostComMgr* comMgr();

}  // namespace kavrin
