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
#include "testing/wb_null_owner.h"

namespace {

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
    orvtest::WbNullOwner owner;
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
        if (popWHPacketHeader(up, header))
            net.dispatchServerMessage(whMessageNumber(header.uri), up);
        at += length;
    }
    return 0;
}
