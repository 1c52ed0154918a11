#pragma once
// CDiskOutputer: puts the items of one extraction on disk, all of them or
// none.
//
// Each item's name selects its root folder (see payload_item.h). While the
// archive is decoded, each file item is written to a staging folder of its
// root (a hidden folder made inside the root, so that putting it into place
// is a rename on the same file system) and folder items are noted. Once
// every item has decoded, its checksum held and it was written, finish()
// checks that every file can be put into place (no file in the way of its
// folders, folders that can be written), runs the step given to
// setBeforePlacing (the clean-up of the old installation), and then puts the
// items into place in archive order. Until then nothing outside the staging
// folders has changed; discard() removes them (and the install folder when
// it was made for them and stays empty), as does the destructor when
// finish() was not reached.
//
// A file goes into place as a new file in place of the old one, so a
// program that runs or maps the old one keeps it. When the name cannot be
// taken (a folder in the way), the old one is moved aside to "<name>.old"
// (an older ".old" is deleted first) and the move tried again, five
// attempts in all. A place on another file system than its staging folder
// (a linked sub-folder) gets a copy. Should putting an item into place still
// fail after the check (a failing disk), the items placed before it stay.
//
// One object per extraction. output() is called on one thread at a time;
// finish() and discard() after the last output() has returned.
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "installer/setup/payload_item.h"

class IHalvinObserver;

class CDiskOutputer {
public:
    // installDir: the install folder (UTF-16); a trailing '/' is added when
    // missing. The per-installation set-up folder (AppData root) is made here.
    CDiskOutputer(const std::u16string& installDir, IHalvinObserver* observer);
    ~CDiskOutputer();
    CDiskOutputer(const CDiskOutputer&) = delete;
    CDiskOutputer& operator=(const CDiskOutputer&) = delete;

    bool wants(const std::string& /*name*/) const { return true; }
    // name: UTF-8, '/' separators; mode: the item's permission bits. Stages
    // the item; false when the name is refused or the file could not be
    // written to its staging folder.
    bool output(const std::string& name, bool isFolder, const void* bytes, std::size_t size,
                unsigned mode);
    // An item of a kind that is never written (link, device): logged.
    void skip(const std::string& name, const char16_t* kind);
    bool goOn() const { return true; }
    // Progress of item `index` (from 0) of `count`: fraction index * 0.7 / count.
    void progress(int index, int count, const std::u16string& shortName);

    // A step run once every item is staged and can be placed, right before
    // the first is placed.
    void setBeforePlacing(std::function<void()> step) { beforePlacing_ = std::move(step); }
    // Puts the staged items into place (see above). False when one cannot be
    // placed; failedItem (when given) then receives its name.
    bool finish(std::string* failedItem);
    // Removes what was staged and not placed.
    void discard();

    // The folder of a root, ending in '/' (UTF-8).
    const std::string& rootFolder(PayloadRoot root) const;
    // Where the item goes; empty when it is a root entry or refused.
    std::string targetPath(const std::string& name, bool isFolder) const;

private:
    struct Staged {
        std::string name;    // in the archive
        std::string target;  // its place
        std::string staged;  // its file in a staging folder; empty for a folder
    };

    // The staging folder of a root, ending in '/', made on first use; empty
    // when it cannot be made.
    const std::string& stagingFolder(PayloadRoot root);
    // Whether nothing keeps the file from its place; planned: the places of
    // the file items checked before it.
    bool canPlace(const Staged& item, const std::unordered_set<std::string>& planned) const;
    bool place(const Staged& item);

    std::string installDir_;
    std::string appDataRoot_;
    std::string tempRoot_;
    IHalvinObserver* observer_;
    std::function<void()> beforePlacing_;
    std::string staging_[3];
    std::vector<Staged> items_;
    // Folders made for the install folder's staging, the deepest first.
    std::vector<std::string> madeFolders_;
};

// The per-installation set-up folder of an install folder:
// <appdata>/studara/setup/<key>/ (created when missing when `create`).
std::string setupFolderOf(const std::u16string& installDir, bool create);
