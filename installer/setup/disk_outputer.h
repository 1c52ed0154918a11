#pragma once
// CDiskOutputer: puts the items of one extraction on disk.
//
// Each item's name selects its root folder (see payload_item.h); files are
// written whole, in pieces of at most 4 MiB, always as a new file, so a
// program that runs or maps the old one keeps it. When the name cannot be
// taken (a folder in the way, no right to replace it), the old one is moved
// aside to "<name>.old" (an older ".old" is deleted first) and the write
// tried again, five attempts in all.
//
// One object per extraction, used on the extracting thread.
#include <atomic>
#include <cstddef>
#include <string>

#include "installer/setup/payload_item.h"

class IHalvinObserver;

class CDiskOutputer {
public:
    // installDir: the install folder (UTF-16); a trailing '/' is added when
    // missing. The per-installation set-up folder (AppData root) is made here.
    CDiskOutputer(const std::u16string& installDir, IHalvinObserver* observer);
    CDiskOutputer(const CDiskOutputer&) = delete;
    CDiskOutputer& operator=(const CDiskOutputer&) = delete;

    bool wants(const std::string& /*name*/) const { return true; }
    // name: UTF-8, '/' separators; mode: the item's permission bits. False
    // when the name is refused or the file could not be written.
    bool output(const std::string& name, bool isFolder, const void* bytes, std::size_t size,
                unsigned mode);
    // An item of a kind that is never written (link, device): logged.
    void skip(const std::string& name, const char16_t* kind);
    bool goOn() const { return true; }
    // Progress of item `index` (from 0) of `count`: fraction index * 0.7 / count.
    void progress(int index, int count, const std::u16string& shortName);

    // The folder of a root, ending in '/' (UTF-8).
    const std::string& rootFolder(PayloadRoot root) const;
    // Where the item goes; empty when it is a root entry or refused.
    std::string targetPath(const std::string& name, bool isFolder) const;

private:
    bool writeFile(const std::string& target, const void* bytes, std::size_t size, unsigned mode);

    std::string installDir_;
    std::string appDataRoot_;
    std::string tempRoot_;
    IHalvinObserver* observer_;
};

// The per-installation set-up folder of an install folder:
// <appdata>/studara/setup/<key>/ (created when missing when `create`).
std::string setupFolderOf(const std::u16string& installDir, bool create);
