// The service core: its flags and link events, the thread it runs on, what
// shutdown and destruction stop, and the uplink record of its service send.
#include "service/core/svc_core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "protocol/common/proto_helper.h"
#include "protocol/sox/sox.h"
#include "service/core/timer_handler.h"
#include "service/core/ul_service_msg.h"
#include "service/discovery/svc_ap_lbs.h"
#include "service/login/svc_ap_login.h"
#include "service/reliable/svc_reliable_bro.h"
#include "service/reliable/svc_reliable_unicast.h"
#include "service/report/svc_report.h"
#include "service/tests/wire_test_util.h"
#include "service/user/svc_my_info.h"
#include "testing/virtual_time.h"

namespace {

using protocol::service::PULServiceMsgHash2;
using wiretest::fromHex;
using wiretest::toHex;

// Each test gets a fresh clock and core. Members are destroyed in reverse order, so the core goes
// before the clock its timers use.
struct CoreFixture : ::testing::Test {
    orvtest::VirtualTime vt;  // first: the core's runner sets its timers on it
    std::unique_ptr<SvcCore> core = std::make_unique<SvcCore>(nullptr);
};

// Counts its runs and its deletion; checks the thread it runs on.
struct Probe : IProtoTask {
    // The counters live in the test, so they can still be read after the runner deletes the probe.
    const SvcCore* core;
    std::atomic<int>* runs;
    std::atomic<int>* deleted;
    // Holds what isCoreThread returned on the latest run.
    std::atomic<bool>* onCoreThread;
    Probe(const SvcCore* c, std::atomic<int>* r, std::atomic<int>* d, std::atomic<bool>* t)
        : core(c), runs(r), deleted(d), onCoreThread(t) {}
    ~Probe() override { ++*deleted; }
    void run() override {
        ++*runs;
        *onCoreThread = core->isCoreThread();
    }
    // Repeat requests are ignored and isRepeat is false, so a runner treats the probe as one-shot.
    void setRepeat(bool) override {}
    bool isRepeat() override { return false; }
};

// Timer callback target whose tick count shows whether a timer fired.
struct Ticker {
    int ticks = 0;
    void tick() { ++ticks; }
};

TEST_F(CoreFixture, BuiltWithEveryPartOnTheBuildingThread) {
    EXPECT_FALSE(core->ready);
    EXPECT_FALSE(core->viaAccessPoint);
    for (const void* part :
         {static_cast<const void*>(core->linkMgr()), static_cast<const void*>(core->report()),
          static_cast<const void*>(core->svcLogin()), static_cast<const void*>(core->transport()),
          static_cast<const void*>(core->protoHandler()),
          static_cast<const void*>(core->dbusHandler()),
          static_cast<const void*>(core->taskThread()),
          static_cast<const void*>(core->packetPool()), static_cast<const void*>(core->rliMsg())})
        EXPECT_NE(part, nullptr);
    // The core thread is the one that built the core. A second thread, checked next, gets false.
    EXPECT_TRUE(core->isCoreThread());
    bool elsewhere = true;
    std::thread([&] { elsewhere = core->isCoreThread(); }).join();
    EXPECT_FALSE(elsewhere);
    // The objects that outlive a core are given this one.
    EXPECT_EQ(SvcApLogin::getInstance()->core(), core.get());
    EXPECT_EQ(SvcReliableBro::getInstance()->core(), core.get());
    EXPECT_EQ(SvcReliableUnicast::getInstance()->core(), core.get());
}

// Errors on the load-balancer link or an unknown type 99 leave ready set. Errors on the
// service-proxy or access-point link clear it. onApReady and onLoginedBC set it again.
TEST_F(CoreFixture, ReadyFollowsLoginsAndBreaksOfTheServiceLinksOnly) {
    core->onApReady();
    EXPECT_TRUE(core->ready);
    core->onLinkError(kLinkApLoadBalancer);
    core->onLinkError(99);
    EXPECT_TRUE(core->ready);
    core->onLinkError(kLinkServiceProxy);
    EXPECT_FALSE(core->ready);
    core->onLoginedBC();
    EXPECT_TRUE(core->ready);
    core->onLinkError(kLinkAccessPoint);
    EXPECT_FALSE(core->ready);
    // Connecting links of types 0 to 4 never sets ready; only the login events above do.
    for (std::uint16_t t : {0, 1, 2, 3, 4}) core->onLinkConnected(t);
    EXPECT_FALSE(core->ready);
}

TEST_F(CoreFixture, LoginRoutesThroughTheAccessPointAndShutdownKeepsTheFlags) {
    core->login(1234);
    EXPECT_TRUE(core->viaAccessPoint);
    core->onApReady();
    // Shutdown leaves both flags as they were.
    core->shutdown();
    EXPECT_TRUE(core->viaAccessPoint);
    EXPECT_TRUE(core->ready);
}

TEST_F(CoreFixture, TasksPostedFromAnyThreadRunOnTheCoreThread) {
    std::atomic<int> runs{0}, deleted{0};
    std::atomic<bool> onCore{false};
    // Posted from a second thread, which is joined before anything is checked.
    std::thread([&] { core->postTask(new Probe(core.get(), &runs, &deleted, &onCore)); }).join();
    EXPECT_EQ(runs, 0) << "nothing runs until the core thread pumps";
    // runUntil pumps virtual time until the predicate holds, and fails if it never does.
    ASSERT_TRUE(vt.runUntil([&] { return runs == 1; }));
    EXPECT_TRUE(onCore);
    EXPECT_EQ(deleted, 1) << "the runner owns what is posted to run at once";
}

TEST_F(CoreFixture, ShutdownDropsQueuedTasksAndStopsEveryTimer) {
    std::atomic<int> runs{0}, deleted{0};
    std::atomic<bool> onCore{false};
    // Queued but not yet run when shutdown comes.
    core->postTask(new Probe(core.get(), &runs, &deleted, &onCore));

    Ticker owner;
    TimerHandler<Ticker> timer(&owner, &Ticker::tick);
    timer.start(100);
    ProtoTimer<Ticker> periodic(&owner, &Ticker::tick, "periodic");
    periodic.setRepeat(true);
    // The test owns this repeating task; the runner schedules it for 1000 ms.
    core->taskThread()->post(&periodic, 1000, periodic.name());

    core->shutdown();
    EXPECT_EQ(deleted, 1) << "queued tasks are deleted unrun";
    EXPECT_FALSE(timer.isStarted());
    // 5000 ms would have passed the 100 ms timer and several periods of the 1000 ms task, yet
    // neither ticks.
    vt.advance(5000);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(owner.ticks, 0);
    // The runner's schedule of the poster's own task ended; the task is intact.
    periodic.run();
    EXPECT_EQ(owner.ticks, 1);
}

TEST_F(CoreFixture, DestructionStopsTimersAndLeavesNoPointerToTheCore) {
    Ticker owner;
    TimerHandler<Ticker> timer(&owner, &Ticker::tick);
    timer.start(100);
    // The 100 ms timer fires once at exactly 100 ms.
    vt.advance(100);
    EXPECT_EQ(owner.ticks, 1);
    core.reset();
    // After the core is gone, a further 1000 ms brings no tick.
    vt.advance(1000);
    EXPECT_EQ(owner.ticks, 1);
    EXPECT_EQ(SvcApLbs::getInstance()->core(), nullptr);
    EXPECT_EQ(SvcReliableBro::getInstance()->core(), nullptr);
    EXPECT_EQ(SvcReliableUnicast::getInstance()->core(), nullptr);
    EXPECT_EQ(SvcApLogin::getInstance()->core(), nullptr) << "a fresh access-point login";
    SvcApLogin::release();
}

// Marshals one 32-bit value, written little-endian as d4 c3 b2 a1.
struct Record : sox::Marshallable {
    std::uint32_t v = 0xA1B2C3D4;
    void marshal(sox::Pack& p) const override { p << v; }
    void unmarshal(const sox::Unpack& up) override { up >> v; }
};

TEST_F(CoreFixture, UplinkServiceRecordCarriesTheUserAndTheWholeInnerPacket) {
    SvcMyInfo* me = SvcMyInfo::getInstance();
    me->uid = 4000000001u;
    me->topSid = 11;
    me->subSid = 12;
    me->suid = 0x0000000500000007ull;
    // (5 << 8) | 88 is 1368, written as 58 05 00 00.
    const PULServiceMsgHash2 ul = core->makeULServiceMsg(260, (5u << 8) | 88, Record());
    EXPECT_EQ(ul.serviceType, 260);
    EXPECT_EQ(ul.topSid, 11u);
    EXPECT_EQ(ul.uid, 4000000001u);
    EXPECT_EQ(ul.msg, ProtoHelper::ProtoToString((5u << 8) | 88, Record()));
    // Length 0e (14) is the 10-byte header plus the 4-byte Record body.
    EXPECT_EQ(toHex(ul.msg), "0e 00 00 00 58 05 00 00 c8 00 d4 c3 b2 a1");
    EXPECT_EQ(ul.userIp, 0u);
    EXPECT_EQ(ul.terminalType, 1);
    EXPECT_EQ(ul.statType, 1) << "the first message of a type goes out as SYN";
    EXPECT_EQ(ul.subSid, 12u);
    EXPECT_EQ(ul.suid, 0x0000000500000007ull);
    EXPECT_TRUE(ul.key2Exstr.empty());
    // A second message of the same type goes out with statType 0 while the first SYN is unsettled.
    EXPECT_EQ(core->makeULServiceMsg(260, (5u << 8) | 88, Record()).statType, 0)
        << "until the SYN is settled";
    core->sendULServiceMsg(260, (5u << 8) | 88, Record());  // no link yet: dropped
    // With no link the send is dropped. The report still holds 1 under type 260 and 5, the URI
    // above its low byte.
    EXPECT_EQ(core->report()->stat(260, 5), 1u);
}

// Decodes a marshalled record and expects every byte to be consumed.
PULServiceMsgHash2 decoded(const std::string& bytes) {
    PULServiceMsgHash2 m;
    sox::Unpack up(bytes.data(), bytes.size());
    m.unmarshal(up);
    EXPECT_TRUE(up.empty());
    return m;
}

TEST(UlServiceMsg, WireOrderAndTheOptionalTailReadFieldByField) {
    PULServiceMsgHash2 m;
    m.serviceType = 0x0102;
    m.topSid = 3;
    m.uid = 4;
    m.msg = "ab";
    m.userIp = 5;
    m.terminalType = 6;
    m.statType = 1;
    m.subSid = 7;
    m.suid = 0x0000000900000008ull;
    m.key2Exstr = {{2, "y"}, {1, "x"}};
    sox::Buffer buf;
    sox::Pack p(buf);
    m.marshal(p);
    const std::string bytes(buf.data(), buf.size());
    const std::string head = "02 01 03 00 00 00 04 00 00 00 02 00 00 00 61 62";
    // Order is a 16-bit type, 32-bit topSid and uid, and msg with a 32-bit length. Then come
    // userIp, one byte each for terminalType and statType, subSid, a 64-bit suid and a 32-bit
    // entry count. Each entry is a 32-bit key and a string with a 16-bit length, keys 1 then 2.
    EXPECT_EQ(toHex(bytes), head +
                                " 05 00 00 00 06 01 07 00 00 00 08 00 00 00 09 00 00 00"
                                " 02 00 00 00 01 00 00 00 01 00 78 02 00 00 00 01 00 79");

    const PULServiceMsgHash2 full = decoded(bytes);
    EXPECT_EQ(full.suid, m.suid);
    EXPECT_EQ(full.key2Exstr, m.key2Exstr);

    // Ending after field 4: every optional field at its absent value.
    const PULServiceMsgHash2 bare = decoded(fromHex(head));
    EXPECT_EQ(bare.msg, "ab");
    EXPECT_EQ(bare.userIp, 0u);
    EXPECT_EQ(bare.terminalType, 1);
    EXPECT_EQ(bare.statType, 0);
    EXPECT_EQ(bare.subSid, 0u);
    // When suid is absent, it takes the uid, 4.
    EXPECT_EQ(bare.suid, 4u);
    EXPECT_TRUE(bare.key2Exstr.empty());

    // Each field on its own: ending after terminalType keeps statType at 0.
    const PULServiceMsgHash2 part = decoded(fromHex(head + " 05 00 00 00 06"));
    EXPECT_EQ(part.userIp, 5u);
    EXPECT_EQ(part.terminalType, 6);
    EXPECT_EQ(part.statType, 0);
    EXPECT_EQ(part.suid, 4u);

    // A field cut in the middle is an error.
    PULServiceMsgHash2 cut;
    // userIp is cut after two of its four bytes.
    const std::string bad = fromHex(head + " 05 00");
    sox::Unpack up(bad.data(), bad.size());
    EXPECT_THROW(cut.unmarshal(up), sox::UnpackError);
}

}  // namespace
