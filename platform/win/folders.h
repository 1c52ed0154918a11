#pragma once
// Well-known folders (the XDG base directories in place of the shell folders),
// the application root and the private runtime folder of local endpoints.
// Every folder returned here ends in '/'. Paths are UTF-8.
#include <string>

#include "platform/win/platwin_api.h"

namespace win {

// $XDG_DATA_HOME, else ~/.local/share (application data).
PLATWIN_API std::string appDataFolder();
// $XDG_CONFIG_HOME, else ~/.config.
PLATWIN_API std::string configFolder();
// $XDG_DOCUMENTS_DIR, else the documents folder of the user's
// $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Documents.
PLATWIN_API std::string documentsFolder();
// The folder a user-dirs.dirs text gives for a name such as
// "XDG_DOCUMENTS_DIR" ("$HOME/..." or an absolute path); empty when none.
PLATWIN_API std::string userDirFromConfig(const std::string& text, const std::string& name,
                                          const std::string& homeDir);
// $TMPDIR, else /tmp.
PLATWIN_API std::string tempFolder();
// ~/.local/opt/: where the user's own programs are installed (the Program
// Files folder).
PLATWIN_API std::string programFilesFolder();
// $XDG_RUNTIME_DIR/orvanto/ (else $TMPDIR/orvanto-<uid>/), created with mode
// 0700. Empty when it exists but belongs to another user or is open to others.
PLATWIN_API std::string runtimeFolder();
// APPLICATION_ROOT_PATH when set, else the executable's folder.
PLATWIN_API std::string applicationRoot();

// Creates the folder and its missing parents; true when it exists afterwards.
PLATWIN_API bool createDirectories(const std::string& path);
PLATWIN_API bool directoryExists(const std::string& path);

}  // namespace win
