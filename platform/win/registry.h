#pragma once
// The current user's registry hive (HKEY_CURRENT_USER), for REG_SZ values, in
// place of RegCreateKeyEx, RegOpenKeyEx, RegSetValueEx, RegQueryValueEx and
// RegDeleteValue.
//
// One INI file holds the hive, configFolder() + "orvanto/registry.ini": one
// section per key path ("[Software\studara]"), one "name=value" line per
// value, in UTF-8. Key paths and value names compare without regard to ASCII
// case, as the registry's do. What INI text cannot carry is written as %XX
// (the '%' itself, control characters, blanks at either end of a text, ']'
// in key paths, and '=', ':' and a leading '[', ';' or '#' in value names),
// so every text comes back as it was set.
//
// A change reads the file again, applies itself and replaces the file whole
// (a temporary file, fsync, rename) under a named lock, so processes that
// change the hive at the same time never lose each other's values, and a
// crash leaves either the old file or the new one. Reads take no lock.
//
// Setting or deleting a value of the Run key also writes or removes the
// autostart entry <config>/autostart/<name>.desktop that starts the value's
// program when the user logs in.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/platwin_api.h"

namespace win {

// HKCU\Software\Microsoft\Windows\CurrentVersion\Run.
inline constexpr char16_t kRunKeyPath[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class PLATWIN_API UserRegistry {
public:
    // The hive in `path`; empty: the user's own file.
    explicit UserRegistry(std::string path = {});

    const std::string& path() const { return path_; }

    // RegCreateKeyEx: true when the key exists afterwards.
    bool createKey(std::u16string_view key);
    // RegOpenKeyEx: true when the key exists.
    bool keyExists(std::u16string_view key) const;
    // RegSetValueEx (REG_SZ), creating the key when missing. False when the
    // hive could not be written; an empty value name is the key's default.
    bool setString(std::u16string_view key, std::u16string_view name, std::u16string_view value);
    // RegQueryValueEx: false when the key or the value is missing.
    bool getString(std::u16string_view key, std::u16string_view name, std::u16string& out) const;
    // RegDeleteValue: false when the value was not there or the hive could
    // not be written.
    bool deleteValue(std::u16string_view key, std::u16string_view name);

    // The hive as text and back, for the file and for tests. Names and
    // values are UTF-16 here. Keys that differ only in case are merged, the
    // first value of a name counts.
    struct Key {
        std::u16string path;
        std::vector<std::pair<std::u16string, std::u16string>> values;
    };
    static std::vector<Key> parse(std::string_view text);
    static std::string format(const std::vector<Key>& keys);

private:
    std::string path_;
};

// The autostart entry that a value of the Run key stands for:
// <config>/autostart/<name>.desktop; empty when the name cannot be a file name.
PLATWIN_API std::string autostartEntryPath(std::u16string_view valueName);

}  // namespace win
