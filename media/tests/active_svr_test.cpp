// The quality front feeding a live broker, and a cycle's post received by a
// loopback server, checked with Python's json.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>

#include "base/tests/web_test_server.h"
#include "media/report/active_svr.h"
#include "media/tests/media_test_util.h"
#include "platform/win/settings.h"
#include "testing/gate.h"

namespace {

using namespace ZelMediaQos;
using ZMActSvr::ActiveSvrBroker;

// Runs f on the broker's report thread and waits for it: everything posted
// before has run by then.
template <typename F>
void onReportThread(const std::shared_ptr<ActiveSvrBroker>& b, F f) {
    auto done = std::make_shared<std::promise<void>>();
    auto ready = done->get_future();
    b->report()->onPost([f, done] {
        f();
        done->set_value();
    });
    ASSERT_EQ(ready.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

class QualityFront : public ::testing::Test {
protected:
    void SetUp() override {
        front = SingleTon<ActiveSvr>::instance();
        ActiveSvrBroker::Hooks h;
        h.wanIp = [] { return 0u; };
        h.post = [](const std::string&, const std::string&, const std::string&,
                    const ZelWebApi::HTTP_Header&, std::function<void(ZelWebApi::RES)>) {};
        front->setBrokerHooks(h);
    }
    void TearDown() override {
        front->stop();
        front->unInit();
        front->setBrokerHooks({});
    }
    std::shared_ptr<ActiveSvr> front;
};

TEST_F(QualityFront, LifeCycleAndWhatReachesTheBroker) {
    // unInit first: nothing was built, and events stay dropped.
    EXPECT_FALSE(front->unInit());
    front->start(5, 9, 1, 0);  // before a broker: only the session fields
    EXPECT_EQ(front->uid(), 5u);
    EXPECT_EQ(front->engineKind(), kEngineAgora);
    EXPECT_EQ(front->broker(), nullptr);
    front->stop();  // nothing to stop

    ASSERT_TRUE(front->initilaize(true));
    auto b = front->broker();
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->isTest());
    EXPECT_FALSE(b->isStarted());
    ASSERT_TRUE(front->initilaize(false));  // keeps its broker
    EXPECT_EQ(front->broker(), b);

    front->start(5, 9, 1, 0);
    EXPECT_TRUE(b->isStarted());
    front->onRemoteVideoFrame(5, 900);  // local uid: dropped
    front->onRemoteVideoFrame(6, 1000);
    front->onSdkSwitch(0);
    front->onRemoteVideoFrame(6, 1040);
    front->onSdkSwitch(7);
    front->onRemoteVideoFrame(6, 1080);
    front->onRemoteVideoDraw(5, 1000, 1100);  // local uid: dropped
    front->onRemoteVideoDraw(6, 1040, 1111);
    front->onPing(300);
    front->onPong(300, 340, 7000);
    front->onNetworkQuality(1, 2, 3);
    front->onStreamMgrStatus(1);
    onReportThread(b, [&] {
        const auto& f = b->frames();
        ASSERT_EQ(f.size(), 3u);
        EXPECT_EQ(f.count(900), 0u);
        EXPECT_EQ(f.at(1000).push->engineKind, kEngineAgora);
        EXPECT_EQ(f.at(1000).push->uid, 6u);
        EXPECT_EQ(f.at(1040).push->engineKind, kEngineZQ);
        EXPECT_EQ(f.at(1080).push->engineKind, kEngineOther);
        EXPECT_EQ(f.at(1040).drawDelay, 71u);
        EXPECT_EQ(f.at(1000).drawDelay, 0u);
        ASSERT_EQ(b->pings().size(), 1u);
        EXPECT_EQ(b->pings().at(300)->delay, 40);
        EXPECT_EQ(b->pings().at(300)->engineKind, kEngineOther);
        EXPECT_EQ(b->net().txQuality, std::vector<int>{2});
        EXPECT_EQ(b->timeSync().serverTime, 7020u);
    });
    EXPECT_EQ(b->channelState(), 4);

    // A second start while started only refreshes the session fields.
    front->start(8, 10, 0, 2);
    EXPECT_EQ(front->uid(), 8u);
    EXPECT_EQ(b->channelState(), 4);
    front->stop();
    EXPECT_FALSE(b->isStarted());
    front->onRemoteVideoFrame(6, 2000);
    onReportThread(b, [&] { EXPECT_EQ(b->frames().count(2000), 0u); });
    front->start(8, 10, 0, 2);  // the next session starts it again
    EXPECT_TRUE(b->isStarted());

    EXPECT_TRUE(front->unInit());
    EXPECT_EQ(front->broker(), nullptr);
    EXPECT_FALSE(b->isStarted());
    EXPECT_FALSE(b->isTest());
    mediatest::LogCapture log;
    front->onRemoteVideoFrame(6, 3000);  // QoS does not run
    front->notify(std::make_shared<EvtCallStreamMgrPing>());
    EXPECT_EQ(log.count("[ActiveSvr]", " notify evt 4 fail ActiveSvrBroker not created"), 1);

    ASSERT_TRUE(front->initilaize(false));  // a new broker, not started
    EXPECT_NE(front->broker(), b);
    EXPECT_FALSE(front->broker()->isStarted());
}

class QualityPost : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::string(std::getenv("TMPDIR")) + "/qosroot";
        std::filesystem::create_directories(root);
        setenv("APPLICATION_ROOT_PATH", root.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("APPLICATION_ROOT_PATH");
        win::reloadSettings();
    }
    void hosts(const std::string& production, const std::string& test) {
        std::ofstream(root + "/settings.ini") << "[mediora]\nQualityReportHost=" << production
                                              << "\nQualityReportTestHost=" << test << "\n";
        win::reloadSettings();
    }
    std::string root;
};

// Python's own reading of the body: compact, keys ascending, and the values.
std::string pythonCheck(const std::string& body) {
    const std::string file = std::string(std::getenv("TMPDIR")) + "/qos_body.json";
    std::ofstream(file, std::ios::binary) << body;
    const std::string script =
        "import json,sys\n"
        "t=open(sys.argv[1],encoding='utf-8').read()\n"
        "d=json.loads(t)\n"
        "c=d['content']\n"
        "ok=json.dumps(d,separators=(',',':'),sort_keys=True,ensure_ascii=False)==t\n"
        "k=list(c[0].keys())\n"
        "print(ok, len(c), k[0], k[1], k[-1], c[0]['user_defined_key1'], c[1]['user_defined_key1'],"
        " c[0]['business_info']['fps'], c[0]['business_info']['frozenframes'],"
        " c[0]['business_info']['drawfps'], c[1]['business_info']['src'], c[0]['ip_addr'],"
        " c[0]['service_name'], c[0]['operator_uid'], c[0]['sid'])\n";
    const std::string py = std::string(std::getenv("TMPDIR")) + "/qos_check.py";
    std::ofstream(py) << script;
    FILE* p = popen(("python3 " + py + " " + file).c_str(), "r");
    if (!p) return "no python";
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

TEST_F(QualityPost, TheCyclePostsOneBodyThatPythonReadsBack) {
    webtest::ScriptedServer server(
        {webtest::answerAll("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")});
    hosts("http://" + server.hostPort(), "http://127.0.0.1:1");
    ActiveSvrBroker::Hooks h;
    h.wanIp = [] { return 0x0A000002u; };
    auto b = ActiveSvrBroker::create(h);
    b->Start(4242, 77, 1, 1);
    auto frame = [&](std::uint64_t id) {
        auto e = std::make_shared<EvtCallRemoteVideoCallback>();
        e->uid = 6;
        e->engineKind = kEngineAgora;
        e->frameId = id;
        b->OnNotify(e);
    };
    // 30 frames and no draw notices: only "fps" says anything.
    for (std::uint64_t id = 1000; id < 1000 + 40 * 30; id += 40) frame(id);
    auto ping = std::make_shared<EvtCallStreamMgrPing>();
    ping->pingTime = 123;
    ping->engineKind = kEngineAgora;
    b->OnNotify(ping);

    mediatest::LogCapture log;
    onReportThread(b, [b] { b->OnTimer(); });
    ASSERT_TRUE(server.waitForRequests(1));
    const std::string request = server.requests()[0];
    EXPECT_EQ(request.rfind("POST /report HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("Content-type: application/json;utf-8\r\n"), std::string::npos);
    const auto split = request.find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos);
    const std::string body = request.substr(split + 4);
    EXPECT_EQ(pythonCheck(body),
              "True 2 app_version business_info user_defined_key2 201 202 6 0 0 Agora 10.0.0.2 "
              "teacherClient 4242 77\n");
    EXPECT_EQ(log.countContaining("AsyncRequest res ok err  "), 1);
    b->OnDestroy();
}

// The owner stops and drops the broker while a post hangs past the stop's
// wait: the post finishes on a live broker, which then goes with its task.
TEST(QualityBrokerLife, APostOutlivingTheStopFinishesOnALiveBroker) {
    orvtest::Gate gate;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    ActiveSvrBroker::Hooks h;
    h.wanIp = [] { return 0u; };
    h.post = [&gate, finished](const std::string&, const std::string&, const std::string& body,
                               const ZelWebApi::HTTP_Header&,
                               std::function<void(ZelWebApi::RES)> done) {
        gate.wait();
        done(ZelWebApi::RES{false, "", "", "slow host"});
        *finished = !body.empty();
    };
    mediatest::LogCapture log;
    auto b = ActiveSvrBroker::create(h);
    b->report()->setStopWaitMs(20);
    b->PushLessonQuality(ZMActSvr::NetStats{});
    b->report()->onPost([held = b] { held->OnPost(); });  // as the cycle's tick holds it
    ASSERT_TRUE(gate.waitEntered());
    std::weak_ptr<ActiveSvrBroker> weak = b;
    b->OnDestroy();
    EXPECT_TRUE(b->report()->leftRunning());
    b->report()->onPost([] { ADD_FAILURE() << "no task runs after the stop"; });
    b.reset();
    EXPECT_FALSE(weak.expired());  // the running task holds it
    gate.open();
    // Then it goes on the report thread, with the task; its last line is
    // waited for, so no statement of that thread outlives the test.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (log.count("[ActiveSvr]", "qos SvcReport::~SvcReport() ") == 0 &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    EXPECT_TRUE(finished->load());
    EXPECT_TRUE(weak.expired());
}

}  // namespace
