#include "platform/win/settings.h"

#include <fstream>
#include <map>
#include <mutex>

#include "platform/win/folders.h"

namespace win {
namespace {

using Table = std::map<std::string, std::map<std::string, std::string>>;

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

Table load() {
    Table t;
    std::ifstream in(applicationRoot() + "settings.ini");
    std::string line, section;
    while (std::getline(in, line)) {
        line = trimmed(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = trimmed(line.substr(1, line.size() - 2));
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        t[section][trimmed(line.substr(0, eq))] = trimmed(line.substr(eq + 1));
    }
    return t;
}

std::mutex g_mutex;
bool g_loaded = false;
Table g_table;

}  // namespace

std::string settingString(const std::string& section, const std::string& key,
                          const std::string& defaultValue) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_loaded) {
        g_table = load();
        g_loaded = true;
    }
    const auto s = g_table.find(section);
    if (s == g_table.end()) return defaultValue;
    const auto k = s->second.find(key);
    return k == s->second.end() ? defaultValue : k->second;
}

long long settingInt(const std::string& section, const std::string& key, long long defaultValue) {
    const std::string v = settingString(section, key, {});
    if (v.empty()) return defaultValue;
    try {
        std::size_t used = 0;
        const long long n = std::stoll(v, &used, 0);
        return used == v.size() ? n : defaultValue;
    } catch (...) {
        return defaultValue;
    }
}

void reloadSettings() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_loaded = false;
    g_table.clear();
}

}  // namespace win
