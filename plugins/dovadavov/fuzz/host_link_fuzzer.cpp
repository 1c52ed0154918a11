// The host's bytes as the plug-in's entries take them: the first input byte
// picks the channel (even: kind 0, the host link's commands and window
// packets; odd: kind 2, the whiteboard server's packets), the rest is one
// SendData call into one root that lives for the whole run. The root must
// survive every input, and a window packet body that reads without error
// writes back to bytes that read to the same record. Inputs over 64 KiB are
// skipped.
#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugins/dovadavov/core/dovadavov_api.h"
#include "plugins/dovadavov/core/wh_object.h"
#include "plugins/dovadavov/core/wh_wnd_packets.h"
#include "testing/fuzz_support.h"

namespace {

std::string written(const PuCreateUrlWndPacket& p) {
    ZQBlockBuffer buf;
    ZQPack pack(buf);
    p.marshal(pack);
    return std::string(reinterpret_cast<const char*>(pack.data()), pack.size());
}

void checkWindowRecord(const std::uint8_t* data, std::size_t size) {
    PuCreateUrlWndPacket p;
    ZQUnPack up(data, size);
    p.unmarshal(up);
    if (up.hasError()) return;
    const std::string once = written(p);
    PuCreateUrlWndPacket again;
    ZQUnPack up2(once.data(), once.size());
    again.unmarshal(up2);
    if (up2.hasError() || up2.remaining() != 0 || written(again) != once) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "host_link_fuzzer";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)app;
    static const bool started = [] {
        Init(nullptr, nullptr);
        return true;
    }();
    (void)started;
    FuzzLogFlush flush;
    if (size == 0 || size > 65536) return 0;
    const int kind = data[0] % 2 == 0 ? 0 : 2;
    SendData(kind, data + 1, static_cast<int>(size - 1));
    QCoreApplication::processEvents();
    if (!WHObject::current()) __builtin_trap();
    if (kind == 0 && size > 13) checkWindowRecord(data + 13, size - 13);
    return 0;
}
