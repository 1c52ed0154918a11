#pragma once
// The installer's folder picker: the desktop's file-chooser portal asked
// over the session bus for one folder. Installed as the platform layer's
// folder-browse hook; with no bus or no portal nothing is chosen.
//
// Thread rules: UI thread; the call waits in a local event loop for the
// portal's answer.
#include <string>

namespace win {
struct MsgTarget;
}

bool portalBrowseForFolder(win::MsgTarget* owner, const std::string& title, std::string& path);

// The local folder of a "file://" URI the portal answered with, "/" added
// at its end; false for any other URI.
bool folderFromPortalUri(const std::string& uri, std::string* folder);
