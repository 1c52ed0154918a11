/*
 * Keeps the user's Windows-style registry keys and string values in one INI file, by default
 * "orvanto/registry.ini" under the config folder, with each key a section and each value a
 * name=value line. Readers parse the whole file on every call. Each change goes through
 * changeHive, which takes a named lock, rereads the file, edits the parsed keys and writes the
 * whole file back atomically. Key paths and value names compare without regard to ASCII case.
 * Values set or deleted under kRunKeyPath are also mirrored as autostart desktop entries.
 */
#include "platform/win/registry.h"

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/win/atomic_file.h"
#include "platform/win/folders.h"
#include "platform/win/ini_file.h"
#include "platform/win/namedlock.h"
#include "platform/win/shortcut.h"
#include "platform/win/strings.h"

namespace win {
namespace {

// INI rules of the hive file: names kept as written (compared here without
// case), nothing taken off values (the escapes carry every character).
constexpr IniRules kHiveRules{false, true, false};

// The default value of a key has the empty name; INI names cannot be empty.
constexpr char kDefaultName[] = "@";

// Selects which part of an INI line a string is escaped for; Section and Name each add characters
// that would end or misread that part.
enum class Part { Section, Name, Value };

// Lowers ASCII letters only; other code units, including non-ASCII letters, compare as they are.
char16_t fold(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Strings of different length never match; otherwise "Software" and "SOFTWARE" compare equal.
bool sameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// Percent-encodes, as two uppercase hex digits, each byte the INI reader could drop or misread. So
// " a" becomes "%20a", and a name "@x" becomes "%40x", which keeps it apart from the default
// value's bare "@". '%', control bytes, DEL and a space at either end are escaped in every part,
// and UTF-8 bytes above 0x7F pass through. Because '%' itself is always escaped, unescape restores
// the exact text.
std::string escape(std::string_view text, Part part) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A one-character text is at both edges, so a lone space is escaped.
        const bool edge = i == 0 || i + 1 == text.size();
        bool esc = c == '%' || c < 0x20 || c == 0x7F || (c == ' ' && edge);
        if (part == Part::Section) esc = esc || c == ']';
        if (part == Part::Name)
            esc = esc || c == '=' || c == ':' ||
                  (i == 0 && (c == '[' || c == ';' || c == '#' || c == kDefaultName[0]));
        if (esc) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// '%' followed by two hex digits of either case becomes that byte; a '%' without two hex digits
// after it is copied as it stands.
std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int h = hexDigit(text[i + 1]), l = hexDigit(text[i + 2]);
            if (h >= 0 && l >= 0) {
                out += static_cast<char>(h * 16 + l);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string hivePath() {
    return configFolder() + "orvanto/registry.ini";
}

// A hive that cannot be opened, including one not yet written, reads as no keys.
std::vector<UserRegistry::Key> readHive(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return UserRegistry::parse(text);
}

// Linear search; the returned pointer is into keys, and a later push_back on the same vector can
// invalidate it.
UserRegistry::Key* findKey(std::vector<UserRegistry::Key>& keys, std::u16string_view path) {
    for (auto& k : keys)
        if (sameName(k.path, path)) return &k;
    return nullptr;
}

// Every public method refuses an empty path or one starting with a backslash.
bool validKeyPath(std::u16string_view key) {
    return !key.empty() && key.front() != u'\\';
}

// Creates the folders above the file first, then writes it with mode 0600 (owner read and write
// only).
bool writeHive(const std::string& path, const std::vector<UserRegistry::Key>& keys) {
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && !createDirectories(path.substr(0, slash + 1))) return false;
    return writeFileAtomically(path, UserRegistry::format(keys), 0600);
}

// Runs one change of the hive under the hive's lock. The change returns
// false to leave the file as it is.
template <typename Change>
bool changeHive(const std::string& path, Change&& change) {
    // The lock name is fixed, so every instance takes the same lock whatever its path_.
    NamedLock lock("orvanto-registry");
    // Without a usable runtime folder there is no lock to take; the write
    // itself is still atomic.
    const bool locked = lock.valid() && lock.lock();
    // Reading after the lock is taken lets the change see writes that other lock holders made
    // since any earlier read, so two concurrent setString calls do not drop each other's values.
    std::vector<UserRegistry::Key> keys = readHive(path);
    bool ok = change(keys);
    // If the change or the write fails, the edited keys are discarded and the file stays as it
    // was.
    if (ok) ok = writeHive(path, keys);
    if (locked) lock.unlock();
    return ok;
}

bool isRunKey(std::u16string_view key) {
    return sameName(key, kRunKeyPath);
}

}  // namespace

// Produces "<autostart folder><name>.desktop", or an empty string when the name is empty, ".",
// ".." or holds a '/' or NUL.
std::string autostartEntryPath(std::u16string_view valueName) {
    const std::string name = utf16ToUtf8(valueName);
    return shellLinkPath(autostartFolder(), {}, name);
}

// An empty path selects the default hive under the config folder.
UserRegistry::UserRegistry(std::string path) : path_(path.empty() ? hivePath() : std::move(path)) {}

// Turns hive text into keys in file order. A section whose path matches an earlier one without
// case is merged into it, and within a key the first of matching names wins, so duplicates in a
// hand-edited file keep their earlier entries.
std::vector<UserRegistry::Key> UserRegistry::parse(std::string_view text) {
    const IniFile ini(text, kHiveRules);
    std::vector<Key> keys;
    for (const auto& [section, values] : ini.sections()) {
        if (section.empty()) continue;  // lines before the first section
        const std::u16string path = utf8ToUtf16(unescape(section));
        Key* key = findKey(keys, path);
        if (!key) {
            keys.push_back({path, {}});
            key = &keys.back();
        }
        for (const auto& [name, value] : values) {
            // A bare "@" is the default value with the empty name; an escaped "%40" decodes to a
            // real name "@".
            const std::u16string n = name == kDefaultName ? u"" : utf8ToUtf16(unescape(name));
            bool known = false;
            for (const auto& v : key->values) known = known || sameName(v.first, n);
            if (!known) key->values.emplace_back(n, utf8ToUtf16(unescape(value)));
        }
    }
    return keys;
}

// Writes each key as a section, then its values, then a blank line. A key with no values still
// gets its section, so empty keys survive a round trip through parse.
std::string UserRegistry::format(const std::vector<Key>& keys) {
    std::string text;
    for (const Key& k : keys) {
        text += "[" + escape(utf16ToUtf8(k.path), Part::Section) + "]\n";
        for (const auto& [name, value] : k.values) {
            text +=
                name.empty() ? std::string(kDefaultName) : escape(utf16ToUtf8(name), Part::Name);
            text += "=" + escape(utf16ToUtf8(value), Part::Value) + "\n";
        }
        text += "\n";
    }
    return text;
}

// Checks without the lock first, so an existing key costs no write.
bool UserRegistry::createKey(std::u16string_view key) {
    if (!validKeyPath(key)) return false;
    if (keyExists(key)) return true;
    // changeHive also returns false when another writer made the key between the two checks; the
    // trailing keyExists turns that case into success.
    return changeHive(path_,
                      [&](std::vector<Key>& keys) {
                          if (findKey(keys, key)) return false;  // made meanwhile: nothing to write
                          keys.push_back({std::u16string(key), {}});
                          return true;
                      }) ||
           keyExists(key);
}

// Rereads the whole file on every call.
bool UserRegistry::keyExists(std::u16string_view key) const {
    std::vector<Key> keys = readHive(path_);
    return validKeyPath(key) && findKey(keys, key) != nullptr;
}

// Creates the key if it is missing. A matching name keeps its stored spelling and only the value
// changes, so setting "path" over "Path" leaves "Path".
bool UserRegistry::setString(std::u16string_view key, std::u16string_view name,
                             std::u16string_view value) {
    if (!validKeyPath(key)) return false;
    const bool ok = changeHive(path_, [&](std::vector<Key>& keys) {
        Key* k = findKey(keys, key);
        if (!k) {
            keys.push_back({std::u16string(key), {}});
            k = &keys.back();
        }
        for (auto& v : k->values) {
            if (sameName(v.first, name)) {
                v.second = value;
                return true;
            }
        }
        k->values.emplace_back(name, value);
        return true;
    });
    // For a Run value, the entry's Exec target is the whole value as one word, with no arguments,
    // and the save result does not affect the return value. The default value (empty name) gets no
    // entry.
    if (ok && isRunKey(key) && !name.empty()) {
        const std::string entry = autostartEntryPath(name);
        if (!entry.empty() && createDirectories(autostartFolder())) {
            ShellLink link;
            link.name = utf16ToUtf8(name);
            link.target = utf16ToUtf8(value);
            saveShellLink(entry, link);
        }
    }
    return ok;
}

// out is written only on success; the default value is read with an empty name.
bool UserRegistry::getString(std::u16string_view key, std::u16string_view name,
                             std::u16string& out) const {
    std::vector<Key> keys = readHive(path_);
    const Key* k = validKeyPath(key) ? findKey(keys, key) : nullptr;
    if (!k) return false;
    for (const auto& v : k->values) {
        if (sameName(v.first, name)) {
            out = v.second;
            return true;
        }
    }
    return false;
}

// Returns true only when the value existed and the hive was rewritten without it; a missing key or
// name writes nothing.
bool UserRegistry::deleteValue(std::u16string_view key, std::u16string_view name) {
    if (!validKeyPath(key)) return false;
    bool found = false;
    const bool ok = changeHive(path_, [&](std::vector<Key>& keys) {
        Key* k = findKey(keys, key);
        if (!k) return false;
        for (auto it = k->values.begin(); it != k->values.end(); ++it) {
            if (sameName(it->first, name)) {
                k->values.erase(it);
                found = true;
                return true;
            }
        }
        return false;
    });
    // The autostart entry is removed whether or not the hive held the value or could be written.
    if (isRunKey(key) && !name.empty()) {
        const std::string entry = autostartEntryPath(name);
        if (!entry.empty()) ::unlink(entry.c_str());
    }
    return ok && found;
}

}  // namespace win
