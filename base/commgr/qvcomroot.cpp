/*
 * Implements the root component that the manager makes per client name. It forwards component
 * creation to the loader and service registration to the manager, and hands out services to its
 * client: level-aware ones as a per-root instance stamped with this root's level and name and
 * cached until the manager reports their unregistration, others as the shared object. It also
 * keeps per-root misc key/value data and command-line arguments, each under its own mutex, and
 * answers store queries about its client through the service registered as the store.
 */
#include "base/commgr/qvcomroot.h"

#include <cstdio>

#include "base/commgr/qvcomloader.h"
#include "platform/wexa/wexa.h"

// The language configuration lives elsewhere in kornel; until it is linked in,
// the root reports its default language.
class QvI18n {
public:
    // Declared weak: when no definition is linked in, the function's address is null and
    // languageId falls back to its default.
    static int zqLangNameID() __attribute__((weak));
};

namespace Kornel::com {

HRESULT QVComRoot::createComInstance(const char* id, IUnk* outer, comptr<IUnk>& out) {
    return QvComLoader::instance()->createComInstance(id, outer, out);
}

comptr<IUnk> QVComRoot::getService(const char* name) {
    if (!name) return {};
    // The outer lock serializes whole lookups so two callers cannot both make an instance; the
    // inner lock alone guards the cache, which is all onServiceUnregistered takes.
    std::lock_guard<std::recursive_mutex> g(lookupLock_);
    {
        std::lock_guard<std::mutex> m(instancesLock_);
        auto it = instances_.find(name);
        if (it != instances_.end()) return it->second;
    }
    comptr<IUnk> service = comMgr()->getService(name);
    if (!service) return {};
    auto level = service.query<IQVComponentLevel>();
    // Services that are not level-aware are returned shared and never cached here.
    if (!level) return service;
    comptr<IQVComponentLevel> inst = level->newInstance();
    // A failed newInstance gives null instead of the shared service.
    if (!inst) return {};
    inst->setLevel(level_);
    inst->setName(name_);
    comptr<IUnk> obj = inst.query<IUnk>();
    if (obj) {
        std::lock_guard<std::mutex> m(instancesLock_);
        instances_[name] = obj;
    }
    return obj;
}

comptr<IQVComStore> QVComRoot::store() {
    // Goes through getService, so it is null until something is registered under the store's id.
    comptr<IUnk> s = getService("com.zq.comstore");
    return s.query<IQVComStore>();
}

std::u16string QVComRoot::componentInfoA() {
    auto s = store();
    return s ? s->componentInfoA(name_.c_str()) : std::u16string();
}

std::u16string QVComRoot::appRootPath() {
    return Wexa::app::appRootPath();
}

std::u16string QVComRoot::componentInfoB() {
    auto s = store();
    return s ? s->componentInfoB(name_.c_str()) : std::u16string();
}

int QVComRoot::levelInfo() {
    auto s = store();
    return s ? s->levelInfo(level_) : -1;
}

void QVComRoot::setMiscInfo(const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> g(miscLock_);
    misc_[key] = value;
}

std::string QVComRoot::getMiscInfo(const std::string& key) {
    std::lock_guard<std::mutex> g(miscLock_);
    auto it = misc_.find(key);
    return it == misc_.end() ? std::string() : it->second;
}

unsigned QVComRoot::componentSdkVersion() {
    return ::componentSdkVersion();
}
std::u16string QVComRoot::componentSdkVersionString() {
    return ::componentSdkVersionString();
}
std::u16string QVComRoot::componentSdkVersionStringHex() {
    return ::componentSdkVersionStringHex();
}
unsigned QVComRoot::majorVersion() {
    return ::majorVersion();
}
unsigned QVComRoot::minorVersion() {
    return ::minorVersion();
}
unsigned QVComRoot::patchVersion() {
    return ::patchVersion();
}

void QVComRoot::onServiceUnregistered(const char* name) {
    if (!name) return;
    comptr<IUnk> dropped;  // released after the lock
    std::lock_guard<std::mutex> g(instancesLock_);
    auto it = instances_.find(name);
    if (it != instances_.end()) {
        // Moved out so the instance is released only after instancesLock_ is let go.
        dropped = std::move(it->second);
        instances_.erase(it);
    }
}

std::u16string QVComRoot::languageId() {
    // With no language function linked in, the default 2052 is used and returned as "2052".
    const int id = QvI18n::zqLangNameID ? QvI18n::zqLangNameID() : 2052;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", id);
    std::u16string r;
    // At most four characters are kept: 12345 becomes "1234", while -1 stays "-1".
    for (const char* p = buf; *p && r.size() < 4; ++p) r += static_cast<char16_t>(*p);
    return r;
}

bool QVComRoot::registerService(const char* name, comptr<IUnk> service) {
    return comMgr()->registerService(name, std::move(service));
}

bool QVComRoot::unregisterService(const char* name) {
    return comMgr()->unregisterService(name);
}

bool QVComRoot::getArguments(std::map<std::u16string, std::u16string>& out) {
    std::lock_guard<std::mutex> g(argumentsLock_);
    // Passing the member map itself skips the self-copy.
    if (&out != &arguments_) out = arguments_;
    return true;
}

bool QVComRoot::getArgument(const std::u16string& key, std::u16string& value) {
    std::lock_guard<std::mutex> g(argumentsLock_);
    auto it = arguments_.find(key);
    if (it == arguments_.end()) {
        value.clear();
        return false;
    }
    value = it->second;
    return true;
}

bool QVComRoot::addArgument(const std::u16string& key, const std::u16string& value) {
    std::lock_guard<std::mutex> g(argumentsLock_);
    // An existing key keeps its value and the call returns false.
    return arguments_.emplace(key, value).second;
}

bool QVComRoot::removeArgument(const std::u16string& key) {
    std::lock_guard<std::mutex> g(argumentsLock_);
    return arguments_.erase(key) > 0;
}

}  // namespace Kornel::com
