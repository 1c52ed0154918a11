/*
 * Merges section/key/value settings into INI text and swaps the file for the merged text in one
 * atomic write. The first successful write() keeps the file's earlier text, or notes that it was
 * missing, so restore() can put it back after any number of writes. restore() does nothing until a
 * write has succeeded, and it clears that mark, so a second call returns true without touching the
 * file.
 */
#include "sim/client_settings.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/win/atomic_file.h"

namespace {

// A line of only spaces, tabs and carriage returns trims to empty; for example "  a=b\r" becomes
// "a=b".
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// "[name]" gives name; any other line gives nothing.
bool sectionOf(const std::string& line, std::string& name) {
    const std::string t = trim(line);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
    name = trim(t.substr(1, t.size() - 2));
    return true;
}

// A comment line (";" or "#") or a line without "=" gives an empty key, so it matches no setting.
std::string keyOf(const std::string& line) {
    const std::string t = trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') return {};
    const auto eq = t.find('=');
    return eq == std::string::npos ? std::string() : trim(t.substr(0, eq));
}

}  // namespace

ClientSettings::ClientSettings(std::string path) : path_(std::move(path)) {}

std::string ClientSettings::merge(const std::string& text,
                                  const std::vector<SettingValue>& values) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (const SettingValue& v : values) {
        const std::string entry = v.key + "=" + v.value;
        std::string current;
        bool inSection = false;
        // Starts at the line after the header and moves past each later non-blank line, so an
        // added key goes before the section's trailing blank lines. In "[a]","x=1","","[b]",
        // adding y to a inserts at index 2, before the blank line.
        std::size_t sectionEnd = std::string::npos;  // after the section's last key line
        bool done = false;
        for (std::size_t i = 0; i < lines.size() && !done; ++i) {
            std::string name;
            if (sectionOf(lines[i], name)) {
                // A section named twice is searched in both places; the last header's end is where
                // a new key goes.
                inSection = name == v.section;
                if (inSection) sectionEnd = i + 1;
                continue;
            }
            if (!inSection) continue;
            if (keyOf(lines[i]) == v.key) {
                lines[i] = entry;
                done = true;
            } else if (!trim(lines[i]).empty()) {
                sectionEnd = i + 1;
            }
        }
        if (done) continue;
        if (sectionEnd != std::string::npos) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), entry);
        } else {
            // A blank line separates a new section from non-blank text above it.
            if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
            lines.push_back("[" + v.section + "]");
            lines.push_back(entry);
        }
    }
    std::string out;
    // Every line, the last one too, ends with "\n".
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

bool ClientSettings::write(const std::vector<SettingValue>& values) {
    std::ifstream in(path_, std::ios::binary);
    std::string text;
    if (in) {
        std::ostringstream s;
        s << in.rdbuf();
        text = s.str();
    }
    // Only the first successful write records the earlier state, because a failed write leaves
    // written_ false.
    if (!written_) {
        existed_ = static_cast<bool>(in);
        original_ = text;
    }
    if (!win::writeFileAtomically(path_, merge(text, values), 0600)) return false;
    written_ = true;
    return true;
}

bool ClientSettings::restore() {
    if (!written_) return true;
    written_ = false;
    // There was no file before, so restoring means deleting the written one.
    if (!existed_) return std::remove(path_.c_str()) == 0;
    return win::writeFileAtomically(path_, original_, 0644);
}
