/*
 * Keeps one process-wide folder-browse hook in an atomic and forwards each dialog request to it.
 */
#include "platform/win/folder_dialog.h"

#include <atomic>

namespace win {
namespace {
std::atomic<FolderBrowseHook> g_hook{nullptr};
}  // namespace

void setFolderBrowseHook(FolderBrowseHook hook) {
    g_hook.store(hook);
}

bool browseForFolder(MsgTarget* owner, const std::string& title, std::string& path) {
    const FolderBrowseHook hook = g_hook.load();
    if (!hook) return false;
    // The hook works on a copy, so a cancelled dialog leaves the caller's path unchanged even if
    // the hook wrote to it.
    std::string chosen = path;
    if (!hook(owner, title, chosen)) return false;
    path = chosen;
    return true;
}

}  // namespace win
