#pragma once
// Dated log folders: "ZelOrvantoTCR_%04d-%02d-%02d(%02d-%02d-%02d)[%02d]_<ms>"
// (local date and time, index, creation time in milliseconds since 1970).
// QobFolder reads a folder's name back and tells whether it is one of the
// component's dated folders: the prefix matches exactly, date, index and
// time are present and the time lies in the past.
#include <cstdint>
#include <filesystem>
#include <string>

namespace ZelStatis {

class QobFolder {
public:
    QobFolder() = default;
    explicit QobFolder(const std::filesystem::path& path) { set(path); }

    // Fills the fields from the path; a later call overwrites what it reaches.
    void set(const std::filesystem::path& path);

    std::filesystem::path path;
    std::u16string name;
    std::u16string prefix;
    std::u16string date;
    std::uint64_t time = 0;  // defined only for a valid folder
    std::u16string indexText;
    std::int32_t index = 0;  // defined only for a valid folder
    bool valid = false;
};

// folder + "ZelOrvantoTCR" + the stamp of the local time now and the index +
// the milliseconds now.
std::filesystem::path newFolderPath(const std::filesystem::path& folder, std::int32_t index);

// Name readers on a folder path ("INVALID", "-1" or 0 when the path is not
// an existing folder or the part is missing).
std::u16string zFolderPrefix(const std::filesystem::path& path);
std::u16string zFolderDate(const std::filesystem::path& path);
std::u16string zFolderIndex(const std::filesystem::path& path);
std::uint64_t zFolderTime(const std::filesystem::path& path);

}  // namespace ZelStatis
