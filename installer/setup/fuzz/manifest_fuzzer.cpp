// Assembly manifests from the payload, read by the store's small tag reader.
// Whatever the text, the reader ends; a folder name that comes out is made
// of the five fields and an eight-digit hash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "installer/setup/sxs_installer.h"
#include "platform/win/strings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    const std::u16string text =
        win::utf8ToUtf16(std::string(reinterpret_cast<const char*>(data), size));
    std::u16string folder, display;
    if (assemblyFolderNameFromText(text, folder, display)) {
        if (folder.size() < 9 || folder[folder.size() - 9] != u'_') __builtin_trap();
        for (std::size_t i = folder.size() - 8; i < folder.size(); ++i) {
            const char16_t c = folder[i];
            if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) __builtin_trap();
        }
        if (display.empty()) __builtin_trap();
    }
    return 0;
}
