// Received packets in bursts from a network thread while the core thread
// runs: whatever the burst's size against the batches on the way (the
// runner's one wake-up for a burst, the packet pool's fixed set, the guarded
// pool's per-thread batches), every packet of the link is delivered once, in
// the order it arrived.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "protocol/common/proto_helper.h"
#include "service/tests/delivery_fixture.h"
#include "service/udp/udp_records.h"

namespace {

class ReceiveBurst : public svctest::DeliveryFixture {};

TEST_F(ReceiveBurst, EveryPacketOfALinkArrivesOnceInOrder) {
    int next = 0;
    for (int burst : {1, 2, 19, 20, 21, 31, 32, 33, 63, 64, 65, 127, 129, 1000}) {
        std::vector<std::string> frames, expected;
        for (int i = 0; i < burst; ++i, ++next) {
            protocol::service::PAPSimpleUDP m;
            m.svcType = kType;
            m.payload = "packet " + std::to_string(next);
            expected.push_back(m.payload);
            frames.push_back(ProtoHelper::ProtoToString(protocol::service::PAPSimpleUDP::kUri, m));
        }
        watcher.got.clear();
        std::atomic<bool> sent{false};
        std::thread network([&] {
            for (const auto& f : frames) ASSERT_TRUE(fake_nerrit::deliverData(apConn, f));
            sent = true;
        });
        // The core thread runs what arrives while the burst is still coming.
        EXPECT_TRUE(vt.runUntil([&] { return sent && watcher.got.size() >= frames.size(); }))
            << burst;
        network.join();
        vt.runPending();
        EXPECT_EQ(watcher.payloads(), expected) << burst;
    }
}

}  // namespace
