// Whiteboard server packets as they arrive with kind 2: split by their
// length field, each header read and its body dispatched by message number
// to the whiteboard client, which is online with a session (so the session
// and frame handlers run their whole way). Inputs over 64 KiB are skipped.
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "plugins/dovadavov/whiteboard/wh_network.h"
#include "plugins/dovadavov/whiteboard/wh_packet.h"
#include "testing/fuzz_support.h"

namespace {

// Class data of a lesson in progress; reports and changes go nowhere.
class Owner : public IWHNetworkOwner {
public:
    std::string sessionText = "a-b-70";
    std::uint8_t breakStatus = 1;

    std::uint64_t subChannelId() const override { return 66; }
    std::uint16_t ownTerminalId() const override { return 3000; }
    std::string appName() const override { return "orvanto_ask"; }
    std::string topic() const override { return "t"; }
    std::string mediaId() const override { return "1"; }
    std::uint32_t uid() const override { return 7001; }
    std::uint16_t role() const override { return 2; }
    std::uint64_t beginTime() const override { return 1; }
    std::uint64_t endTime() const override { return 2; }
    std::uint32_t heartbeatInterval() const override { return 5000; }
    std::string lessonSessionId() const override { return "lesson"; }
    std::string session() const override { return sessionText; }
    void setSession(const std::string& s) override { sessionText = s; }
    void resetClass() override { sessionText.clear(); }
    void setLoginSettings(std::uint32_t, std::uint32_t) override {}
    void setClassStatusFlags(std::uint32_t) override {}
    void setClassDuration(std::uint32_t, std::uint8_t, std::uint32_t, std::uint32_t, std::uint32_t,
                          const std::string&) override {}
    std::uint8_t classBreakStatus() const override { return breakStatus; }
    void setClassBreakInfo(std::uint8_t status, const std::vector<WHBreakItem>&) override {
        breakStatus = status;
    }
    void userListChange(const std::vector<WHUserItem>&) override {}
    void userInOutChange(std::uint32_t, std::uint16_t, std::uint8_t,
                         const std::vector<WHUserItem>&) override {}
    void uerInfoChange(std::uint32_t, std::uint16_t, const std::string&) override {}
    void addTagStar(std::uint32_t) override {}
    void addHomeworkQuestion(std::uint32_t, std::uint32_t, std::uint32_t,
                             const std::string&) override {}
    QString currentPageId() const override { return QStringLiteral("p1"); }
    int pageCount() const override { return 1; }
    int currentPaintCount() const override { return 0; }
    void upElk(std::uint64_t, const std::string&, const std::string&, const std::string&,
               std::int32_t) override {}
    void loginResultStat(const std::string&, const std::string&) override {}
    void notifyStatus(int, int) override {}
};

// Requests the handlers send must be whole frames.
class Channel : public IWHPacketSender {
public:
    int send(const std::uint8_t* data, int length) override {
        if (length < 10) __builtin_trap();
        const std::uint32_t total = std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 |
                                    std::uint32_t(data[2]) << 16 | std::uint32_t(data[3]) << 24;
        if (total != static_cast<std::uint32_t>(length)) __builtin_trap();
        return 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "wb_dispatch_fuzzer";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
    FuzzLogFlush flush;
    if (size > 65536) return 0;
    Owner owner;
    Channel channel;
    WHNetWork net(&owner);
    net.setChannel(&channel);
    net.setState(Online);
    std::size_t at = 0;
    while (size - at >= 4) {
        std::uint32_t length = std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8 |
                               std::uint32_t(data[at + 2]) << 16 |
                               std::uint32_t(data[at + 3]) << 24;
        if (length < 4 || length > size - at) length = static_cast<std::uint32_t>(size - at);
        ZQUnPack up(data + at, length);
        WHPacketHeader header;
        if (popWHPacketHeader(up, header)) net.dispatchServerMessage(whMessageNumber(header.uri), up);
        at += length;
    }
    return 0;
}
