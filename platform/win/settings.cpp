/*
 * Reads settings.ini from the application root into one process-wide table on the first lookup,
 * and answers every later lookup from that table under g_mutex. reloadSettings empties the table
 * so that the next lookup reads the file again.
 */
#include "platform/win/settings.h"

#include <mutex>

#include "platform/win/folders.h"
#include "platform/win/ini_file.h"

namespace win {
namespace {

IniFile load() {
    IniFile t(kSettingsRules);
    t.load(applicationRoot() + "settings.ini");
    return t;
}

std::mutex g_mutex;
bool g_loaded = false;
IniFile g_table(kSettingsRules);

}  // namespace

std::string settingString(const std::string& section, const std::string& key,
                          const std::string& defaultValue) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_loaded) {
        g_table = load();
        g_loaded = true;
    }
    const std::string* v = g_table.find(section, key);
    return v ? *v : defaultValue;
}

long long settingInt(const std::string& section, const std::string& key, long long defaultValue) {
    // A missing key and a key with an empty value both give defaultValue.
    const std::string v = settingString(section, key, {});
    if (v.empty()) return defaultValue;
    try {
        std::size_t used = 0;
        // Base 0 reads "0x1F" as 31 and "017" as 15. Trailing text such as "12ms" or an
        // out-of-range number gives defaultValue.
        const long long n = std::stoll(v, &used, 0);
        return used == v.size() ? n : defaultValue;
    } catch (...) {
        return defaultValue;
    }
}

void reloadSettings() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_loaded = false;
    g_table = IniFile(kSettingsRules);
}

}  // namespace win
