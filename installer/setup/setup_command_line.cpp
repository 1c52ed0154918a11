#include "installer/setup/setup_command_line.h"

#include "platform/win/strings.h"

namespace {

constexpr std::u16string_view kSeparators = u" \t\n=";
constexpr char16_t kQuote = u'"';

bool isSeparator(char16_t c) {
    return kSeparators.find(c) != std::u16string_view::npos;
}

}  // namespace

std::u16string setupCommandLineText(int argc, char** argv) {
    std::u16string text;
    for (int i = 0; i < argc; ++i) {
        if (!argv[i]) continue;
        const std::u16string word = win::utf8ToUtf16(argv[i]);
        if (!text.empty()) text += u' ';
        if (word.find_first_of(u" \t\n") != std::u16string::npos)
            text += kQuote + word + kQuote;
        else
            text += word;
    }
    return text;
}

std::vector<std::u16string> splitSetupCommandLine(std::u16string_view text) {
    std::vector<std::u16string> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && isSeparator(text[pos])) ++pos;
        if (pos >= text.size()) break;
        if (text[pos] == kQuote) {
            const std::size_t close = text.find(kQuote, pos + 1);
            if (close != std::u16string_view::npos) {
                if (close > pos + 1) words.emplace_back(text.substr(pos + 1, close - pos - 1));
                pos = close + 1;
                continue;
            }
            ++pos;  // a quote that is never closed is dropped
            if (pos >= text.size()) break;
        }
        std::size_t end = pos;
        while (end < text.size() && !isSeparator(text[end])) ++end;
        if (end > pos) words.emplace_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return words;
}
