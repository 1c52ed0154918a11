/*
 * Converts UTF-16 text to UTF-8 through the platform string helpers.
 */
#include "platform/drovil/string_convert.h"

#include "platform/win/strings.h"

std::string ws2s(const std::u16string& text) {
    return win::utf16ToUtf8(text);
}
