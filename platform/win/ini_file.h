#pragma once
// The one reader of INI text in the tree, in place of the private-profile
// functions: "[section]" lines, "key=value" lines, and comment lines that
// start with ';' or '#'. Blanks around names and values are dropped; a line
// of another form is skipped, and a section line without its ']' opens a
// section that no lookup finds. A UTF-8 byte-order mark is skipped.
//
// Two sets of rules:
//   kProfileRules   as GetPrivateProfileString reads: section and key names
//                   without letter case, the first of repeated keys counts,
//                   one pair of matching quotes ('' or "") around a value is
//                   removed.
//   kSettingsRules  as settings.ini is read: names as written, the last of
//                   repeated keys counts, values as written.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/win/platwin_api.h"

namespace win {

struct IniRules {
    bool ignoreCase = true;
    bool firstWins = true;
    bool stripQuotes = true;
};
inline constexpr IniRules kProfileRules{true, true, true};
inline constexpr IniRules kSettingsRules{false, false, false};

class PLATWIN_API IniFile {
public:
    using Section = std::map<std::string, std::string>;

    explicit IniFile(IniRules rules = kProfileRules);
    IniFile(std::string_view text, IniRules rules);

    // Reads the file in place of what was held; false (and nothing held)
    // when it cannot be read.
    bool load(const std::string& path);
    // Adds the text's sections and keys to what is held.
    void parse(std::string_view text);

    // The value, or null when the section or the key is missing.
    const std::string* find(std::string_view section, std::string_view key) const;
    // Everything read; under the profile rules names are in lower case.
    const std::map<std::string, Section>& sections() const { return sections_; }

private:
    std::string name(std::string_view text) const;

    IniRules rules_;
    std::map<std::string, Section> sections_;
};

// GetPrivateProfileInt's reading of a value: an optional sign, an optional
// base prefix (0x, 0o, 0b), digits up to the first that does not belong;
// no digits give 0, a negative number its 32-bit two's complement. An empty
// value gives defaultValue, as a missing key does.
PLATWIN_API std::uint32_t profileInt(std::string_view value, std::uint32_t defaultValue);

// WritePrivateProfileString's change of one value: the first line of that
// key in the first section of that name (names without letter case) is
// replaced, else the key is added at the end of the section, else the
// section is added at the end of the file, which is made when missing. The
// rest of the text stays as it was. The file is replaced whole (written
// beside it, then renamed). False when a name or the value holds a line
// break, the section name a ']', the key a '=' or the key is empty, or the
// file cannot be written.
PLATWIN_API bool writeProfileString(const std::string& path, std::string_view section,
                                    std::string_view key, std::string_view value);

}  // namespace win
