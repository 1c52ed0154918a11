// The library's entries and its service manager component: one stack per
// getTranspt until releaseTranspt, and whatever holds the component's name.
#include <gtest/gtest.h>

#include "base/commgr/commgr.h"
#include "base/commgr/qvcomimpl.h"
#include "service/core/svc_core.h"
#include "service/link/svc_link_mgr.h"
#include "service/module/svc_mod_imp.h"
#include "service/reliable/svc_reliable_bro.h"
#include "testing/null_transpt.h"
#include "testing/virtual_time.h"

// For the stand-in component below, made as the runtime makes components.
ORV_DECLARE_IID_AS(protocol::service::IServiceManager, "IServiceManager");

namespace {

using protocol::service::IServiceManager;
using protocol::service::kServiceManagerName;

// The core the service stack was last built with; null once it is gone.
SvcCore* liveCore() {
    // Reads the core recorded by the SvcReliableBro singleton; the tests take a null result as
    // proof the stack is gone.
    return SvcReliableBro::getInstance()->core();
}

// The component registered under kServiceManagerName, or an empty pointer when there is none.
comptr<IUnk> registered() {
    return Kornel::com::comMgr()->getService(kServiceManagerName);
}

SharedCount* countsOf(IUnk* component) {
    // The cast assumes the component's weak reference object is a SharedCount, which exposes its
    // strong and weak counts.
    return static_cast<SharedCount*>(component->getWeakRef());
}

struct ModuleEntry : ::testing::Test {
    orvtest::VirtualTime vt;
    // Releasing after each test leaves no stack or registration behind for the next one.
    ~ModuleEntry() override { releaseTranspt(); }
};

TEST_F(ModuleEntry, TwoCallsShareOneStackHeldByRegistryAndModule) {
    protocol::service::ITranspt* t = getTranspt();
    ASSERT_NE(t, nullptr);
    SvcCore* core = liveCore();
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->getTranspt(), t);
    EXPECT_TRUE(core->isCoreThread());
    EXPECT_EQ(getTranspt(), t);
    EXPECT_EQ(liveCore(), core);

    comptr<IUnk> c = registered();
    ASSERT_TRUE(c);
    EXPECT_EQ(static_cast<SvcModImp*>(c.get())->core(), core);
    EXPECT_EQ(countsOf(c.get())->strongCount(), 3);  // registry, module, and c
    EXPECT_EQ(countsOf(c.get())->weakCount(), 1);
}

TEST_F(ModuleEntry, ReleaseDestroysTheStackAndTheNextGetBuildsAFreshOne) {
    ASSERT_NE(getTranspt(), nullptr);
    liveCore()->login(42);
    // login sets viaAccessPoint, which the core built after the release must not have.
    EXPECT_TRUE(liveCore()->viaAccessPoint);
    releaseTranspt();
    EXPECT_EQ(liveCore(), nullptr);
    EXPECT_FALSE(registered());

    ASSERT_NE(getTranspt(), nullptr);
    ASSERT_NE(liveCore(), nullptr);
    EXPECT_FALSE(liveCore()->viaAccessPoint) << "a fresh core";
    EXPECT_TRUE(registered());
}

TEST_F(ModuleEntry, ReleaseWithoutAStackOnlyUnregisters) {
    // A second release with nothing built must still leave nothing registered.
    releaseTranspt();
    releaseTranspt();
    EXPECT_FALSE(registered());
}

TEST_F(ModuleEntry, ComponentGivesOutNoInterfaceAndItsCountRecordOutlivesIt) {
    ASSERT_NE(getTranspt(), nullptr);
    comptr<IUnk> c = registered();
    for (const char* iid :
         {"IUnk_UUID", "IServiceManager_UUID", "", static_cast<const char*>(nullptr)}) {
        // out starts non-null so the check shows QueryInterface writes null on refusal, for every
        // IID including empty and null.
        void* out = &out;
        EXPECT_FALSE(c->QueryInterface(iid, &out));
        EXPECT_EQ(out, nullptr);
    }
    IWeakRef* weak = c->getWeakRef();
    // The extra weak reference keeps the count record alive past the component, so tryAddRef can
    // still be called after it is destroyed.
    weak->weakAddRef();
    EXPECT_EQ(weak->tryAddRef(), 4);  // registry, module, c, and this one
    // Drops the strong reference tryAddRef just took.
    c->Release();
    c = nullptr;
    releaseTranspt();
    EXPECT_EQ(liveCore(), nullptr) << "the last strong reference destroyed the stack";
    // tryAddRef on a destroyed component returns 0 and takes no reference.
    EXPECT_EQ(weak->tryAddRef(), 0);
    weak->weakRelease();  // frees the record (ASan sees a leak or a double free)
}

TEST_F(ModuleEntry, ServiceManagerOperationsReachTheCore) {
    ASSERT_NE(getTranspt(), nullptr);
    comptr<IUnk> c = registered();
    auto* manager = dynamic_cast<IServiceManager*>(c.get());
    ASSERT_NE(manager, nullptr);
    SvcCore* core = liveCore();
    EXPECT_EQ(manager->getTranspt(), core->getTranspt());
    manager->login(7);
    EXPECT_TRUE(core->viaAccessPoint);
    manager->logout();
    EXPECT_TRUE(core->viaAccessPoint) << "shutdown keeps the flags";
    struct NoProxy : protocol::IProxy {
        void getProxyInfo(protocol::ProxyInfo&) override {}
    } proxy;
    manager->setProxy(&proxy);
    // setProxy passes the pointer through to the link manager unchanged.
    EXPECT_EQ(core->linkMgr()->proxy(), &proxy);
}

// A service manager left under the name (by an earlier load, say).
struct ForeignManager : IServiceManager {
    using qv_interfaces = QVCOM::interfaces<IServiceManager>;
    // getTranspt hands out this member, so the test can check that the module's getTranspt returns
    // the foreign transport.
    orvtest::NullTranspt transport;
    int logins = 0;
    void login(std::uint32_t) override { ++logins; }
    void logout() override {}
    void setProxy(protocol::IProxy*) override {}
    protocol::service::ITranspt* getTranspt() override { return &transport; }
};

TEST_F(ModuleEntry, AComponentAlreadyUnderTheNameIsUsedAndTheNewStackDestroyed) {
    IUnk* raw = nullptr;
    // createInstance gives one reference, taken over by attach; registering adds the registry's.
    ASSERT_EQ((QVCOM::QvComImpl<ForeignManager>::createInstance(nullptr, &raw)), S_OK);
    comptr<IUnk> foreign;
    foreign.attach(raw);
    ASSERT_TRUE(Kornel::com::comMgr()->registerService(kServiceManagerName, foreign));
    // Casts from the raw IUnk down to the implementation to read its reference count.
    auto* impl = static_cast<QVCOM::QvComImpl<ForeignManager>*>(
        static_cast<ForeignManager*>(static_cast<IServiceManager*>(raw)));

    // A component already under the name wins: getTranspt returns its transport.
    EXPECT_EQ(getTranspt(), &impl->transport);
    EXPECT_EQ(liveCore(), nullptr) << "the stack built for the call is gone again";
    EXPECT_EQ(getTranspt(), &impl->transport);
    EXPECT_EQ(impl->refCount(), 3);  // registry, module, foreign
    releaseTranspt();
    // Releasing drops the registry's and module's references, leaving only foreign's.
    EXPECT_EQ(impl->refCount(), 1);
}

TEST_F(ModuleEntry, AComponentUnderTheNameThatIsNoServiceManagerGivesNoTransport) {
    struct Other : IUnk {
        // n counts references by hand, starting at 1 for the stack object itself.
        int n = 1;
        void AddRef() override { ++n; }
        void Release() override { --n; }
        bool QueryInterface(const char* const&, void**) override { return false; }
        IWeakRef* getWeakRef() override { return nullptr; }
    } other;
    ASSERT_TRUE(Kornel::com::comMgr()->registerService(kServiceManagerName, comptr<IUnk>(&other)));
    // Other refuses every QueryInterface, so no service manager is found and no transport is
    // given.
    EXPECT_EQ(getTranspt(), nullptr);
    EXPECT_EQ(liveCore(), nullptr);
    releaseTranspt();
    // n back at 1 means every AddRef on it was matched by a Release.
    EXPECT_EQ(other.n, 1);
}

}  // namespace
