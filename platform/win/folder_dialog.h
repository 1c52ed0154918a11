#pragma once
// The folder-browse dialog (SHBrowseForFolder), as a hook the host or a test
// installs. Without one no folder is ever chosen.
#include <string>

#include "platform/win/platwin_api.h"

namespace win {

struct MsgTarget;

// Shows the dialog: `path` holds the folder to select first and, when the
// user chose one, receives it. False when the user cancelled.
using FolderBrowseHook = bool (*)(MsgTarget* owner, const std::string& title, std::string& path);

// Null removes the hook.
PLATWIN_API void setFolderBrowseHook(FolderBrowseHook hook);
PLATWIN_API bool browseForFolder(MsgTarget* owner, const std::string& title, std::string& path);

}  // namespace win
