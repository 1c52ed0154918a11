// Paint streams from the whiteboard server: inflate, read the record, make
// the paint object and test it against the eraser. The object's own record
// makes a stream that reads back to the same record. Inputs over 64 KiB are
// skipped; streams are capped at 1 MiB inflated here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/win/settings.h"
#include "plugins/dovadavov/paint/vectogram_data.h"
#include "testing/fuzz_support.h"

namespace {

std::string write(const PaintPacket& r) {
    ZQBlockBuffer buf;
    ZQPack p(buf);
    if (!marshalPaintPacket(&r, p)) __builtin_trap();
    return std::string(reinterpret_cast<const char*>(p.data()), p.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool configured = [] {
        const std::string root = fuzzScratchPath("paint_stream_root", "/");
        std::filesystem::create_directories(root);
        std::ofstream(root + "settings.ini") << "[dovadavov]\nPaintStreamMaxBytes=1048576\n";
        setenv("APPLICATION_ROOT_PATH", root.c_str(), 1);
        win::reloadSettings();
        return true;
    }();
    (void)configured;
    if (size > 65536) return 0;
    std::unique_ptr<PaintPacket> r(unpackPaintData(data, size, "frame", "paint"));
    if (!r) return 0;
    if (r->frameId != "frame" || r->paintId != "paint") __builtin_trap();
    const QSharedPointer<VectogramDataBase> o = createVectogramData(r.get(), &r->ownerUid);
    if (!o) __builtin_trap();
    if (o->points().size() <= 4096) (void)o->hitTest(QPoint(10, 10), 20);
    std::unique_ptr<PaintPacket> back(o->toPacket());
    if (!back || back->drawType != r->drawType) __builtin_trap();
    const std::string bytes = write(*back);
    std::string stream;
    if (!compressData(bytes.data(), bytes.size(), &stream)) __builtin_trap();
    std::unique_ptr<PaintPacket> again(unpackPaintData(stream.data(), stream.size(), "f", "p"));
    if (!again) __builtin_trap();
    again->frameId = back->frameId;
    again->paintId = back->paintId;
    if (write(*again) != bytes) __builtin_trap();
    return 0;
}
