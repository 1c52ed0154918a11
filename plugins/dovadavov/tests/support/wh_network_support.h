#pragma once
// Test support of the whiteboard client: a recording owner (class data,
// class controller, reports), a recording channel, a log of the client's
// signals, Python-built packets and a link to the fake server without the
// socket.
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugins/dovadavov/tests/support/classroom_test.h"
#include "plugins/dovadavov/whiteboard/wh_network.h"
#include "testing/fake_wb_server.h"

class CounterTimer;

namespace dovadavov_test {

// The values the tests' class data holds (the Python fixtures use the
// same ones).
inline constexpr std::uint64_t kSubChannel = 66;
inline constexpr std::uint32_t kOwnUid = 7001;
inline constexpr std::uint16_t kOwnRole = 2;
inline constexpr const char* kAppName = "orvanto_ask";
inline constexpr const char* kTopic = "topic-1";
inline constexpr const char* kMediaId = "1234567890";
inline constexpr std::uint64_t kBeginSec = 1000;
inline constexpr std::uint64_t kEndSec = 2000;
inline constexpr const char* kSession = "a-b-70";
inline constexpr std::int64_t kWallMs = 1'700'000'005'123;

class RecordingOwner : public IWHNetworkOwner {
public:
    struct Elk {
        std::uint64_t startTick = 0;
        std::string action, ext, msg;
        std::int32_t result = 0;
    };

    std::uint64_t subChannel = kSubChannel;
    std::uint16_t terminal = 3000;
    std::string app = kAppName;
    std::string topicText = kTopic;
    std::string media = kMediaId;
    std::uint32_t ownUid = kOwnUid;
    std::uint16_t ownRole = kOwnRole;
    std::uint64_t begin = kBeginSec;
    std::uint64_t end = kEndSec;
    std::uint32_t heartbeat = 5000;
    std::uint32_t version = 0;
    std::string lessonSession;
    std::string sessionText;
    std::uint8_t breakStatus = 1;
    QString pageId;
    int pages = 0;
    int paints = 0;

    std::vector<Elk> elk;
    std::vector<std::pair<std::string, std::string>> loginResults;
    std::vector<std::pair<int, int>> statuses;
    std::vector<std::uint32_t> flags;
    std::vector<std::string> calls;  // class data changes, as texts
    int resets = 0;

    std::vector<Elk> elkOf(const std::string& action) const;

    std::uint64_t subChannelId() const override { return subChannel; }
    std::uint16_t ownTerminalId() const override { return terminal; }
    std::string appName() const override { return app; }
    std::string topic() const override { return topicText; }
    std::string mediaId() const override { return media; }
    std::uint32_t uid() const override { return ownUid; }
    std::uint16_t role() const override { return ownRole; }
    std::uint64_t beginTime() const override { return begin; }
    std::uint64_t endTime() const override { return end; }
    std::uint32_t heartbeatInterval() const override { return heartbeat; }
    std::string lessonSessionId() const override { return lessonSession; }
    std::string session() const override { return sessionText; }
    void setSession(const std::string& s) override { sessionText = s; }
    void resetClass() override;
    void setLoginSettings(std::uint32_t heartbeatInterval, std::uint32_t v) override;
    void setClassStatusFlags(std::uint32_t flagBit) override { flags.push_back(flagBit); }
    void setClassDuration(std::uint32_t flagBit, std::uint8_t early, std::uint32_t duration,
                          std::uint32_t leftDuration, std::uint32_t extra,
                          const std::string& reserve) override;
    std::uint8_t classBreakStatus() const override { return breakStatus; }
    void setClassBreakInfo(std::uint8_t status, const std::vector<WHBreakItem>& breaks) override;
    void userListChange(const std::vector<WHUserItem>& users) override;
    void userInOutChange(std::uint32_t uid, std::uint16_t terminalId, std::uint8_t action,
                         const std::vector<WHUserItem>& users) override;
    void uerInfoChange(std::uint32_t uid, std::uint16_t terminalId,
                       const std::string& status) override;
    // Recorded with the sender first: "addTagStar <from> <counts>".
    void addTagStar(std::uint32_t fromUid, std::uint32_t counts) override;
    void addHomeworkQuestion(std::uint32_t fromUid, std::uint32_t counts, std::uint32_t type,
                             std::uint32_t index, const std::string& contentUrl) override;
    QString currentPageId() const override { return pageId; }
    int pageCount() const override { return pages; }
    int currentPaintCount() const override { return paints; }
    void upElk(std::uint64_t startTick, const std::string& action, const std::string& ext,
               const std::string& msg, std::int32_t result) override;
    void loginResultStat(const std::string& description, const std::string& result) override;
    void notifyStatus(int code, int value) override { statuses.emplace_back(code, value); }
};

class RecordingChannel : public IWHPacketSender {
public:
    int send(const std::uint8_t* data, int length) override;
    std::vector<std::string> sent;
    int result = 0;
    // The message numbers of what was sent, in order.
    std::vector<std::uint32_t> numbers() const;
};

// Every signal of the client as one text, in emission order:
// "sigNetCmd 3 0 0 <v1> <v2>", "sigGo2Frame p1 1", "sigUndoList p1 a,b"...
// A paint's record is kept (re-marshalled bytes) while the pointer lives.
class SignalLog {
public:
    void attach(WHNetWork& net);
    std::vector<std::string> events;
    std::vector<std::string> paintRecords;
    std::size_t count(const std::string& prefix) const;
};

// Packets built by tests/data/wb_layouts.py: name -> bytes, for
// (name, Python expression) pairs; one Python run per call.
std::map<std::string, std::string> pythonPackets(
    const std::vector<std::pair<std::string, std::string>>& layouts);

// Every server message with sample values and the body offsets where an
// optional tail may end it.
struct ServerSample {
    std::uint32_t number = 0;
    std::string frame;
    std::vector<std::size_t> tails;
};
const std::vector<ServerSample>& allServerSamples();

// One server frame into the client, as the server handler passes it:
// the header read, the body dispatched by message number.
void deliver(WHNetWork& net, const std::string& frame);

// The body of a frame the client sent.
orvtest::WbFrame decoded(const std::string& frame);

// Simulates one expiry of the timer (its counter included).
void expire(CounterTimer* timer);
CounterTimer* timerOf(WHNetWork& net, const char* name);

// The client and the fake server without the socket: requests go to the
// server as they leave; replies are delivered by pump(), after the request
// returned, as the host would.
class InProcessLink : public IWHPacketSender {
public:
    explicit InProcessLink(orvtest::FakeWbServer& server) : server_(server) {}
    int send(const std::uint8_t* data, int length) override;
    // Delivers what the server answered or pushed until nothing is left;
    // the number of frames delivered.
    int pump(WHNetWork& net);

private:
    orvtest::FakeWbServer& server_;
};

// The client over a recording owner and channel at the tests' wall time.
class WHNetworkTest : public ClassroomTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Online with the tests' whiteboard session.
    void goOnline(const std::string& session = kSession);

    RecordingOwner owner;
    RecordingChannel channel;
    SignalLog signalLog;
    std::unique_ptr<WHNetWork> net;
};

}  // namespace dovadavov_test
