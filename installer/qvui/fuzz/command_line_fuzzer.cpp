// Command lines as other programs start the installer with, split into
// words, and the same text read as a resource URL. No word is empty; words
// joined again, those with separators in quotes, split into the same words.
// Inputs over 16 KiB are skipped.
#include <cstddef>
#include <cstdint>

#include "installer/qvui/core/qvargumentlist.h"
#include "installer/qvui/core/qvurl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 16384) return 0;
    const QvString text =
        QvString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QvArgumentList args(text);
    QvString again;
    bool quotable = true;
    for (auto it = args.words().constBegin(); it != args.words().constEnd(); ++it) {
        const QvString& word = *it;
        if (word.isEmpty()) __builtin_trap();
        if (word.indexOf(u'"') >= 0) quotable = false;
        again.append(u'"').append(word).append(u"\" ");
    }
    if (quotable) {
        const QvArgumentList back(again);
        auto a = args.words().constBegin();
        auto b = back.words().constBegin();
        for (; a != args.words().constEnd() && b != back.words().constEnd(); ++a, ++b)
            if (!(*a == *b)) __builtin_trap();
        if (a != args.words().constEnd() || b != back.words().constEnd()) __builtin_trap();
    }
    if (args.words().size() > 0) {
        const QvString& first = args.words().first();
        if (!(args.valueOf(first, QvString(u"-")).length() > 0)) __builtin_trap();
    }

    const QvUrl url(text);
    (void)url.toString();
    return 0;
}
