// Answers of an account service in another process, applied with no core and
// with one that watches nothing: a text that is an answer applies, any other
// is refused; nothing crashes. Inputs over 64 KiB are skipped.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/morvane/morvane_script.h"
#include "testing/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    FuzzLogFlush flush;
    const std::string text(reinterpret_cast<const char*>(data), size);
    morvane::Script& s = morvane::Script::instance();
    s.reset();
    morvane::applyAccountServiceAnswer(text);
    // The same with a live core: the events queue for its reporting thread.
    IMorvane* core = getMorvane();
    if (!core) __builtin_trap();
    morvane::applyAccountServiceAnswer(text);
    s.waitIdle();
    releaseMorvane();
    return 0;
}
