// Received stream-manager texts through the envelope parser and the log
// masking; inputs over 64 KiB are skipped.
#include <cstddef>
#include <cstdint>
#include <string>

#include "media/stream/service_json.h"
#include "testing/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzLogFlush flush;
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    ServiceJsonResp r;
    ServiceJsonResp::unpack(text, r);
    if (r.pack != text) __builtin_trap();
    const std::string masked = maskLogText(text);
    if (text.find("token") == std::string::npos && text.find("AppId") == std::string::npos &&
        masked != text)
        __builtin_trap();
    return 0;
}
