#pragma once
// The access point's side of the downlinks, for end-to-end tests: frames of
// the downlink messages, the compressed broadcast stream and the reliable
// unicast and group messages, pushed to the client over a fake access
// point's newest connection, and the client's retrieve requests read back
// from what the fake received.
//
//   orvtest::FakeDownlink dl(ap);                 // after the client logged in
//   dl.pushCompressed(packet);                    // the next block of the stream
//   dl.pushUnicast(packet);                       // numbered 1, 2, ...
//   dl.loseUnicast(packet);                       // numbered, never sent
//   ASSERT_TRUE(vt.runUntil([&] { return dl.retrieves().size() == 1; }));
//   dl.resendUnicast(dl.retrieves()[0]);          // what it asked for, then "done"
//
// Frames are written by hand, independently of the library under test. The
// compressed stream is liblz4's streaming compressor over a ring laid out
// like the client's decoder; a new object (or restartStream) starts a new
// stream, as each login of the client does.
//
// Threads: the test's thread only; the fake records on its own threads.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/fake_service.h"

class RingEncoder;

namespace orvtest {

namespace downlink {

constexpr std::uint32_t kBySidUri = (112u << 8) | 88;
constexpr std::uint32_t kReliableUnicastUri = (53u << 8) | 58;
constexpr std::uint32_t kReliableGroupUri = (2098u << 8) | 88;
constexpr std::uint32_t kRetrieveReqUri = (2517u << 8) | 88;
constexpr std::uint32_t kRetrieveAckUri = (2518u << 8) | 88;
constexpr std::uint32_t kBroLz4Uri = (2022u << 8) | 3;
constexpr std::uint32_t kRouterUri = (2000u << 8) | 11;
constexpr std::uint32_t kUlServiceMsgUri = (312u << 8) | 88;

// PDLServiceMsgBySid: a payload of one service type.
std::string bySidFrame(std::uint16_t svcType, const std::string& data);
// PDlReliableUnicastMsg2Client: a whole packet, numbered.
std::string reliableUnicastFrame(std::uint64_t seq, const std::string& packet);
// PDlUserGroupReliableMsg of one group.
std::string reliableGroupFrame(std::uint64_t seq, std::uint64_t groupType, std::uint64_t groupId,
                               std::uint32_t svcType, const std::string& data);
// PClientRetrieveReliableMsgAck.
std::string retrieveAckFrame(std::uint64_t groupType, std::uint64_t groupId, std::uint8_t ackType,
                             std::uint64_t kind);
// PBBroLz4Msg around one block of the stream.
std::string broLz4Frame(std::uint32_t innerUri, const std::string& block);

}  // namespace downlink

// What one retrieve request asked.
struct RetrieveRequest {
    std::uint64_t uid = 0;
    std::uint64_t fromSeq = 0;
    std::uint64_t groupType = 0;
    std::uint64_t groupId = 0;
    std::uint32_t outageSeconds = 0;
    std::uint64_t toSeq = 0;
    std::uint32_t kind = 0;
};

class FakeDownlink {
public:
    explicit FakeDownlink(FakeServiceServer& ap);
    ~FakeDownlink();
    FakeDownlink(const FakeDownlink&) = delete;
    FakeDownlink& operator=(const FakeDownlink&) = delete;

    void push(const std::string& frame);

    // The compressed broadcasts: packet (a whole framed packet) as the next
    // block of the stream.
    void pushCompressed(const std::string& packet);
    void restartStream();

    // Reliable unicast, numbered from 1: sent, or numbered and kept back.
    std::uint64_t pushUnicast(const std::string& packet);
    std::uint64_t loseUnicast(const std::string& packet);
    // What the request asks for (after fromSeq, before toSeq; 0 = open),
    // then the acknowledgement "done".
    void resendUnicast(const RetrieveRequest& req);

    // The retrieve requests received so far, in order (from the uplink
    // service messages inside the router envelopes).
    std::vector<RetrieveRequest> retrieves();

private:
    FakeServiceServer& ap_;
    std::unique_ptr<RingEncoder> encoder_;
    std::map<std::uint64_t, std::string> unicast_;  // seq -> packet
    std::uint64_t lastUnicast_ = 0;
};

}  // namespace orvtest
