/*
 * Reads INI text into a map of sections, each a map of keys to values, and rewrites one key of an
 * INI file in place. Parsing trims blanks, skips comments, and stores names lowercased when
 * ignoreCase is set, so find folds its arguments through the same name function.
 * writeProfileString works on the file's own lines instead, matching names case-insensitively, and
 * profileInt turns a value into a number.
 */
#include "platform/win/ini_file.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace win {
namespace {

constexpr std::string_view kBlanks = " \t\r";

// Gives an empty view for all-blank text; a newline is not trimmed since callers already cut lines
// at it, but a CR left by CRLF endings is.
std::string_view trimmed(std::string_view s) {
    const auto b = s.find_first_not_of(kBlanks);
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(kBlanks);
    return s.substr(b, e - b + 1);
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool holdsLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

IniFile::IniFile(IniRules rules) : rules_(rules) {}

IniFile::IniFile(std::string_view text, IniRules rules) : rules_(rules) {
    parse(text);
}

std::string IniFile::name(std::string_view text) const {
    std::string n(text);
    if (rules_.ignoreCase)
        for (char& c : n) c = lower(c);
    return n;
}

bool IniFile::load(const std::string& path) {
    // Cleared first, so a missing or unreadable file leaves no sections and returns false; parse
    // itself only adds to what is already there.
    sections_.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return false;
    parse(text.str());
    return true;
}

void IniFile::parse(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // Keys that come before any header land in the section with an empty name.
    Section* section = &sections_[std::string()];
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, nl));
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            const auto close = line.find(']');
            // A header without ']' sets section to null, so the lines after it are dropped until
            // the next valid header.
            section = close == std::string_view::npos
                          ? nullptr
                          : &sections_[name(trimmed(line.substr(1, close - 1)))];
            continue;
        }
        const auto eq = line.find('=');
        if (!section || eq == std::string_view::npos) continue;
        const std::string_view key = trimmed(line.substr(0, eq));
        if (key.empty()) continue;
        std::string_view value = trimmed(line.substr(eq + 1));
        // Only a matching pair is removed: 'a' becomes a, while a value opening with one kind of
        // quote and ending with the other stays whole.
        if (rules_.stripQuotes && value.size() >= 2 &&
            (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // With firstWins a repeated key keeps its first value; otherwise each later line
        // overwrites it.
        if (rules_.firstWins)
            section->try_emplace(name(key), value);
        else
            (*section)[name(key)] = std::string(value);
    }
}

const std::string* IniFile::find(std::string_view section, std::string_view key) const {
    const auto s = sections_.find(name(section));
    if (s == sections_.end()) return nullptr;
    const auto k = s->second.find(name(key));
    return k == s->second.end() ? nullptr : &k->second;
}

bool writeProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
    // A line break in any part would write extra lines that read back differently, so such calls
    // fail before the file is touched.
    if (holdsLineBreak(section) || holdsLineBreak(key) || holdsLineBreak(value)) return false;
    section = trimmed(section);
    key = trimmed(key);
    // A ']' in the section would end its header early and an '=' in the key would split it
    // elsewhere on reading, so both are refused.
    if (key.empty() || section.find(']') != std::string_view::npos ||
        key.find('=') != std::string_view::npos)
        return false;

    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::ostringstream all;
            all << in.rdbuf();
            text = all.str();
        }
    }
    std::vector<std::string> lines;
    for (std::string_view rest = text; !rest.empty();) {
        const auto nl = rest.find('\n');
        lines.emplace_back(rest.substr(0, nl));
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    }
    const std::string entry = std::string(key) + "=" + std::string(value);

    // The section's header, its last value line and the key's first line.
    std::size_t header = std::string::npos, last = std::string::npos, at = std::string::npos;
    bool inside = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = trimmed(lines[i]);
        if (i == 0 && line.substr(0, 3) == "\xEF\xBB\xBF") line = trimmed(line.substr(3));
        if (!line.empty() && line[0] == '[') {
            if (inside) break;
            const auto close = line.find(']');
            if (close != std::string_view::npos &&
                sameName(trimmed(line.substr(1, close - 1)), section)) {
                inside = true;
                // last follows the section's last non-comment line, so a new key goes right after
                // it, ahead of any trailing comments or blank lines.
                header = last = i;
            }
            continue;
        }
        if (!inside || line.empty() || line[0] == ';' || line[0] == '#') continue;
        last = i;
        const auto eq = line.find('=');
        if (eq != std::string_view::npos && sameName(trimmed(line.substr(0, eq)), key)) {
            at = i;
            break;
        }
    }
    if (at != std::string::npos) {
        lines[at] = entry;
    } else if (header != std::string::npos) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last + 1), entry);
    } else {
        // A new section is set apart from earlier text by one blank line unless the file already
        // ends with one.
        if (!lines.empty() && !trimmed(lines.back()).empty()) lines.emplace_back();
        lines.push_back("[" + std::string(section) + "]");
        lines.push_back(entry);
    }

    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    // Written to a temporary file named with the process id, then renamed over the target in one
    // step; on any failure the temporary file is removed.
    const std::string temp = path + ".tmp" + std::to_string(getpid());
    {
        std::ofstream o(temp, std::ios::binary | std::ios::trunc);
        if (!o) return false;
        o << out;
        o.flush();
        if (!o) {
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

std::uint32_t profileInt(std::string_view value, std::uint32_t defaultValue) {
    if (value.empty()) return defaultValue;
    bool negative = false;
    if (value[0] == '+' || value[0] == '-') {
        negative = value[0] == '-';
        value.remove_prefix(1);
    }
    std::uint32_t base = 10;
    if (value.size() >= 2 && value[0] == '0') {
        const char p = lower(value[1]);
        if (p == 'x' || p == 'o' || p == 'b') {
            base = p == 'x' ? 16 : p == 'o' ? 8 : 2;
            value.remove_prefix(2);
        }
    }
    std::uint32_t n = 0;  // wraps, as the profile reader's does
    for (const char c : value) {
        const char l = lower(c);
        std::uint32_t d;
        if (l >= '0' && l <= '9')
            d = static_cast<std::uint32_t>(l - '0');
        else if (l >= 'a' && l <= 'f')
            d = static_cast<std::uint32_t>(l - 'a' + 10);
        else
            break;
        // A digit outside the base ends the number: "0b102" reads 1 and 0 in base 2 and stops at
        // 2, giving 2; "12abc" stops at a and gives 12.
        if (d >= base) break;
        n = n * base + d;
    }
    // A minus sign negates in unsigned arithmetic, so "-1" gives 4294967295.
    return negative ? 0u - n : n;
}

}  // namespace win
