// The whiteboard server's packets as the host reads them for the lesson's
// moments: any bytes, no read past their end, a moment only for a whole
// frame header; inputs over 64 KiB are skipped.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/hostrel/lesson_watch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    const std::string packet(reinterpret_cast<const char*>(data), size);
    const lesson::Moment m = lesson::lessonMoment(packet);
    if (m == lesson::Moment::none) return 0;
    std::uint32_t length = 0;
    if (size < 10) __builtin_trap();
    for (int i = 3; i >= 0; --i) length = length << 8 | data[i];
    if (length < 10 || length > size) __builtin_trap();
    if (std::strcmp(lesson::momentName(m), "none") == 0) __builtin_trap();
    return 0;
}
