#pragma once
// The key that names an installation's own folders under the user's
// application-data folder (studara/update/<key>/, studara/setup/<key>/): the
// lowercase hex MD5 of the normalised installation path. The launcher and the
// installer both compute it here, so they agree on one folder.
#include <string>
#include <string_view>

// Exactly 32 lowercase hex digits, or empty for an empty normalised path.
using InstallPathKey = std::u16string;

// Lower-cases A-Z (the C locale's mapping, whatever locale the process set),
// turns '\' into '/', collapses every run of '/' into one, and removes the
// leading and trailing '/'. Paths that differ only in those ways share a key,
// so do two folders whose names differ only in ASCII letter case.
std::u16string normalizeInstallPath(std::u16string_view path);

// MD5 over the UTF-8 bytes of the normalised path (no terminating zero); a
// lone surrogate is converted as U+FFFD.
InstallPathKey makeInstallPathKey(std::u16string_view path);

// The key of an installation folder as both programs name it: the key of its
// canonical path (links resolved, "." and ".." gone; a tail not created yet is
// taken as written), so a folder reached through a link keys as the folder
// itself, whether the path was typed or read from the running executable.
// `folder` holds the file system's bytes (UTF-8). A path that cannot be
// resolved (a loop of links, a folder that cannot be searched) is keyed as
// given.
InstallPathKey makeInstallFolderKey(std::string_view folder);
