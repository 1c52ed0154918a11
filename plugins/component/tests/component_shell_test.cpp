// The component shell: over a component class of the test, and over each
// plug-in module loaded through the host's component manager.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QObject>
#include <QPointer>
#include <QThread>
#include <string>
#include <vector>

#include "platform/kavrin/kavrin.h"
#include "plugins/component/qvqcomobject.h"
#include "testing/qt_app.h"
#include "testing/test_paths.h"

// A component interface for the tests: IQVQComponent plus one operation of its own.
struct ITestComp : IQVQComponent {
    virtual int value() = 0;
};
ORV_DECLARE_IID(ITestComp);

namespace {

// Counts live TestEntry objects; the tests expect 0 after releasing, which shows that the Release
// bringing the count to 0 destroyed the object.
int g_live = 0;

class TestEntry : public QObject, public QVQTComponentImpl<ITestComp> {
    Q_OBJECT
public:
    TestEntry() : QVQTComponentImpl<ITestComp>(this) {
        // Registering std::string lets the queued ping connection carry its text argument.
        qvqRegisterStdStringMetaType();
        ++g_live;
    }
    ~TestEntry() override { --g_live; }
    int value() override { return 42; }

Q_SIGNALS:
    void ping(int n, const std::string& text);

public Q_SLOTS:
    // A slot with a result, so that invokeMethod's return slot argv[0] can be checked.
    int twice(int n) { return 2 * n; }
};

// Receives what the components send.
class Receiver : public QObject {
    Q_OBJECT
public:
    std::vector<std::pair<int, std::string>> pings;
    int destroyedCount = 0;
    // The thread on which the last ping arrived.
    QThread* pingThread = nullptr;

public Q_SLOTS:
    void onPing(int n, const std::string& text) {
        pings.emplace_back(n, text);
        pingThread = QThread::currentThread();
    }
    void onDestroyed() { ++destroyedCount; }
};

// A one-row table, so testCreate behaves like a plug-in's createComInstance.
const QVQComEntry kTable[] = {{"com.test.entry", &qvqCreateInstance<TestEntry>}};

HRESULT testCreate(const char* id, IUnk* outer, IUnk** out) {
    return qvqCreateComInstance(kTable, id, outer, out);
}

// A component whose owner is a separate QObject, so that the owner can die
// while the interface lives on.
class Detached final : public QVQTComponentImpl<ITestComp> {
public:
    explicit Detached(QObject* owner) : QVQTComponentImpl<ITestComp>(owner) {}
    // Counting does nothing here: Detached lives on the stack and is never deleted through
    // Release.
    void AddRef() override {}
    void Release() override {}
    bool QueryInterface(const char* const&, void**) override { return false; }
    IWeakRef* getWeakRef() override { return nullptr; }
    int value() override { return 0; }
};

struct Module {
    const char* file;
    const char* id;
    const char* iid;
};

// gtest prints a parameter through PrintTo; here it prints only the file name.
void PrintTo(const Module& m, std::ostream* os) {
    *os << m.file;
}

const Module kModules[] = {
    {"libpravis.so", "com.zq.pravis", "IPravis_UUID"},
    {"libbrenlo.so", "com.zq.brenlo", "IBrenlo_UUID"},
    {"libstavlo.so", "com.zq.stavlo", "IStavlo_UUID"},
};

// The module's createComInstance, after loading it through the manager.
kavrin::CreateComInstanceFn entryOf(const Module& m) {
    // Loading through the manager first keeps the module loaded, so the RTLD_NOLOAD lookup that
    // follows finds it.
    const std::string path = orvtest::binDir() + "/" + m.file;
    if (!kavrin::comMgr()->loadPlugin(path)) return nullptr;
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h) return nullptr;
    auto fn = reinterpret_cast<kavrin::CreateComInstanceFn>(dlsym(h, "createComInstance"));
    dlclose(h);  // the manager's reference keeps it loaded
    return fn;
}

class ComponentShell : public ::testing::TestWithParam<Module> {
protected:
    void SetUp() override { orvtest::qtApp(); }
};

// (id, outer, out) -> HRESULT and what *out holds afterwards.
void checkCreateTable(kavrin::CreateComInstanceFn create, const char* ownId, const char* otherId) {
    // Marker addresses that are only compared and passed along, never dereferenced; someOuter is
    // refused before anything could call it.
    IUnk* const sentinel = reinterpret_cast<IUnk*>(0x1);
    IUnk* const someOuter = reinterpret_cast<IUnk*>(0x10);  // never called
    struct Row {
        const char* id;
        IUnk* outer;
        bool passOut;
        HRESULT hr;
        bool outMade;  // else *out is left as it was (sentinel) or null
        bool outNull;
    } rows[] = {
        {ownId, nullptr, true, S_OK, true, false},
        {otherId, nullptr, true, E_FAIL, false, false},
        {nullptr, nullptr, true, E_FAIL, false, false},
        {"", nullptr, true, E_FAIL, false, false},
        {ownId, someOuter, false, CLASS_E_NOAGGREGATION, false, false},
        {ownId, someOuter, true, CLASS_E_NOAGGREGATION, false, false},
        {ownId, nullptr, false, E_POINTER, false, false},
    };
    // Rows with an outer give CLASS_E_NOAGGREGATION whether or not out is passed, so the outer is
    // checked before out. A null or empty id, or another module's id, gives E_FAIL.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id ? r.id : "(null)");
        IUnk* out = sentinel;
        EXPECT_EQ(create(r.id, r.outer, r.passOut ? &out : nullptr), r.hr);
        if (r.outMade) {
            ASSERT_NE(out, sentinel);
            ASSERT_NE(out, nullptr);
            out->Release();
        } else {
            // Each failing row must leave the sentinel untouched.
            EXPECT_EQ(out, sentinel);
        }
    }
}

// The three identifiers give one pointer; another gives null and false.
void checkQuery(IUnk* unk, const char* iid) {
    void* own = nullptr;
    void* comp = nullptr;
    void* base = nullptr;
    ASSERT_TRUE(unk->QueryInterface(iid, &own));
    // These identifiers are built at run time, so the queries match only if identifiers compare by
    // text and not just by address.
    ASSERT_TRUE(unk->QueryInterface(std::string("IQVQComponent_UUID").c_str(), &comp));
    ASSERT_TRUE(unk->QueryInterface(std::string("IUnk_UUID").c_str(), &base));
    EXPECT_EQ(own, comp);
    EXPECT_EQ(own, base);
    EXPECT_EQ(own, static_cast<void*>(unk));
    void* none = reinterpret_cast<void*>(0x1);
    EXPECT_FALSE(unk->QueryInterface("IStavlo_UUID_not", &none));
    // A refused query still writes null over the 0x1 marker.
    EXPECT_EQ(none, nullptr);
    EXPECT_FALSE(unk->QueryInterface(iid, nullptr));
    // One Release for each of the three successful queries, which leaves the count where it was (1
    // in CreateTableAndQuery).
    for (int k = 0; k < 3; ++k) unk->Release();
}

TEST(ComponentShellTemplates, CreateTableAndQuery) {
    orvtest::qtApp();
    checkCreateTable(&testCreate, "com.test.entry", "com.zq.pravis");
    // The object from the S_OK row was released inside checkCreateTable, so no object survives.
    EXPECT_EQ(g_live, 0);
    IUnk* unk = nullptr;
    ASSERT_EQ(testCreate("com.test.entry", nullptr, &unk), S_OK);
    // The returned IUnk is the QVQTComponentImpl<ITestComp> part, so it converts to ITestComp* and
    // from there down to the full object.
    auto* object = static_cast<QVQComObject<TestEntry>*>(static_cast<ITestComp*>(unk));
    EXPECT_EQ(object->refCount(), 1);
    checkQuery(unk, "ITestComp_UUID");
    EXPECT_EQ(object->refCount(), 1);
    EXPECT_EQ(static_cast<ITestComp*>(unk)->value(), 42);
    EXPECT_EQ(unk->getWeakRef(), nullptr);
    unk->Release();  // the caller's one reference
    EXPECT_EQ(g_live, 0);
}

TEST(ComponentShellTemplates, ConnectAndInvokeOnTheOwner) {
    orvtest::qtApp();
    IUnk* unk = nullptr;
    ASSERT_EQ(testCreate("com.test.entry", nullptr, &unk), S_OK);
    auto* comp = static_cast<ITestComp*>(unk);
    Receiver rx;
    ASSERT_TRUE(comp->connect("2ping(int,std::string)", &rx, "1onPing(int,std::string)",
                              Qt::QueuedConnection));
    // Qt refuses an unknown signal, and connect reports that as false.
    EXPECT_FALSE(comp->connect("2none()", &rx, "1onPing(int,std::string)", 0));

    // Invoking the signal through the argument array emits it.
    int n = 7;
    // The embedded NUL checks that the text travels as a whole std::string, not as a C string.
    std::string text("a\0b", 3);
    void* args[] = {nullptr, &n, &text};
    // Invoking the signal's index with args emits ping. Delivery is queued, so events are pumped
    // until the slot has run.
    ASSERT_TRUE(comp->invokeMethod("ping(int,std::string)", args, nullptr));
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return rx.pings.size() == 1; }));
    EXPECT_EQ(rx.pings[0].first, 7);
    EXPECT_EQ(rx.pings[0].second, std::string("a\0b", 3));
    // Queued delivery still lands on this thread, which is the receiver's own.
    EXPECT_EQ(rx.pingThread, QThread::currentThread());

    int result = 0;
    void* twiceArgs[] = {&result, &n};
    ASSERT_TRUE(comp->invokeMethod("twice(int)", twiceArgs, nullptr));
    // twice writes 2 * 7 = 14 through argv[0].
    EXPECT_EQ(result, 14);
    EXPECT_FALSE(comp->invokeMethod("twice(int)", nullptr, nullptr));  // needs its arguments
    EXPECT_FALSE(comp->invokeMethod("thrice(int)", twiceArgs, nullptr));
    EXPECT_FALSE(comp->invokeMethod(nullptr, twiceArgs, nullptr));

    EXPECT_TRUE(comp->disconnect("2ping(int,std::string)", &rx, "1onPing(int,std::string)"));
    // The first disconnect removed the connection, so a second one finds nothing.
    EXPECT_FALSE(comp->disconnect("2ping(int,std::string)", &rx, "1onPing(int,std::string)"));
    unk->Release();
    EXPECT_EQ(g_live, 0);
}

TEST(ComponentShellTemplates, OwnerGoneAnswersFalse) {
    orvtest::qtApp();
    auto* owner = new QObject;
    Detached d(owner);
    Receiver rx;
    // Type 0 is Qt::AutoConnection. Owner and receiver share this thread, so destroyed reaches rx
    // during the delete.
    EXPECT_TRUE(d.connect("2destroyed()", &rx, "1onDestroyed()", 0));
    delete owner;
    EXPECT_EQ(rx.destroyedCount, 1);
    EXPECT_FALSE(d.connect("2destroyed()", &rx, "1onDestroyed()", 0));
    EXPECT_FALSE(d.disconnect("2destroyed()", &rx, "1onDestroyed()"));
    // Once the owner is dead, every operation answers false whatever its arguments.
    EXPECT_FALSE(d.invokeMethod("deleteLater()", nullptr, nullptr));
}

TEST_P(ComponentShell, CreateQueryReleaseAndInvoke) {
    const Module& m = GetParam();
    kavrin::CreateComInstanceFn create = entryOf(m);
    ASSERT_NE(create, nullptr) << dlerror();
    // Another module's identifier, so the E_FAIL row asks for a real identifier that this module
    // does not make.
    const char* other = std::string(m.id) == "com.zq.pravis" ? "com.zq.brenlo" : "com.zq.pravis";
    checkCreateTable(create, m.id, other);

    // Through the manager: one counted reference; its Release destroys.
    Receiver rx;
    {
        comptr<IUnk> found = kavrin::comMgr()->find(m.id, m.iid);
        ASSERT_TRUE(found);
        auto* comp = static_cast<IQVQComponent*>(found.get());
        ASSERT_TRUE(comp->connect("2destroyed()", &rx, "1onDestroyed()", Qt::DirectConnection));
        // checkQuery drops its own three references, leaving only found's reference.
        checkQuery(found.get(), m.iid);
        EXPECT_EQ(rx.destroyedCount, 0);
    }
    // Leaving the scope released found's reference, and the direct destroyed connection counted
    // the destruction right away.
    EXPECT_EQ(rx.destroyedCount, 1);

    // deleteLater() through invokeMethod destroys it on the next event turn.
    IUnk* unk = nullptr;
    ASSERT_EQ(create(m.id, nullptr, &unk), S_OK);
    auto* comp = static_cast<IQVQComponent*>(unk);
    ASSERT_TRUE(comp->connect("2destroyed()", &rx, "1onDestroyed()", Qt::DirectConnection));
    EXPECT_FALSE(comp->invokeMethod("noSuchMethod()", nullptr, nullptr));
    // Without parentheses the text is not a normalised signature, so no method index is found.
    EXPECT_FALSE(comp->invokeMethod("deleteLater", nullptr, nullptr));
    ASSERT_TRUE(comp->invokeMethod("deleteLater()", nullptr, nullptr));
    // deleteLater only posts a deferred delete, so nothing has been destroyed yet.
    EXPECT_EQ(rx.destroyedCount, 1);
    // Delivering the posted DeferredDelete events runs the deletion now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(rx.destroyedCount, 2);
}

INSTANTIATE_TEST_SUITE_P(Modules, ComponentShell, ::testing::ValuesIn(kModules),
                         [](const auto& info) {
                             std::string n = info.param.file;
                             // Builds test names from the file name: "libpravis.so" loses "lib"
                             // and everything from the first dot, giving "pravis".
                             return n.substr(3, n.find('.') - 3);
                         });

}  // namespace

#include "component_shell_test.moc"
