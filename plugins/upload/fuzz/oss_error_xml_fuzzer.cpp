// The object storage's error answer (XML from the server) through the
// client's reader: Code, Message and RequestId of an <Error> root. Inputs over
// 64 KiB are skipped (the client never reads more than 1 MiB).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plugins/upload/ossputclient.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    OssPutClient::ErrorAnswer e;
    if (OssPutClient::parseErrorXml(body, e)) {
        // The texts come from inside the input.
        if (e.code.size() > size || e.message.size() > size || e.requestId.size() > size)
            __builtin_trap();
    }
    return 0;
}
