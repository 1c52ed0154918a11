#pragma once
// The one rule for a version folder named in Launcher.xml (zqPath), shared by
// the launcher, which starts the client from it, and the installer, which
// removes old ones: the name is accepted only as one plain folder name whose
// real place is inside the folder that holds Launcher.xml.
#include <string>
#include <string_view>

// Not empty, not "." or "..", and without '/' or NUL.
bool isPlainFolderName(std::u16string_view name);

// baseFolder + name + "/" when name is a plain folder name and baseFolder/name
// is an existing folder whose canonical path lies strictly below the canonical
// path of baseFolder (so a symlink that leads out of it, or back to it, is
// refused); empty otherwise. baseFolder is a UTF-8 path, with or without its
// trailing '/'.
std::string versionFolderPath(const std::string& baseFolder, std::u16string_view name);
