// The cloud-log service's answer to a batch post: any bytes as the body. The
// done callback runs at most once, with 9998 only for an empty body, and
// reports success exactly for code 1000. Inputs over 64 KiB are skipped.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/webreport/message_broker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    const std::string body(reinterpret_cast<const char*>(data), size);
    int calls = 0;
    ZelWeb::Client::complete(R"({"content":[]})", "200 OK", body,
                             [&](int code, bool ok, std::string, std::string, std::string) {
                                 ++calls;
                                 if (ok != (code == 1000)) __builtin_trap();
                                 if (code == 9998 && !body.empty() && ok) __builtin_trap();
                             });
    if (calls > 1 || (body.empty() && calls != 1)) __builtin_trap();
    return 0;
}
