/*
 * Exercises the COM-style object layer. A test class FooBar implements two interfaces and is
 * wrapped by QvComImpl. Every interface pointer that QueryInterface hands out shares one reference
 * count, and comptr's move and copy behaviour is checked against that count. createComInstance is
 * tested to build the root object only for an exact id and to refuse aggregation, and the root's
 * command-line, misc-info, level, language and SDK-version interfaces are then probed. The
 * process-wide comMgr registry is checked for lookups, refusals and a single instance under racing
 * threads, and an external loader binary is run in a child shell for two scenarios.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/commgr/commgr.h"
#include "base/commgr/qvcomimpl.h"
#include "testing/test_paths.h"

namespace {

using namespace Kornel::com;

// Two separate interfaces, so that one object exposes two distinct interface subobjects, each with
// its own IUnk base; ORV_DECLARE_IID gives each the id that iid_of looks up.
struct IFoo : IUnk {
    virtual int foo() = 0;
};
struct IBar : IUnk {
    virtual int bar() = 0;
};
}  // namespace
ORV_DECLARE_IID(IFoo);
ORV_DECLARE_IID(IBar);

namespace {

// FooBar's destructor increments this; each test resets it, so it counts only the destructions
// within that test.
int g_destroyed = 0;

// IFoo is listed first in qv_interfaces; the first test relies on the IUnk pointer being the same
// address as the IFoo face.
class FooBar : public IFoo, public IBar {
public:
    using qv_interfaces = QVCOM::interfaces<IFoo, IBar>;
    int foo() override { return 1; }
    int bar() override { return 2; }
    ~FooBar() { ++g_destroyed; }
};
using FooBarImpl = QVCOM::QvComImpl<FooBar>;

TEST(ComImpl, CountsOneObjectAcrossItsFaces) {
    g_destroyed = 0;
    IUnk* u = nullptr;
    // createInstance returns one reference through u, so the count starts at 1.
    ASSERT_EQ(FooBarImpl::createInstance(nullptr, &u), S_OK);
    // The cast must go through IFoo*: FooBar has two IUnk bases, so a direct cast from IUnk* would
    // be ambiguous, and the IFoo path is the one whose address equals u.
    auto* impl = static_cast<FooBarImpl*>(static_cast<IFoo*>(u));
    EXPECT_EQ(impl->refCount(), 1);
    void* asFoo = nullptr;
    void* asBar = nullptr;
    void* again = nullptr;
    ASSERT_TRUE(u->QueryInterface(iid_of<IFoo>(), &asFoo));
    ASSERT_TRUE(u->QueryInterface(iid_of<IBar>(), &asBar));
    ASSERT_TRUE(static_cast<IBar*>(asBar)->QueryInterface(iid_of<IUnk>(), &again));
    EXPECT_EQ(asFoo, static_cast<void*>(u));  // IUnk and the first face are one pointer
    EXPECT_EQ(again, static_cast<void*>(u));
    EXPECT_EQ(static_cast<IBar*>(asBar)->bar(), 2);
    // The count is 4: the creation reference plus one for each of the three successful
    // QueryInterface calls.
    EXPECT_EQ(impl->refCount(), 4);

    // A non-null start value proves that a failed query writes nullptr into the out slot rather
    // than leaving it untouched.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_FALSE(u->QueryInterface("IFoo_UUIDX", &none));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(u->getWeakRef(), nullptr);

    static_cast<IFoo*>(asFoo)->Release();
    static_cast<IBar*>(asBar)->Release();
    static_cast<IUnk*>(again)->Release();
    // The three Releases bring the count back to 1, so the object must still be alive; only the
    // last Release destroys it.
    EXPECT_EQ(g_destroyed, 0);
    u->Release();
    EXPECT_EQ(g_destroyed, 1);
    // A null out pointer is rejected with E_POINTER.
    EXPECT_EQ(FooBarImpl::createInstance(nullptr, nullptr), E_POINTER);
}

TEST(Comptr, MoveAssignmentHandsTheReferenceOver) {
    g_destroyed = 0;
    comptr<IUnk> a;
    FooBarImpl::createInstance(nullptr, &a);
    auto* impl = static_cast<FooBarImpl*>(static_cast<IFoo*>(a.get()));
    comptr<IUnk> b;
    // Move assignment transfers the reference without an AddRef, leaving a empty and the count at
    // 1.
    b = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(impl->refCount(), 1);
    b = std::move(b);  // self-move keeps the object
    EXPECT_EQ(impl->refCount(), 1);
    // Assigning nullptr releases the last reference, which destroys the object.
    b = nullptr;
    EXPECT_EQ(g_destroyed, 1);
}

// Four threads each take and drop 2000 references, one query and one copy per iteration; exactly
// one destruction at the end checks that the concurrent AddRef and Release pairs left the count
// balanced.
TEST(ComImpl, ReferencesFromManyThreads) {
    g_destroyed = 0;
    comptr<IUnk> u;
    FooBarImpl::createInstance(nullptr, &u);
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i)
        ts.emplace_back([u] {
            for (int k = 0; k < 1000; ++k) {
                comptr<IBar> b = u.query<IBar>();
                comptr<IUnk> c = u;
            }
        });
    for (auto& t : ts) t.join();
    u = nullptr;
    EXPECT_EQ(g_destroyed, 1);
}

// Matching is by content: the valid id is built at runtime, so its pointer differs from any
// literal, while the one-character-short, trailing-space and capitalised variants all fail.
TEST(CreateComInstance, FindsTheRootByContent) {
    const std::string built = std::string("com.zq.") + "qvcomroot";
    // A non-null fake pointer used in two ways: as an outer object, to trigger
    // CLASS_E_NOAGGREGATION, and as the out slot's start value, to show that failures leave the
    // slot unchanged.
    IUnk* sentinel = reinterpret_cast<IUnk*>(0x10);
    struct Case {
        const char* id;
        IUnk* outer;
        HRESULT want;
    } cases[] = {
        {built.c_str(), nullptr, S_OK},
        {"com.zq.qvcomroo", nullptr, E_FAIL},
        {"com.zq.qvcomroot ", nullptr, E_FAIL},
        {"Com.zq.qvcomroot", nullptr, E_FAIL},
        {built.c_str(), sentinel, CLASS_E_NOAGGREGATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        IUnk* out = sentinel;
        EXPECT_EQ(createComInstance(c.id, c.outer, &out), c.want);
        if (c.want == S_OK) {
            ASSERT_NE(out, nullptr);
            comptr<IUnk> root;
            // out already carries the reference from createComInstance; root takes it over, so the
            // root is released when root leaves scope.
            root.attach(out);
            EXPECT_TRUE(root.query<IQVComRoot>());
            EXPECT_TRUE(root.query<IQVCmdLineWritter>());
            EXPECT_EQ(root->getWeakRef(), nullptr);
        } else {
            EXPECT_EQ(out, sentinel);
        }
    }
    // A null out pointer gives E_POINTER even for the valid id.
    EXPECT_EQ(createComInstance("com.zq.qvcomroot", nullptr, nullptr), E_POINTER);
}

// Returns a fresh root object; the result code is ignored, so a failed creation leaves r empty.
comptr<IUnk> newRoot() {
    comptr<IUnk> r;
    createComInstance("com.zq.qvcomroot", nullptr, &r);
    return r;
}

TEST(ComRoot, ArgumentsMiscAndVersion) {
    comptr<IUnk> root = newRoot();
    auto w = root.query<IQVCmdLineWritter>();
    auto r = root.query<IQVCmdLine>();
    EXPECT_TRUE(w->addArgument(u"k", u"one"));
    // A second add for an existing key returns false and, as the read below shows, keeps the first
    // value.
    EXPECT_FALSE(w->addArgument(u"k", u"two"));
    std::u16string v = u"junk";
    EXPECT_TRUE(r->getArgument(u"k", v));
    EXPECT_EQ(v, u"one");
    // A missing key clears the output string; v held "one" before this call.
    EXPECT_FALSE(r->getArgument(u"missing", v));
    EXPECT_TRUE(v.empty());
    std::map<std::u16string, std::u16string> all{{u"old", u"x"}};
    // getArguments replaces the map's contents: the pre-existing "old" entry is gone, leaving only
    // k.
    EXPECT_TRUE(r->getArguments(all));
    EXPECT_EQ(all.size(), 1u);
    EXPECT_EQ(all[u"k"], u"one");
    EXPECT_TRUE(w->removeArgument(u"k"));
    EXPECT_FALSE(w->removeArgument(u"k"));

    auto misc = root.query<IQVComponentMiscInfo>();
    // An unknown key reads as an empty string, and a later setMiscInfo overwrites an earlier one.
    EXPECT_EQ(misc->getMiscInfo("a"), "");
    misc->setMiscInfo("a", "1");
    misc->setMiscInfo("a", "2");
    EXPECT_EQ(misc->getMiscInfo("a"), "2");
    EXPECT_FALSE(misc->appRootPath().empty());
    EXPECT_EQ(misc->appRootPath().back(), u'/');

    auto level = root.query<IQVComponentLevel>();
    // The root reports level -1, an empty name and no new instance.
    EXPECT_EQ(level->getLevel(), -1);
    EXPECT_EQ(level->getName(), "");
    EXPECT_FALSE(level->newInstance());
    EXPECT_EQ(root.query<IQVLanguageInfo>()->languageId(), u"2052");

    auto ver = root.query<IQVSdkVersion>();
    // 0x052C00 is 338944 in decimal; its bytes 0x05, 0x2C and 0x00 are the major 5, minor 44 and
    // patch 0 checked below, and the hex string is lowercase with no leading zeros.
    EXPECT_EQ(ver->componentSdkVersion(), 0x052C00u);
    EXPECT_EQ(componentSdkVersion(), 338944u);
    EXPECT_EQ(ver->componentSdkVersionString(), u"338944");
    EXPECT_EQ(componentSdkVersionStringHex(), u"0x52c00");
    EXPECT_EQ(ver->componentSdkVersionStringHex(), u"0x52c00");
    EXPECT_EQ(majorVersion(), 5u);
    EXPECT_EQ(minorVersion(), 44u);
    EXPECT_EQ(patchVersion(), 0u);
    // 5 * 100 + 44 + 0 = 544.
    EXPECT_EQ(ver->majorVersion() * 100 + ver->minorVersion() + ver->patchVersion(), 544u);
}

TEST(ComMgr, RegisterLookupAndRemove) {
    IQVComMgr* mgr = comMgr();
    ASSERT_NE(mgr, nullptr);
    comptr<IUnk> svc;
    FooBarImpl::createInstance(nullptr, &svc);
    auto* impl = static_cast<FooBarImpl*>(static_cast<IFoo*>(svc.get()));
    // The checks below are relative to before, because the count at this point already includes
    // svc's own reference.
    const int before = impl->refCount();

    EXPECT_TRUE(mgr->registerService("com.zq.servicemanager.t1", svc));
    comptr<IUnk> got = mgr->getService("com.zq.servicemanager.t1");
    EXPECT_EQ(got, svc);
    EXPECT_EQ(impl->refCount(), before + 2);  // the map's and ours
    EXPECT_EQ(mgr->getServiceW(u"com.zq.servicemanager.t1"), svc);

    comptr<IUnk> other = newRoot();
    // A duplicate name is refused, and the first service stays registered.
    EXPECT_FALSE(mgr->registerService("com.zq.servicemanager.t1", other));
    EXPECT_EQ(mgr->getService("com.zq.servicemanager.t1"), svc);
    // A null service is refused and not stored.
    EXPECT_FALSE(mgr->registerService("com.zq.null", comptr<IUnk>()));
    EXPECT_FALSE(mgr->getService("com.zq.null"));

    // Through a root's IServiceRegister, the same registry.
    auto reg = other.query<IServiceRegister>();
    EXPECT_TRUE(reg->registerService("com.zq.t2", other));
    EXPECT_EQ(mgr->getService("com.zq.t2"), other);
    EXPECT_TRUE(reg->unregisterService("com.zq.t2"));

    // got is dropped first, so after unregistering the count returns to before, which shows that
    // unregister released the map's reference.
    got = nullptr;
    EXPECT_TRUE(mgr->unregisterService("com.zq.servicemanager.t1"));
    EXPECT_EQ(impl->refCount(), before);
    EXPECT_FALSE(mgr->unregisterService("com.zq.servicemanager.t1"));
    EXPECT_FALSE(mgr->getService("com.zq.servicemanager.t1"));
}

TEST(ComMgr, OneManagerAcrossRacingThreads) {
    std::vector<IQVComMgr*> got(8);
    std::vector<std::thread> ts;
    // Eight threads call comMgr at once; all must receive the same pointer, so the first-time
    // creation must hold up under a race.
    for (int i = 0; i < 8; ++i) ts.emplace_back([&got, i] { got[i] = comMgr(); });
    for (auto& t : ts) t.join();
    for (auto* p : got) EXPECT_EQ(p, got[0]);
}

// Runs the kornel_com_loader binary from the test bin directory with APPLICATION_ROOT_PATH set to
// root and the scenario as its argument. Returns the exit status when the child exited normally,
// otherwise -1, for example when it was killed by a signal. The paths are single-quoted so that
// spaces survive the shell.
int runLoader(const std::string& scenario, const std::string& root) {
    const std::string cmd = "APPLICATION_ROOT_PATH='" + root + "' '" + orvtest::binDir() +
                            "/kornel_com_loader' " + scenario;
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(ComLoader, WithoutAStoreEverythingFails) {
    const auto empty = std::filesystem::temp_directory_path() / "nostore";
    // create_directories succeeds when the directory already exists, so reruns reuse it.
    std::filesystem::create_directories(empty);
    EXPECT_EQ(runLoader("nostore", empty.string()), 0);
}

TEST(ComLoader, AgainstTheFakeStore) {
    // The root is the fakestore directory beside the bin directory.
    EXPECT_EQ(runLoader("fake", orvtest::binDir() + "/../fakestore"), 0);
}

}  // namespace
