// The URI catalog, the locks and the pool-backed containers.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "protocol/common/proto_info_mgr.h"
#include "protocol/common/proto_lock.h"
#include "protocol/common/qv_containers.h"

namespace {

// Packs a command and a service into one uri. For example, uri(803, 2) is 803 * 256 + 2 = 205570.
constexpr int uri(int command, int service) {
    return command * 256 + service;
}

TEST(Catalog, RowsEntriesAndLookups) {
    ProtoInfoMgr mgr;
    EXPECT_EQ(ProtoInfoMgr::rowCount(), 167u);
    EXPECT_EQ(mgr.size(), 163u);
    struct Case {
        int uri;
        const char* name;
        int route;
    } cases[] = {
        {264, "PSessionLbs", 2},
        {uri(803, 2), "PLoginMediaProxyUdp2", 8},
        {30296, "PServiceProxyPingRes", 9},
        {30040, "PServiceProxyPing", 9},
        {30552, "", 2},
        {0, "", 2},
        {-5, "", 2},
        {79960, "PULServiceMsgHash2", 9},
        {79874, "PSessionRes", 0},
        {uri(831, 2), "PLoginSignalProxy2", 7},
        {uri(112, 88), "PDLServiceMsgBySid", 0},
        {uri(15, 88), "PServiceRes", 0},
        {uri(1003, 210), "PAddAppReq", 0},
    };
    // Uris with no name, including 0 and a negative one, are expected to give an empty name and
    // route 2. The uri is streamed into each failure message to tell the cases apart.
    for (const auto& c : cases) {
        EXPECT_EQ(mgr.getProtoName(c.uri), c.name) << c.uri;
        EXPECT_EQ(mgr.getProtoRoute(c.uri), c.route) << c.uri;
    }
}

TEST(Locks, ReentrantAndReleasedForOtherThreads) {
    ProtoMutex m;
    // Locking twice on one thread must not block, and both unlocks are needed before another
    // thread can take it.
    m.lock();
    m.lock();
    m.unlock();
    m.unlock();
    bool got = false;
    std::thread([&] {
        m.lock();
        got = true;
        m.unlock();
    }).join();
    EXPECT_TRUE(got);

    // Unlocked even when the scope is left by an exception.
    try {
        // The guard's destructor releases m during unwinding; otherwise the join below would never
        // return.
        ProtoAutoLock hold(&m);
        throw std::runtime_error("x");
    } catch (const std::runtime_error&) {
    }
    std::thread([&] { ProtoAutoLock hold(&m); }).join();

    // An abandoned mutex passes to the next waiter.
    std::thread([&] { m.lock(); }).join();
    std::atomic<bool> after{false};
    std::thread([&] {
        m.lock();
        after = true;
        m.unlock();
    }).join();
    EXPECT_TRUE(after);
}

TEST(Locks, SameNameSectionsAreIndependent) {
    ProtoCritSection a("ProtoPacketPoolImp::mMutex");
    ProtoCritSection b("ProtoPacketPoolImp::mMutex");
    // a is held twice on this thread while another thread takes b. A shared name must not make
    // them one lock, or this join would never return.
    a.lock();
    a.lock();
    bool gotB = false;
    std::thread([&] {
        b.lock();
        gotB = true;
        b.unlock();
    }).join();
    EXPECT_TRUE(gotB);
    a.unlock();
    a.unlock();
}

TEST(QVContainers, BehaveAsTheStandardOnes) {
    QVMap<int, std::string> m;
    // Keys go in out of order, so begin landing on key 1 shows that the map keeps them sorted.
    m[3] = "c";
    m[1] = "a";
    EXPECT_EQ(m.begin()->second, "a");
    // The duplicate 5 collapses, leaving two elements.
    QVSet<unsigned> s{5, 1, 5};
    EXPECT_EQ(s.size(), 2u);
    QVVector<int> v;
    for (int i = 0; i < 1000; ++i) v.push_back(i);
    EXPECT_EQ(v[999], 999);
}

}  // namespace
