// The store: answers the store identifier, hands kornel's root component
// through, gives every named client level 0, and keeps the store calls as
// plain counters (their meaning belongs to the outside store).
#include <atomic>
#include <cstring>
#include <mutex>

#include "base/commgr/commgr.h"
#include "base/commgr/qvcomimpl.h"
#include "platform/molvane/molvane_store.h"
#include "platform/win/strings.h"

// Makes createComInstance visible to dlsym lookups from outside the module.
#define MOLVANE_API __attribute__((visibility("default")))

namespace molvane {

namespace {

// One Store is made per createComInstance call. calls_ is a single counter that every store call
// on that object increments.
class Store : public IQVComStore {
public:
    using qv_interfaces = QVCOM::interfaces<IQVComStore>;

    std::u16string componentInfoA(const char* client) override {
        // A null client reads as the empty string.
        return win::ansiToUtf16(client ? client : "");
    }
    bool getComponentLevel(const char* client, int* level) override {
        // A null or empty client name, or a null level pointer, is refused. Any other client gets
        // level 0.
        if (!client || !*client || !level) return false;
        *level = 0;
        return true;
    }
    void storeCall2(std::uint32_t) override { ++calls_; }
    void storeCall3(std::uint32_t) override { ++calls_; }
    void onServiceRegistered(const char*, comptr<IUnk>) override { ++calls_; }
    int storeCall5(std::uint32_t, std::uint32_t) override { return ++calls_; }
    // Returns true whenever the incremented counter is positive.
    bool storeCall6(std::uint32_t, std::uint32_t) override { return ++calls_ > 0; }
    std::string storeCall8(std::uint32_t) override { return std::to_string(++calls_); }
    int storeCall7(std::uint32_t) override { return ++calls_; }
    void storeCall1(std::uint32_t) override { ++calls_; }
    bool createComponent(const char* id, IUnk* outer, comptr<IUnk>& out) override {
        // Only kornel's root identifier is served, and kornelCreate makes it inside kornel's own
        // module. Success needs S_OK and a non-null pointer, and attach adopts the reference
        // kornel gave without adding another.
        if (!id || std::strcmp(id, "com.zq.qvcomroot") != 0) return false;
        IUnk* p = nullptr;
        if (kornelCreate(id, outer, &p) != S_OK || !p) return false;
        out.attach(p);
        return true;
    }
    std::u16string componentInfoB(const char* client) override {
        return win::ansiToUtf16(client ? client : "");
    }
    void storeCall4(std::uint32_t) override { ++calls_; }
    // Returns the level unchanged.
    int levelInfo(int level) override { return level; }

private:
    std::atomic<int> calls_{0};
};

}  // namespace
}  // namespace molvane

// out is checked first, so a null out gives E_POINTER whatever the id. Then a wrong id gives
// E_FAIL, and an outer object gives CLASS_E_NOAGGREGATION.
extern "C" MOLVANE_API HRESULT createComInstance(const char* id, IUnk* outer, IUnk** out) {
    if (!out) return E_POINTER;
    if (!id || std::strcmp(id, "com.zq.comstore") != 0) return E_FAIL;
    if (outer) return CLASS_E_NOAGGREGATION;
    return QVCOM::QvComImpl<molvane::Store>::createInstance(nullptr, out);
}
