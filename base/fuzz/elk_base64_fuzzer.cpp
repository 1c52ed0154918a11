// The base64 decoder the login library runs on the account service's
// pictures: any text. Decoding never reads past the input, gives at most
// three bytes per four characters, and what it gives encodes back to the
// part of the text it read. Inputs over 64 KiB are skipped.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/newkornel/report/zel_elk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string bytes = stavlo::detail::base64_decode(text);
    if (bytes.size() > size / 4 * 3 + 2) __builtin_trap();
    const std::string again =
        stavlo::detail::base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<unsigned int>(bytes.size()));
    if (stavlo::detail::base64_decode(again) != bytes) __builtin_trap();
    // The characters read are a prefix of the text; whole groups re-encode to it.
    const std::size_t whole = bytes.size() / 3 * 4;
    if (again.compare(0, whole, text, 0, whole) != 0) __builtin_trap();
    return 0;
}
