/*
 * Converts between argv, one command-line text and its words, using the framework's joining and
 * splitting rules.
 */
#include "installer/setup/setup_command_line.h"

#include "installer/qvui/core/qvargumentlist.h"
#include "platform/win/strings.h"

namespace {

std::u16string toStd(const QvString& s) {
    return std::u16string(s.utf16(), static_cast<std::size_t>(s.length()));
}

}  // namespace

std::u16string setupCommandLineText(int argc, char** argv) {
    std::vector<std::u16string> args;
    // Null argv entries are skipped instead of becoming empty words.
    for (int i = 0; i < argc; ++i)
        if (argv[i]) args.push_back(win::utf8ToUtf16(argv[i]));
    return toStd(qvJoinCommandLine(args));
}

std::vector<std::u16string> splitSetupCommandLine(std::u16string_view text) {
    const QvArgumentList list(QvString(text.data(), static_cast<int>(text.size())));
    std::vector<std::u16string> words;
    for (const QvString& w : list.words()) words.push_back(toStd(w));
    return words;
}
