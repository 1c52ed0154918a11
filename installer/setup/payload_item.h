#pragma once
// Where an item of the payload archive goes: the first folder of its name
// is its root (InstallDir, AppData, TEMP; any other folder, QMV among them,
// stands for the install folder and is dropped from the name), the rest is
// placed below that root. A name without a folder goes into the install
// folder; an item that is a root folder itself is skipped.
//
// Names come from the archive, so from outside: a name with a ".." or "."
// component, an empty component, a leading '/', a drive form ("C:"), a
// backslash or a NUL is refused, so no item can land outside its root.
#include <string>
#include <string_view>

enum class PayloadRoot { InstallDir, AppData, Temp };

struct ItemPlace {
    bool rootEntry = false;  // the whole name is a root folder: nothing to write
    PayloadRoot root = PayloadRoot::InstallDir;
    std::string rest;  // below the root, '/' between the parts; never empty unless rootEntry
};

// name: UTF-8, '/' separators; a folder's name may end in one '/'.
// False when the name is refused.
bool placePayloadItem(std::string_view name, bool isFolder, ItemPlace* out);
