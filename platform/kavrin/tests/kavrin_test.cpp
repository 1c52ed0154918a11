/*
 * Tests of kavrin's HostComMgr: a fresh factory-made object per find, one named service shared by
 * every caller, plug-in loading by absolute path, and the process-wide manager. Each test except
 * the last builds its own manager. The objects increment an atomic counter in their constructor
 * and decrement it in their destructor, so reference handling shows up as live-object numbers the
 * tests compare.
 */
#include "platform/kavrin/kavrin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

// The face the test plug-in's objects answer (tests/plugin/test_plugin.cpp).
struct ITestFace : IUnk {
    virtual int liveObjects() = 0;
};
ORV_DECLARE_IID(ITestFace);

namespace {

// An absolute path, because loadPlugin refuses relative ones; this module's createComInstance
// answers "com.test.plugin".
const std::string kPlugin = std::string(ORV_FAKES_DIR) + "/libkavrin_test_plugin.so";

// A counted object made by a registered factory.
class Counted final : public IUnk {
public:
    // live_ counts the objects alive across every Counted sharing that counter. count_ starts at
    // 0, so whoever creates the object must add the first reference.
    explicit Counted(std::atomic<int>* live) : live_(live) { ++*live_; }
    ~Counted() { --*live_; }
    void AddRef() override { ++count_; }
    void Release() override {
        if (--count_ == 0) delete this;
    }
    // A successful query adds a reference that the caller then owns. A refused query leaves *out
    // null and the count unchanged.
    bool QueryInterface(const char* const& iid, void** out) override {
        if (sameIid(iid, "IUnk_UUID") || sameIid(iid, "ICounted_UUID")) {
            AddRef();
            *out = this;
            return true;
        }
        *out = nullptr;
        return false;
    }
    IWeakRef* getWeakRef() override { return nullptr; }

private:
    std::atomic<int> count_{0};
    std::atomic<int>* live_;
};

// Each call of the returned factory makes a new Counted and hands its single reference to *out.
// Any outer object is refused with CLASS_E_NOAGGREGATION.
kavrin::ComFactory countedFactory(std::atomic<int>* live) {
    return [live](IUnk* outer, IUnk** out) -> HRESULT {
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* c = new Counted(live);
        c->AddRef();
        *out = c;
        return S_OK;
    };
}

TEST(HostComMgr, FactoryMakesAFreshCountedObjectPerFind) {
    kavrin::HostComMgr mgr;
    std::atomic<int> live{0};
    ASSERT_TRUE(mgr.registerFactory("com.test.counted", countedFactory(&live)));
    // A second registration for the same identifier is refused, and the first factory stays in
    // place.
    EXPECT_FALSE(mgr.registerFactory("com.test.counted", countedFactory(&live)));
    EXPECT_FALSE(mgr.registerFactory("", countedFactory(&live)));
    EXPECT_FALSE(mgr.registerFactory("com.test.empty", nullptr));
    {
        comptr<IUnk> a = mgr.find("com.test.counted", "ICounted_UUID");
        comptr<IUnk> b = mgr.find("com.test.counted", "IUnk_UUID");
        ASSERT_TRUE(a && b);
        // Through a factory, every find makes its own object, so the two pointers differ and two
        // objects are alive.
        EXPECT_NE(a.get(), b.get());
        EXPECT_EQ(live, 2);
        EXPECT_FALSE(mgr.find("com.test.counted", "INone_UUID"));
        EXPECT_EQ(live, 2);  // the object made for the refused query is gone
    }
    // Leaving the scope releases a and b. Those were the only references, so both objects are
    // destroyed.
    EXPECT_EQ(live, 0);
    EXPECT_TRUE(mgr.unregisterFactory("com.test.counted"));
    EXPECT_FALSE(mgr.unregisterFactory("com.test.counted"));
    EXPECT_FALSE(mgr.find("com.test.counted", "IUnk_UUID"));
    // A null identifier finds nothing; the manager does not crash.
    EXPECT_FALSE(mgr.find(nullptr, "IUnk_UUID"));
}

TEST(HostComMgr, ServiceIsOneObjectForEveryCaller) {
    kavrin::HostComMgr mgr;
    std::atomic<int> live{0};
    ASSERT_TRUE(mgr.registerFactory("com.test.counted", countedFactory(&live)));
    // createService makes the component through find and keeps it as a service under its
    // identifier. "com.test.none" has no factory and no plug-in, so it fails.
    ASSERT_TRUE(mgr.createService("com.test.counted"));
    EXPECT_FALSE(mgr.createService("com.test.none"));
    {
        // A service is looked up before any factory, so both finds return the kept object and only
        // one object exists.
        comptr<IUnk> a = mgr.find("com.test.counted", "ICounted_UUID");
        comptr<IUnk> b = mgr.find("com.test.counted", "ICounted_UUID");
        EXPECT_EQ(a.get(), b.get());
        EXPECT_EQ(mgr.getService("com.test.counted").get(), a.get());
        EXPECT_EQ(mgr.getServiceW(u"com.test.counted").get(), a.get());
        EXPECT_EQ(live, 1);
    }
    // The name is already taken, so registerService refuses it. The temporary reference from
    // getService is released at the end of the statement.
    EXPECT_FALSE(mgr.registerService("com.test.counted", mgr.getService("com.test.counted")));
    EXPECT_TRUE(mgr.unregisterService("com.test.counted"));
    // a and b are gone, so unregistering drops the manager's last reference and the service object
    // is destroyed.
    EXPECT_EQ(live, 0);
    EXPECT_FALSE(mgr.unregisterService("com.test.counted"));
    // This manager keeps no root components, so every name gives null.
    EXPECT_FALSE(mgr.getComRoot("client"));
}

TEST(HostComMgr, LoadPluginTakesAbsolutePathsOfModulesWithAnEntry) {
    kavrin::HostComMgr mgr;
    // The first three loads are refused for three reasons: a relative path, a module that does not
    // exist, and a module with no createComInstance.
    EXPECT_FALSE(mgr.loadPlugin("libkavrin_test_plugin.so"));
    EXPECT_FALSE(mgr.loadPlugin(std::string(ORV_FAKES_DIR) + "/libnone.so"));
    EXPECT_FALSE(mgr.loadPlugin(std::string(ORV_FAKES_DIR) + "/liborvtest_bare_module.so"));
    ASSERT_TRUE(mgr.loadPlugin(kPlugin));
    // The same path loaded again returns true without loading the module a second time.
    EXPECT_TRUE(mgr.loadPlugin(kPlugin));

    EXPECT_FALSE(mgr.find("com.test.other", "IUnk_UUID"));
    comptr<ITestFace> face = mgr.find<ITestFace>("com.test.plugin");
    ASSERT_TRUE(face);
    // liveObjects reads a counter inside the plug-in that spans all of its objects, so each find
    // that makes an object raises it by one.
    EXPECT_EQ(face->liveObjects(), 1);
    comptr<ITestFace> second = mgr.find<ITestFace>("com.test.plugin");
    EXPECT_EQ(face->liveObjects(), 2);
    // The caller held the only reference to the second object, so reset destroys it.
    second.reset();
    EXPECT_EQ(face->liveObjects(), 1);
}

TEST(HostComMgr, OneProcessWideManager) {
    // comMgr hands out the same single manager on every call.
    EXPECT_EQ(kavrin::comMgr(), kavrin::comMgr());
    EXPECT_NE(kavrin::comMgr(), nullptr);
}

}  // namespace
