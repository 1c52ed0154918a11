// settings.ini as an installer or a user left it, read through the settings
// reader. The first line names the section and key asked for ("section key");
// the whole input is the file. Inputs over 64 KiB are skipped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/win/folders.h"
#include "platform/win/settings.h"
#include "testing/fuzz_support.h"

namespace {

// The application root of this process: a folder of its own under TMPDIR.
const std::string& settingsFile() {
    static const std::string file = [] {
        const std::string root = fuzzScratchPath("settings_fuzz", "/");
        win::createDirectories(root);
        setenv("APPLICATION_ROOT_PATH", root.c_str(), 1);
        return root + "settings.ini";
    }();
    return file;
}

bool trimmed(const std::string& s) {
    static const std::string_view blanks(" \t\r\n");
    return s.empty() || (blanks.find(s.front()) == std::string_view::npos &&
                         blanks.find(s.back()) == std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::ofstream(settingsFile(), std::ios::binary | std::ios::trunc) << text;

    const std::string first = text.substr(0, text.find('\n'));
    const auto space = first.find(' ');
    const std::string section = first.substr(0, space);
    const std::string key = space == std::string::npos ? "" : first.substr(space + 1);

    win::reloadSettings();
    const std::string value = win::settingString(section, key, "\x01");
    if (value != "\x01" && !trimmed(value)) __builtin_trap();
    win::settingInt(section, key, -1);
    win::settingString("kornel", "LogRecordKey", "");
    win::settingInt("nerrit", "Port", 0);
    return 0;
}
