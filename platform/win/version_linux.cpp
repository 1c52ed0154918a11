/*
 * Finds a module's embedded VERSION resource, copies it out, and answers sub-block queries by
 * scanning its text lines for the first exact "key=value" match. Only the executable and modules
 * already loaded are looked up.
 */
#include "platform/win/version.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string_view>

#include "platform/win/process.h"
#include "platform/win/resource.h"

namespace win {
namespace {

bool findBlock(const std::string& modulePath, ResourceData* out) {
    if (modulePath.empty() || modulePath == executablePath())
        return findResourceOfModule(nullptr, "VERSION", "#1", out);
    // Only a module that is loaded already: RTLD_NOLOAD never maps a file.
    void* h = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h) return false;
    const bool found = findResourceOfModule(h, "VERSION", "#1", out);
    // dlopen with RTLD_NOLOAD still takes a reference on the loaded module, and this call gives it
    // back.
    dlclose(h);
    return found;
}

}  // namespace

std::size_t getFileVersionInfoSize(const std::string& modulePath) {
    ResourceData data;
    // Gives 0 both when there is no block and when the block is empty.
    return findBlock(modulePath, &data) ? data.size : 0;
}

bool getFileVersionInfo(const std::string& modulePath, std::string& block) {
    ResourceData data;
    if (!findBlock(modulePath, &data) || data.size == 0) return false;
    block.assign(static_cast<const char*>(data.data), data.size);
    return true;
}

bool verQueryValue(const std::string& block, const std::string& subBlock, std::string& value) {
    std::string_view rest(block);
    while (!rest.empty()) {
        const std::size_t eol = rest.find('\n');
        std::string_view line = rest.substr(0, eol);
        rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
        // Strips a trailing CR so that blocks with CRLF line ends match too; keys compare in full
        // and case-sensitively.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t eq = line.find('=');
        if (eq != std::string_view::npos && line.substr(0, eq) == subBlock) {
            value.assign(line.substr(eq + 1));
            return true;
        }
    }
    return false;
}

bool verQueryTranslation(const std::string& block, std::uint32_t* translation) {
    std::string text;
    if (!translation || !verQueryValue(block, "\\VarFileInfo\\Translation", text)) return false;
    // The first entry: eight hexadecimal digits.
    const std::string first = text.substr(0, 8);
    // Fewer than eight characters, or any non-hex one, is refused. For example, "12345678
    // abcdef01" reads 0x12345678 and ignores the rest.
    if (first.size() != 8 || first.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    const unsigned long v = std::strtoul(first.c_str(), nullptr, 16);
    *translation = static_cast<std::uint32_t>(v);
    return true;
}

}  // namespace win
