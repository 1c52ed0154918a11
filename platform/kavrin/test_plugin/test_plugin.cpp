// A plug-in module for the component manager's tests: createComInstance makes
// a counted object for "com.test.plugin" that answers "IUnk_UUID" and
// "ITestFace_UUID"; the live count is readable through its face.
#include <atomic>
#include <cstring>

#include "base/commgr/unk.h"
#include "platform/win/hresult.h"

// Declared alike in the test.
struct ITestFace : IUnk {
    virtual int liveObjects() = 0;
};

namespace {

std::atomic<int> g_live{0};

class TestObject final : public ITestFace {
public:
    TestObject() { ++g_live; }
    ~TestObject() { --g_live; }
    void AddRef() override { ++count_; }
    void Release() override {
        if (--count_ == 0) delete this;
    }
    bool QueryInterface(const char* const& iid, void** out) override {
        if (std::strcmp(iid, "IUnk_UUID") == 0 || std::strcmp(iid, "ITestFace_UUID") == 0) {
            AddRef();
            *out = static_cast<ITestFace*>(this);
            return true;
        }
        *out = nullptr;
        return false;
    }
    IWeakRef* getWeakRef() override { return nullptr; }
    int liveObjects() override { return g_live; }

private:
    std::atomic<int> count_{0};
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT createComInstance(const char* id,
                                                                            IUnk* outer,
                                                                            IUnk** out) {
    if (!id || std::strcmp(id, "com.test.plugin") != 0) return E_FAIL;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!out) return E_POINTER;
    auto* o = new TestObject;
    o->AddRef();
    *out = o;
    return S_OK;
}
