// The protocol service component over the fake login library: slots forward
// to ZelProto_*, the library's callbacks arrive as queued signals.
#include <gtest/gtest.h>

#include <QObject>
#include <QThread>
#include <string>
#include <vector>

#include "platform/kavrin/kavrin.h"
#include "platform/win/debugout.h"
#include "platform/win/folders.h"
#include "plugins/protoservice/ipravis.h"
#include "testing/fake_zelproto.h"
#include "testing/qt_app.h"
#include "testing/test_paths.h"

namespace {

using fake_zelproto::Call;
using fake_zelproto::FakeLogin;

// Every signal of the component, as "name(args)" with the thread it came on.
class Receiver : public QObject {
    Q_OBJECT
public:
    // One "name(args)" entry per signal received, in arrival order.
    std::vector<std::string> events;
    // The thread each entry was recorded on, kept parallel to events.
    std::vector<QThread*> threads;
    // The full payload of the last data signal; events keeps only its size, since payloads may
    // hold zero bytes.
    std::string lastData;

    // Connects every signal of c to this receiver.
    bool attach(IQVQComponent* c) {
        // Old-style signatures: the leading "2" marks a signal and "1" a slot, as Qt's SIGNAL and
        // SLOT macros write them. std::string appears without const and & because Qt normalises
        // signatures.
        const char* pairs[][2] = {
            {"2sig_KXBLogined(quint32,std::string,std::string,bool)",
             "1onLogined(quint32,std::string,std::string,bool)"},
            {"2sig_KXBLoginEventCallback(quint32,qint32)", "1onLoginEvent(quint32,qint32)"},
            {"2sig_KXBRefreshSMSEventCallback(qint32)", "1onRefreshSms(qint32)"},
            {"2sig_KXBUpdateCreditEventCallback(quint32,std::string)",
             "1onUpdateCredit(quint32,std::string)"},
            {"2sig_KXBQueryEventCallback(std::string,std::string,std::string)",
             "1onQuery(std::string,std::string,std::string)"},
            {"2sig_ServiceDataCallback(quint32,std::string)", "1onData(quint32,std::string)"},
            {"2sig_ServiceStatusCallback(quint32,qint32)", "1onStatus(quint32,qint32)"},
            {"2sig_ServiceReadyCallback()", "1onReady()"},
        };
        // AutoConnection is direct here, because the component emits on this receiver's own thread
        // when its queued signals are processed; one failed connection fails the whole attach.
        for (auto& p : pairs)
            if (!c->connect(p[0], this, p[1], Qt::AutoConnection)) return false;
        return true;
    }

public Q_SLOTS:
    void onLogined(quint32 uid, const std::string& credit, const std::string& token, bool re) {
        add("Logined(" + std::to_string(uid) + "," + credit + "," + token + "," +
            (re ? "true" : "false") + ")");
    }
    void onLoginEvent(quint32 a, qint32 b) {
        add("LoginEvent(" + std::to_string(a) + "," + std::to_string(b) + ")");
    }
    void onRefreshSms(qint32 a) { add("RefreshSms(" + std::to_string(a) + ")"); }
    void onUpdateCredit(quint32 a, const std::string& t) {
        add("UpdateCredit(" + std::to_string(a) + "," + t + ")");
    }
    void onQuery(const std::string& a, const std::string& t, const std::string& c) {
        add("Query(" + a + "," + t + "," + c + ")");
    }
    void onData(quint32 svc, const std::string& d) {
        lastData = d;
        add("Data(" + std::to_string(svc) + "," + std::to_string(d.size()) + ")");
    }
    void onStatus(quint32 a, qint32 s) {
        add("Status(" + std::to_string(a) + "," + std::to_string(s) + ")");
    }
    void onReady() { add("Ready()"); }

private:
    void add(std::string e) {
        events.push_back(std::move(e));
        // Recording QThread::currentThread() lets a test check where each slot ran.
        threads.push_back(QThread::currentThread());
    }
};

class PravisTest : public ::testing::Test {
protected:
    void SetUp() override {
        orvtest::qtApp();
        // The fake is shared across tests, so its recorded calls and results are cleared for each
        // one.
        FakeLogin::get().reset();
        FakeLogin::get().setOn(true);
        // Loads the plug-in from the build's bin folder, then looks up a component object by id.
        ASSERT_TRUE(kavrin::comMgr()->loadPlugin(orvtest::binDir() + "/libpravis.so"));
        pravis_ = kavrin::comMgr()->find<IPravis>("com.zq.pravis");
        ASSERT_TRUE(pravis_);
    }
    void TearDown() override {
        // The component is released first; then pending deliveries and posted events are drained
        // so none is left over when the next test starts.
        pravis_.reset();
        FakeLogin::get().waitDelivered();
        QCoreApplication::sendPostedEvents();
        FakeLogin::get().setOn(false);
    }
    // Init with a log path; the library's answer as set before.
    int init(const char* logPath = "/tmp/logs/") {
        // The fixed arguments reappear in the recorded call as "app,key,3,4,2052," followed by the
        // folder.
        return pravis_->Init("app", logPath, "key", 3, 4, "2052");
    }
    // Runs the fake's deliveries and then the queued signals.
    static void deliver() {
        // Waits until the fake has made its callbacks, then runs the queued signals on this
        // thread.
        ASSERT_TRUE(FakeLogin::get().waitDelivered());
        QCoreApplication::sendPostedEvents();
    }
    static std::vector<std::string> setterCalls() {
        std::vector<std::string> out;
        for (const Call& c : FakeLogin::get().calls())
            if (c.fn.rfind("ZelProto_Set", 0) == 0) out.push_back(c.fn);
        return out;
    }

    comptr<IPravis> pravis_;
};

TEST_F(PravisTest, InitChoosesTheLogFolderAndRegistersTheCallbacksInOrder) {
    struct Row {
        const char* logPath;
        std::string folder;
        std::string label;
    } rows[] = {
        {"", win::appDataFolder() + "studara/log/", "log path create:"},
        {nullptr, win::appDataFolder() + "studara/log/", "log path create:"},
        {"/var/tmp/x y/", "/var/tmp/x y/", "log path just pass: "},
    };
    // Empty and null log paths both fall back to the application-data folder; a path with a space
    // is passed unchanged.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.folder);
        // Resetting on each row leaves only the last row's calls for the setter check after the
        // loop, so each of the seven setters is expected exactly once.
        FakeLogin::get().reset();
        win::DebugOutputCapture debug;
        ASSERT_EQ(init(r.logPath), 0);
        const std::vector<Call> calls = FakeLogin::get().calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0], (Call{"ZelProto_InitWithLogPath", "app,key,3,4,2052," + r.folder}));
        const std::vector<std::string> texts = debug.texts();
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0], r.label + r.folder + "\n");
        // Each row expects the folder to be missing; the final case creates it to reach the other
        // branch.
        EXPECT_EQ(texts[1], r.folder + " pravis logdir not exits \n");
    }
    EXPECT_EQ(setterCalls(), (std::vector<std::string>{
                                 "ZelProto_SetKXBLoginedCallback2",
                                 "ZelProto_SetKXBLoginEventCallback",
                                 "ZelProto_SetKXBRefreshSMSEventCallback",
                                 "ZelProto_SetKXBUpdateCreditEventCallback",
                                 "ZelProto_SetKXBQueryEventCallback",
                                 "ZelProto_SetDataCallback",
                                 "ZelProto_SetStatusCallback",
                             }));

    // Creating the folder switches the existence check to the "already exits" text.
    ASSERT_TRUE(win::createDirectories(win::appDataFolder() + "studara/log/"));
    win::DebugOutputCapture debug;
    ASSERT_EQ(init(""), 0);
    EXPECT_EQ(debug.texts().at(1),
              win::appDataFolder() + "studara/log/ pravis logdir already exits\n");
}

TEST_F(PravisTest, FailedInitRegistersAndConnectsNothingAndALaterOneMay) {
    Receiver rx;
    // The receiver is attached before Init; its connections to the component do not depend on
    // Init.
    ASSERT_TRUE(rx.attach(pravis_.get()));
    FakeLogin::get().setResult("ZelProto_InitWithLogPath", 3);
    // The library's code 3 comes back unchanged, and no setter is called.
    EXPECT_EQ(init(), 3);
    EXPECT_TRUE(setterCalls().empty());
    FakeLogin::get().fireLoginEvent(1, 2);
    FakeLogin::get().reportStatus(0);
    deliver();
    // With no callbacks registered and no core connections, both fired events are lost.
    EXPECT_TRUE(rx.events.empty());

    FakeLogin::get().setResult("ZelProto_InitWithLogPath", 0);
    EXPECT_EQ(init(), 0);
    FakeLogin::get().fireLoginEvent(1, 2);
    deliver();
    // Only the event fired after the successful Init arrives, and it arrives once.
    EXPECT_EQ(rx.events, std::vector<std::string>{"LoginEvent(1,2)"});
}

TEST_F(PravisTest, SlotsForwardTheirArgumentsAndResults) {
    // 0xFFFFFFFFFF appears as 1099511627775 in the recorded call, which shows the second group
    // field passes unchanged beyond 32 bits.
    const ZelProtoGroup groups[] = {{1, 2}, {3, 0xFFFFFFFFFFull}};
    // The array holds five bytes including its terminator; sizeof data - 1 sends four, including
    // the embedded zero.
    const char data[] = "ab\0c";
    // Login calls answer what setResult gave; service calls the transport's
    // results (open 0, join -2, leave -3, close -5, send -1).
    FakeLogin::get().setResults(-2, -3, -5, -1);
    // The first login row shows the UTF-16 account recorded as the UTF-8 bytes stu\xc3\xa9, and a
    // null SMS code recorded as (null).
    struct Row {
        const char* fn;
        // long long holds both unsigned 32-bit results and negative codes, so one column compares
        // every result.
        long long result;
        std::function<long long(IPravis*)> call;
        std::string args;
    } rows[] = {
        {"ZelProto_Release", 0, [](IPravis* p) { return p->ReleaseSdk(); }, ""},
        {"ZelProto_LoginWithPwdEncrypt", 5,
         [](IPravis* p) { return p->LoginWithPwdEncrypt(u"stu\u00e9", "enc"); }, "stu\xc3\xa9,enc"},
        {"ZelProto_LoginWithCredit", 6, [](IPravis* p) { return p->LoginWithCredit(77, "cr"); },
         "77,cr"},
        {"ZelProto_LoginWithSmsEncrypt", 1,
         [](IPravis* p) { return p->LoginWithSmsEncrypt(u"13800", nullptr); }, "13800,(null)"},
        {"ZelProto_Logout", 2, [](IPravis* p) { return p->Logout(); }, ""},
        {"ZelProto_RefreshSmsCode", 0, [](IPravis* p) { return p->RefreshSmsCode(u"13800"); },
         "13800"},
        {"ZelProto_GetKXBToken", 4, [](IPravis* p) { return p->GetKXBToken("5060", "win9"); },
         "5060,win9"},
        {"ZelProto_GetUid", 123456, [](IPravis* p) { return p->GetUid(); }, ""},
        {"ZelProto_GetWanIp", 0x7F000001, [](IPravis* p) { return p->GetWanIp(); }, ""},
        {"ZelProto_OpenService", 0, [](IPravis* p) { return p->OpenService(12); }, "12"},
        {"ZelProto_CloseService", -5, [](IPravis* p) { return p->CloseService(13); }, "13"},
        {"ZelProto_Send", -1,
         [&](IPravis* p) { return p->Send(14, 15, 16, data, static_cast<int>(sizeof data - 1)); },
         "14,15,16,4"},
        {"ZelProto_JoinGroup", -2, [&](IPravis* p) { return p->JoinGroup(17, groups, 2); },
         "17,2,1:2,3:1099511627775"},
        {"ZelProto_LeaveGroup", -3, [&](IPravis* p) { return p->LeaveGroup(18, groups, 1); },
         "18,1,1:2"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.fn);
        FakeLogin::get().setResult(r.fn, static_cast<int>(r.result));
        // Each operation must add exactly one recorded call with the expected arguments and return
        // the result that was set.
        const std::size_t before = FakeLogin::get().calls().size();
        EXPECT_EQ(r.call(pravis_.get()), r.result);
        const std::vector<Call> calls = FakeLogin::get().calls();
        ASSERT_EQ(calls.size(), before + 1);
        EXPECT_EQ(calls.back(), (Call{r.fn, r.args}));
    }
    ASSERT_EQ(FakeLogin::get().sent().size(), 1u);
    // Only Send reaches the transport, carrying all four bytes.
    EXPECT_EQ(FakeLogin::get().sent()[0].text, std::string("ab\0c", 4));

    const char* hash = pravis_->GetHashPassword("pw");
    EXPECT_STREQ(hash, "hash:pw");
    // Equal pointers across the two calls show that the library's static buffer is returned
    // directly.
    EXPECT_EQ(hash, pravis_->GetHashPassword("pw"));  // the library's own buffer
}

TEST_F(PravisTest, CheckSceneKnowsThreeScenes) {
    // Case and a trailing space matter; the empty and null scenes give -1 too.
    const std::pair<const char*, int> rows[] = {
        {"networkResume", 0}, {"normal", 0}, {"flash", 0},  {"Normal", -1},
        {"flash ", -1},       {"", -1},      {nullptr, -1},
    };
    // The reserved arguments 1, 2 and nullptr do not change the result.
    for (const auto& [scene, rc] : rows) EXPECT_EQ(pravis_->CheckScene(scene, 1, 2, nullptr), rc);
}

TEST_F(PravisTest, CallbacksArriveQueuedOnTheComponentsThread) {
    ASSERT_EQ(init(), 0);
    Receiver rx;
    ASSERT_TRUE(rx.attach(pravis_.get()));
    FakeLogin& f = FakeLogin::get();
    // The credit carries an embedded zero to check that lengths, not terminators, bound it.
    f.fireLogined(7, std::string("cr\0e", 4), "tok", false);
    f.fireLoginEvent(8, -9);
    f.fireRefreshSms(-1);
    f.fireUpdateCredit(10, "newcredit");
    f.fireQuery("5060", "qtok", "win9");
    f.push(11, std::string("d\0\0a", 4));
    f.reportStatus(1);
    f.fireLogined(12, "c2", "t2", true);
    ASSERT_TRUE(f.waitDelivered());
    // Every callback has already run on the fake's threads, but the queued signals wait for posted
    // events.
    EXPECT_TRUE(rx.events.empty());  // nothing runs before the event loop does
    QCoreApplication::sendPostedEvents();
    // The first literal is built with length 25 so its embedded zero stays. Ready follows only the
    // first Logined, not the relogin, and Status's first argument is 0 although 1 was reported as
    // the status.
    EXPECT_EQ(rx.events, (std::vector<std::string>{
                             std::string("Logined(7,cr\0e,tok,false)", 25),
                             "Ready()",
                             "LoginEvent(8,-9)",
                             "RefreshSms(-1)",
                             "UpdateCredit(10,newcredit)",
                             "Query(5060,qtok,win9)",
                             "Data(11,4)",
                             "Status(0,1)",
                             "Logined(12,c2,t2,true)",
                         }));
    EXPECT_EQ(rx.lastData, std::string("d\0\0a", 4));
    // Every slot ran on the test thread, where the component was made.
    for (QThread* t : rx.threads) EXPECT_EQ(t, QThread::currentThread());
}

TEST_F(PravisTest, TokenAndCreditFollowTheLastLoginAndQuery) {
    ASSERT_EQ(init(), 0);
    FakeLogin::get().fireLogined(7, "credit1", std::string("tok\0en", 6), false);
    deliver();
    // Credit and token come from the login, and the token keeps its zero byte.
    EXPECT_EQ(pravis_->GetCredit(), "credit1");
    EXPECT_EQ(pravis_->GetToken(), std::string("tok\0en", 6));
    FakeLogin::get().fireQuery("5060", "querytoken", "ctx");
    deliver();
    EXPECT_EQ(pravis_->GetToken(), "querytoken");
    // The query replaced the token and left the credit as it was.
    EXPECT_EQ(pravis_->GetCredit(), "credit1");

    // Another component object sees the same core.
    comptr<IPravis> other = kavrin::comMgr()->find<IPravis>("com.zq.pravis");
    ASSERT_TRUE(other);
    // A second lookup gives a distinct component object, yet it reads the same core's token.
    EXPECT_NE(other.get(), pravis_.get());
    EXPECT_EQ(other->GetToken(), "querytoken");
}

TEST_F(PravisTest, TwoInitsDeliverEveryEventTwice) {
    // Each successful Init adds another set of queued connections.
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(init(), 0);
    Receiver rx;
    ASSERT_TRUE(rx.attach(pravis_.get()));
    FakeLogin::get().fireRefreshSms(3);
    deliver();
    // One fired event gives two deliveries, one for each connection.
    EXPECT_EQ(rx.events, (std::vector<std::string>{"RefreshSms(3)", "RefreshSms(3)"}));
}

}  // namespace

#include "pravis_test.moc"
