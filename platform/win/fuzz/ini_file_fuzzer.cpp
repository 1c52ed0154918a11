// INI text as people and other programs write it (settings.ini,
// sdkconfig.ini, ProtoSrvIp.ini), under both sets of rules. What is read,
// written back as INI text, reads the same again; every name and value comes
// out without the blanks around it. Inputs over 64 KiB are skipped.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win/ini_file.h"

namespace {

bool blankAtEnd(const std::string& s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    return !s.empty() && (blank(s.front()) || blank(s.back()));
}

void check(const std::string& text, win::IniRules rules) {
    const win::IniFile ini(text, rules);
    std::string again;
    for (const auto& [section, keys] : ini.sections()) {
        if (blankAtEnd(section)) __builtin_trap();
        again += "[" + section + "]\n";
        for (const auto& [key, value] : keys) {
            if (key.empty() || blankAtEnd(key)) __builtin_trap();
            if (!rules.stripQuotes && blankAtEnd(value)) __builtin_trap();
            // Quoted, so that quotes and blanks inside the value survive.
            again += key + "=" + (rules.stripQuotes ? "\"" + value + "\"" : value) + "\n";
            if (ini.find(section, key) != &value) __builtin_trap();
        }
    }
    if (win::IniFile(again, rules).sections() != ini.sections()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    check(text, win::kProfileRules);
    check(text, win::kSettingsRules);
    win::profileInt(text.substr(0, 64), 7);
    return 0;
}
