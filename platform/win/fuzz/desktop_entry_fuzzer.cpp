// Desktop entries that other programs left in the user's folders, read for
// their program and working folder. What is read, written back as an entry,
// reads the same again; an Exec value's words, quoted again, split the same.
// Inputs over 64 KiB are skipped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/shortcut.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    win::ShellLink link;
    if (win::parseDesktopEntry(text, link)) {
        win::ShellLink again;
        if (!win::parseDesktopEntry(win::desktopEntryText(link), again)) __builtin_trap();
        if (again.name != link.name || again.target != link.target ||
            again.arguments != link.arguments || again.workingFolder != link.workingFolder ||
            again.icon != link.icon)
            __builtin_trap();
    }
    std::vector<std::string> words;
    if (win::splitExecValue(text, words)) {
        std::string exec;
        for (const auto& w : words) exec += (exec.empty() ? "" : " ") + win::quoteExecWord(w);
        std::vector<std::string> back;
        if (!win::splitExecValue(win::unescapeEntryValue(win::escapeEntryValue(exec)), back) ||
            back != words)
            __builtin_trap();
    }
    return 0;
}
