#pragma once
// Shell links as freedesktop desktop entries, in place of IShellLink and
// IPersistFile, and the shell folders they go into.
//
// A link is one ".desktop" file of type Application: Name, Exec (the target
// and its arguments, quoted by the desktop-entry rules), Path (the working
// folder) and Icon. The desktop folder is the user's XDG desktop folder;
// the programs and start-menu folders are both the applications folder of
// $XDG_DATA_HOME, where a link's sub-folders become a prefix of its file
// name (the menus are built from categories, not folders).
//
// Paths are UTF-8. Files are written whole (a temporary file, then rename).
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/platwin_api.h"

namespace win {

struct ShellLink {
    std::string name;                    // Name
    std::string target;                  // the program, first word of Exec
    std::vector<std::string> arguments;  // the rest of Exec
    std::string workingFolder;           // Path; none when empty
    std::string icon;                    // Icon; none when empty
};

// $XDG_DESKTOP_DIR, else XDG_DESKTOP_DIR of $XDG_CONFIG_HOME/user-dirs.dirs
// (what xdg-user-dir DESKTOP answers), else ~/Desktop; ends in '/'.
PLATWIN_API std::string desktopFolder();
// $XDG_DATA_HOME/applications/: the programs and the start-menu folder.
PLATWIN_API std::string applicationsFolder();
// $XDG_CONFIG_HOME/autostart/.
PLATWIN_API std::string autostartFolder();

// The file of a link `name` in the folder (ending in '/'), below the given
// sub-folders: "<folder><sub1>-<sub2>-<name>.desktop". Empty when a part is
// empty, ".", ".." or holds a '/' or NUL.
PLATWIN_API std::string shellLinkPath(const std::string& folder,
                                      const std::vector<std::string>& subFolders,
                                      const std::string& name);

// The entry's text: "[Desktop Entry]", Type=Application and the fields.
PLATWIN_API std::string desktopEntryText(const ShellLink& link);
// Writes the entry (mode 0755: desktops start only entries marked
// executable). False when the file could not be written.
PLATWIN_API bool saveShellLink(const std::string& path, const ShellLink& link);

// Name, Exec, Path and Icon of the "[Desktop Entry]" group. False when the
// text has no such group or no Exec with a program in it.
PLATWIN_API bool parseDesktopEntry(std::string_view text, ShellLink& out);
PLATWIN_API bool loadShellLink(const std::string& path, ShellLink& out);
// Points an existing entry at another program and working folder: Exec's
// first word and Path change, every other line stays as it was. False when
// the file is not an entry with an Exec or could not be written.
PLATWIN_API bool retargetShellLink(const std::string& path, const std::string& target,
                                   const std::string& workingFolder);

// One word of Exec: quoted when it holds a reserved character, '%' doubled.
// Returns the value as it stands in Exec, before the file's string escapes.
PLATWIN_API std::string quoteExecWord(std::string_view word);
// Splits an Exec value (after the file's string escapes were undone) into
// its words; field codes (%f, %U, ...) are dropped, "%%" is '%'. False for
// an unterminated quote or a stray escape.
PLATWIN_API bool splitExecValue(std::string_view value, std::vector<std::string>& words);
// The desktop-entry string escapes: \s \n \t \r \\ both ways.
PLATWIN_API std::string escapeEntryValue(std::string_view text);
PLATWIN_API std::string unescapeEntryValue(std::string_view text);

}  // namespace win
