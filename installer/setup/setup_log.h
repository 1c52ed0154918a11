#pragma once
// SetupLog: the installer's own log, "setupV2.log" in the folder
// studara/setup/ under the user's application-data folder.
//
// UTF-16 little-endian text that starts with a byte-order mark, one entry a
// line: "[2024-05-01 09:30:00] HalvinCore::doAfterDecompress, ...\r\n", in
// local time. A file that is empty or larger than 1 MiB when the log opens
// it is started again. Entries are written whole, one at a time, from any
// thread; a file that cannot be opened loses the entry, and the next entry
// tries again.
#include <string>

class SetupLog {
public:
    // The file name in the log folder; takes effect at the next open.
    static void setFileName(const std::u16string& name);
    // A printf-style entry (see platform/win/format.h: %s takes UTF-16 text,
    // %S UTF-8). A bad format writes the format text itself.
    static void write(const char16_t* format, ...);

    // Folder and file name the next open uses.
    static std::string filePath();
    // Closes the file, so that the next entry opens it again (a new run).
    static void close();
};
