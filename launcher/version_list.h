#pragma once
// The client version folders that Launcher.xml lists, and the choice among
// them:
//
//   <LauncherInfo>
//     <VersionInfo No="..." zqPath="v2" First="0" Enable="1" Index="5"/>
//   </LauncherInfo>
#include <string>
#include <string_view>
#include <vector>

struct VersionEntry {
    std::u16string no;      // kept, not used in the choice
    std::u16string zqPath;  // the version's folder under the launcher's folder
    int first = 0;          // read, not used by the launcher
    int enable = 1;         // 0 disables the row
    int index = -1;         // the highest enabled index wins

    bool valid() const { return !zqPath.empty() && index != -1; }
};

class VersionList {
public:
    // Reads folder/Launcher.xml; keeps the valid rows whose zqPath names a
    // folder inside `folder` (see versionFolderPath). True when one was kept.
    bool load(const std::string& folder);
    // The enabled row of the highest index, the earliest of equal ones.
    bool choose(VersionEntry& out) const;

    const std::string& baseFolder() const { return baseFolder_; }
    const std::vector<VersionEntry>& rows() const { return rows_; }

private:
    std::string baseFolder_;
    std::vector<VersionEntry> rows_;
};

// The leading decimal number of a text as the C library's wide conversion
// reads it: white space, a sign, digits; 0 when there is none, INT_MAX or
// INT_MIN when it is out of range.
int wideToInt(std::u16string_view text);
