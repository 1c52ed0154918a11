// A scriptable component store for kornel's loader tests. Every call is
// appended to a log that tests read through fake_store_log().
#include <cstring>
#include <mutex>
#include <string>

#include "base/commgr/commgr.h"
#include "base/commgr/qvcomimpl.h"
#include "platform/molvane/molvane_store.h"

// Makes the exported entries visible to dlsym lookups from outside the module.
#define FAKE_API __attribute__((visibility("default")))

namespace {

// g_lock guards g_log. Every FakeStore object and createComInstance write to this one log.
std::mutex g_lock;
std::string g_log;

// Appends the entry and a ';' terminator, so note("call1 7") adds "call1 7;".
void note(const std::string& s) {
    std::lock_guard<std::mutex> g(g_lock);
    g_log += s;
    g_log += ';';
}

// Turns each char into one char16_t of the same value, so ASCII text reads the same in UTF-16.
std::u16string wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// A level-aware service: each client gets its own instance.
class LevelService : public Kornel::com::IQVComponentLevel {
public:
    using qv_interfaces = QVCOM::interfaces<Kornel::com::IQVComponentLevel>;
    // level_ stays -1 until setLevel is called.
    void setLevel(int l) override { level_ = l; }
    int getLevel() override { return level_; }
    void setName(const std::string& n) override { name_ = n; }
    std::string getName() override { return name_; }
    comptr<Kornel::com::IQVComponentLevel> newInstance() override;

private:
    int level_ = -1;
    std::string name_;
};

// Makes another LevelService, not a copy of this one. u adopts the reference createInstance gave
// and releases it when u leaves scope, so the object lives on only through the returned interface
// pointer.
comptr<Kornel::com::IQVComponentLevel> LevelService::newInstance() {
    IUnk* p = nullptr;
    QVCOM::QvComImpl<LevelService>::createInstance(nullptr, &p);
    comptr<IUnk> u;
    u.attach(p);
    return u.query<Kornel::com::IQVComponentLevel>();
}

class FakeStore : public IQVComStore {
public:
    using qv_interfaces = QVCOM::interfaces<IQVComStore>;

    // The client is prefixed with "A:", so "client" becomes u"A:client".
    std::u16string componentInfoA(const char* c) override { return wide(std::string("A:") + c); }
    bool getComponentLevel(const char* c, int* level) override {
        // Every level query is logged, refused ones too. The client "refused" fails and leaves
        // *level untouched; any other client gets level 3.
        note(std::string("level ") + c);
        if (std::strcmp(c, "refused") == 0) return false;
        *level = 3;
        return true;
    }
    void storeCall2(std::uint32_t a) override { note("call2 " + std::to_string(a)); }
    void storeCall3(std::uint32_t a) override { note("call3 " + std::to_string(a)); }
    // The log entry ends in " null" when no service object came, for example "registered svc
    // null;".
    void onServiceRegistered(const char* name, comptr<IUnk> svc) override {
        note(std::string("registered ") + name + (svc ? "" : " null"));
    }
    int storeCall5(std::uint32_t a, std::uint32_t b) override {
        // Encodes both arguments as a*10+b in unsigned arithmetic before the cast, so (4, 2) gives
        // 42.
        return static_cast<int>(a * 10 + b);
    }
    // True only when both arguments are equal.
    bool storeCall6(std::uint32_t a, std::uint32_t b) override { return a == b; }
    // 7 gives "v7".
    std::string storeCall8(std::uint32_t a) override { return "v" + std::to_string(a); }
    // Returns the argument plus one, so 4 gives 5.
    int storeCall7(std::uint32_t a) override { return static_cast<int>(a) + 1; }
    void storeCall1(std::uint32_t a) override { note("call1 " + std::to_string(a)); }
    bool createComponent(const char* id, IUnk* outer, comptr<IUnk>& out) override {
        // Every create is logged before the id is checked. The root id is made by kornel,
        // "test.level" becomes a LevelService, and any other id returns false with out left
        // untouched.
        note(std::string("create ") + id);
        IUnk* p = nullptr;
        if (std::strcmp(id, "com.zq.qvcomroot") == 0) {
            if (molvane::kornelCreate(id, outer, &p) != S_OK) return false;
        } else if (std::strcmp(id, "test.level") == 0) {
            QVCOM::QvComImpl<LevelService>::createInstance(nullptr, &p);
        } else {
            return false;
        }
        out.attach(p);
        return true;
    }
    std::u16string componentInfoB(const char* c) override { return wide(std::string("B:") + c); }
    void storeCall4(std::uint32_t a) override { note("call4 " + std::to_string(a)); }
    // 3 gives 300.
    int levelInfo(int level) override { return level * 100; }
};

}  // namespace

// Every call is logged before any check; a null id is logged as "store ;". Unlike the real store,
// an outer object is passed on to createInstance instead of being refused.
extern "C" FAKE_API HRESULT createComInstance(const char* id, IUnk* outer, IUnk** out) {
    note(std::string("store ") + (id ? id : ""));
    if (!out) return E_POINTER;
    if (!id || std::strcmp(id, "com.zq.comstore") != 0) return E_FAIL;
    return QVCOM::QvComImpl<FakeStore>::createInstance(outer, out);
}

// The calls so far, each followed by ';'; then the log is emptied.
extern "C" FAKE_API const char* fake_store_log() {
    // copy is static, so the returned pointer stays valid until the next call. The swap leaves
    // copy's old text in g_log, which is why g_log is cleared afterwards.
    static std::string copy;
    std::lock_guard<std::mutex> g(g_lock);
    copy.swap(g_log);
    g_log.clear();
    return copy.c_str();
}
