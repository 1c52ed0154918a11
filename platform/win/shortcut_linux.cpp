/*
 * Reads, writes and rewrites freedesktop desktop entries that stand in for Windows shell links,
 * and finds the XDG folders they go into. Writing turns a ShellLink into text by quoting each Exec
 * word (quoteExecWord) and then applying the file's string escapes (escapeEntryValue). Reading
 * undoes these in the opposite order: unescapeEntryValue, then splitExecValue. parseDesktopEntry
 * and retargetShellLink share splitLines and keyValue, and both count only the first "[Desktop
 * Entry]" group and the first of repeated keys.
 */
#include "platform/win/shortcut.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/win/atomic_file.h"
#include "platform/win/folders.h"

namespace win {
namespace {

// An empty path becomes "/".
std::string withSlash(std::string p) {
    if (p.empty() || p.back() != '/') p += '/';
    return p;
}

// HOME unset or empty falls back to "/tmp".
std::string home() {
    const char* h = std::getenv("HOME");
    return h && *h ? h : "/tmp";
}

bool plainPart(const std::string& s) {
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos &&
           s.find('\0') == std::string::npos;
}

// Characters that force an Exec word into double quotes.
bool reserved(char c) {
    switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '"':
        case '\'':
        case '\\':
        case '>':
        case '<':
        case '~':
        case '|':
        case '&':
        case ';':
        case '$':
        case '*':
        case '?':
        case '#':
        case '(':
        case ')':
        case '`':
            return true;
        default:
            return false;
    }
}

// Returns false when the file cannot be opened or a read error occurs.
bool readWhole(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// One line of the text: [begin, end) without its line break.
struct Line {
    std::size_t begin;
    std::size_t end;
    std::size_t next;  // start of the following line
};

// Gives no line for empty text and none after a final '\n'. A '\r' before the break is left out of
// [begin, end) but stays inside [begin, next), so callers that copy whole lines keep the file's
// own line ends.
std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        const std::size_t next = eol == std::string_view::npos ? text.size() : eol + 1;
        if (eol == std::string_view::npos) eol = text.size();
        std::size_t end = eol;
        if (end > pos && text[end - 1] == '\r') --end;
        lines.push_back({pos, end, next});
        pos = next;
    }
    return lines;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// "Key=Value" of a line: false for anything else.
bool keyValue(std::string_view line, std::string_view& key, std::string_view& value) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    key = trim(line.substr(0, eq));
    value = trim(line.substr(eq + 1));
    return !key.empty();
}

// Any line starting with '[' ends the current group, whatever its name.
bool isGroupHeader(std::string_view line) {
    return !line.empty() && line.front() == '[';
}

// Quotes the target and each argument as one word and joins them with single spaces.
std::string execValue(const std::string& target, const std::vector<std::string>& arguments) {
    std::string exec = quoteExecWord(target);
    for (const std::string& a : arguments) exec += ' ' + quoteExecWord(a);
    return exec;
}

}  // namespace

// XDG_DESKTOP_DIR from the environment wins, then the same variable read from user-dirs.dirs (with
// home() passed as the home folder), then ~/Desktop.
std::string desktopFolder() {
    if (const char* v = std::getenv("XDG_DESKTOP_DIR"); v && *v) return withSlash(v);
    std::ifstream in(configFolder() + "user-dirs.dirs", std::ios::binary);
    if (in) {
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        const std::string dir = userDirFromConfig(text, "XDG_DESKTOP_DIR", home());
        if (!dir.empty()) return withSlash(dir);
    }
    return withSlash(home() + "/Desktop");
}

std::string applicationsFolder() {
    return appDataFolder() + "applications/";
}

std::string autostartFolder() {
    return configFolder() + "autostart/";
}

// For folder "/a/apps", sub-folders {"Game", "Tools"} and name "Editor", gives
// "/a/apps/Game-Tools-Editor.desktop"; with no sub-folders, gives "/a/apps/Editor.desktop".
std::string shellLinkPath(const std::string& folder, const std::vector<std::string>& subFolders,
                          const std::string& name) {
    if (folder.empty() || !plainPart(name)) return {};
    std::string file;
    for (const std::string& sub : subFolders) {
        if (!plainPart(sub)) return {};
        file += sub + '-';
    }
    return withSlash(folder) + file + name + ".desktop";
}

// Quotes an empty word and any word with a reserved character, and inside quotes puts a backslash
// before '"', '`', '$' and '\'. '%' is doubled either way, so "50% off" becomes "\"50%% off\"" and
// "a%b" becomes "a%%b".
std::string quoteExecWord(std::string_view word) {
    bool quote = word.empty();
    for (char c : word)
        if (reserved(c)) quote = true;
    std::string out;
    if (quote) out += '"';
    for (char c : word) {
        if (c == '%') {
            out += "%%";
            continue;
        }
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        out += c;
    }
    if (quote) out += '"';
    return out;
}

// Blanks separate words. A double quote starts a word that runs to the closing quote, and inside
// it only the four escapes are allowed. Outside quotes nothing is escaped, so "\"a\"b" yields the
// two words "a" and "b".
bool splitExecValue(std::string_view value, std::vector<std::string>& words) {
    words.clear();
    std::size_t i = 0;
    while (i < value.size()) {
        if (value[i] == ' ' || value[i] == '\t') {
            ++i;
            continue;
        }
        std::string word;
        bool quoted = false;
        if (value[i] == '"') {
            quoted = true;
            ++i;
            for (;;) {
                if (i >= value.size()) return false;  // no closing quote
                const char c = value[i++];
                if (c == '"') break;
                if (c == '\\') {
                    if (i >= value.size()) return false;
                    const char e = value[i++];
                    if (e != '"' && e != '`' && e != '$' && e != '\\') return false;
                    word += e;
                    continue;
                }
                word += c;
            }
        } else {
            while (i < value.size() && value[i] != ' ' && value[i] != '\t') word += value[i++];
        }
        // Field codes: %% is a '%', the others stand for what a launcher
        // fills in and are dropped.
        std::string plain;
        // A word made only of field codes disappears, but a quoted one stays as an empty word:
        // "prog %U --x" gives {"prog", "--x"}, while "prog \"%f\"" gives {"prog", ""}. An unknown
        // code or a trailing '%' is kept as written, and "a%fb" gives "ab".
        bool onlyCodes = !word.empty();
        for (std::size_t k = 0; k < word.size(); ++k) {
            if (word[k] == '%' && k + 1 < word.size()) {
                const char code = word[k + 1];
                if (code == '%') {
                    plain += '%';
                    onlyCodes = false;
                    ++k;
                    continue;
                }
                if (std::string_view("fFuUdDnNickvm").find(code) != std::string_view::npos) {
                    ++k;
                    continue;
                }
            }
            plain += word[k];
            onlyCodes = false;
        }
        if (!onlyCodes || quoted) words.push_back(std::move(plain));
    }
    return true;
}

// Backslash, newline, tab and CR are always escaped, and a space only at either end becomes \s. A
// backslash that quoteExecWord put into Exec is doubled again here, so a quoted Exec word holding
// one '\' is stored with four.
std::string escapeEntryValue(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case ' ':
                // Readers drop blanks around '=' and at the end of a line.
                if (i == 0 || i + 1 == text.size())
                    out += "\\s";
                else
                    out += ' ';
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A backslash at the very end of the text is copied as it stands.
std::string unescapeEntryValue(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const char e = text[i + 1];
        switch (e) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                // Not an escape of the file: left for the Exec quoting to read.
                out += c;
                out += e;
        }
        ++i;
    }
    return out;
}

// Path and Icon lines are left out when empty; Name is written even when empty.
std::string desktopEntryText(const ShellLink& link) {
    std::string text = "[Desktop Entry]\nType=Application\n";
    text += "Name=" + escapeEntryValue(link.name) + "\n";
    text += "Exec=" + escapeEntryValue(execValue(link.target, link.arguments)) + "\n";
    if (!link.workingFolder.empty()) text += "Path=" + escapeEntryValue(link.workingFolder) + "\n";
    if (!link.icon.empty()) text += "Icon=" + escapeEntryValue(link.icon) + "\n";
    return text;
}

// An empty path, which shellLinkPath returns for a bad name, writes nothing.
bool saveShellLink(const std::string& path, const ShellLink& link) {
    if (path.empty()) return false;
    return writeFileAtomically(path, desktopEntryText(link), 0755);
}

// out is reset first, so fields absent from the file stay empty. A malformed first Exec returns
// false at once, and an Exec whose first word is empty, such as "\"\"", is refused at the end.
bool parseDesktopEntry(std::string_view text, ShellLink& out) {
    out = ShellLink{};
    bool inGroup = false, seenGroup = false;
    bool haveName = false, haveExec = false, havePath = false, haveIcon = false;
    std::vector<std::string> words;
    for (const Line& l : splitLines(text)) {
        const std::string_view line = text.substr(l.begin, l.end - l.begin);
        if (isGroupHeader(line)) {
            // Only the first "[Desktop Entry]" counts.
            inGroup = !seenGroup && line == "[Desktop Entry]";
            seenGroup = seenGroup || inGroup;
            continue;
        }
        std::string_view key, value;
        if (!inGroup || line.empty() || line.front() == '#' || !keyValue(line, key, value))
            continue;
        // The first of repeated keys counts.
        if (key == "Name" && !haveName) {
            out.name = unescapeEntryValue(value);
            haveName = true;
        } else if (key == "Exec" && !haveExec) {
            haveExec = splitExecValue(unescapeEntryValue(value), words) && !words.empty();
            if (!haveExec) return false;
            out.target = words.front();
            out.arguments.assign(words.begin() + 1, words.end());
        } else if (key == "Path" && !havePath) {
            out.workingFolder = unescapeEntryValue(value);
            havePath = true;
        } else if (key == "Icon" && !haveIcon) {
            out.icon = unescapeEntryValue(value);
            haveIcon = true;
        }
    }
    return haveExec && !out.target.empty();
}

bool loadShellLink(const std::string& path, ShellLink& out) {
    std::string text;
    return readWhole(path, text) && parseDesktopEntry(text, out);
}

// Parses the file first, both to refuse files that are not entries and to reuse their arguments.
// Those arguments pass through splitExecValue, so field codes such as %U in the old Exec are not
// written back.
bool retargetShellLink(const std::string& path, const std::string& target,
                       const std::string& workingFolder) {
    std::string text;
    ShellLink link;
    if (!readWhole(path, text) || !parseDesktopEntry(text, link)) return false;
    const std::string exec = "Exec=" + escapeEntryValue(execValue(target, link.arguments));
    const std::string pathLine = "Path=" + escapeEntryValue(workingFolder);
    std::string out;
    bool inGroup = false, seenGroup = false, execDone = false, pathDone = false;
    // Runs when the Desktop Entry group ends: if the group had no Path line, one is added after
    // its last line, unless workingFolder is empty.
    auto endGroup = [&] {
        if (!inGroup) return;
        if (!pathDone && !workingFolder.empty()) out += pathLine + "\n";
        pathDone = true;
    };
    // Copies a line with its own break and adds '\n' only to a last line that had none.
    auto keep = [&](std::string_view whole) {
        out += whole;
        if (whole.empty() || whole.back() != '\n') out += '\n';
    };
    for (const Line& l : splitLines(text)) {
        const std::string_view line = std::string_view(text).substr(l.begin, l.end - l.begin);
        const std::string_view whole = std::string_view(text).substr(l.begin, l.next - l.begin);
        if (isGroupHeader(line)) {
            endGroup();
            inGroup = !seenGroup && line == "[Desktop Entry]";
            seenGroup = seenGroup || inGroup;
            keep(whole);
            continue;
        }
        std::string_view key, value;
        if (inGroup && !line.empty() && line.front() != '#' && keyValue(line, key, value)) {
            // Only the first Exec and first Path of the group are replaced; rewritten lines end in
            // '\n' even in a file with CRLF line ends.
            if (key == "Exec" && !execDone) {
                out += exec + "\n";
                execDone = true;
                continue;
            }
            if (key == "Path" && !pathDone) {
                // An empty workingFolder removes the existing Path line.
                if (!workingFolder.empty()) out += pathLine + "\n";
                pathDone = true;
                continue;
            }
        }
        keep(whole);
    }
    endGroup();
    struct stat st {};
    // Keeps the old file's permission bits, including the executable bits desktops need; uses 0644
    // if stat fails.
    const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    return writeFileAtomically(path, out, mode);
}

}  // namespace win
