// The language file lang/lang.config and the feature file
// config/feature_<language>.config, as the installer or an update left them.
// First byte even: the rest is the language file (no feature file); odd: the
// rest is the feature file of the default language. Inputs over 64 KiB are
// skipped.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "base/i18n/qvi18n.h"
#include "platform/win/folders.h"
#include "platform/win/strings.h"
#include "testing/fuzz_support.h"

namespace {

const std::string& rootFolder() {
    static const std::string root = [] {
        const std::string r = fuzzScratchPath("i18n_fuzz", "/");
        win::createDirectories(r + "lang");
        win::createDirectories(r + "config");
        return r;
    }();
    return root;
}

void place(const std::string& path, const std::string* text) {
    if (text)
        std::ofstream(path, std::ios::binary | std::ios::trunc) << *text;
    else
        std::remove(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzLogFlush flush;
    if (size < 1 || size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool feature = data[0] & 1;
    const std::string& root = rootFolder();
    place(root + "lang/lang.config", feature ? nullptr : &text);
    place(root + "config/feature_zh-CN.config", feature ? &text : nullptr);

    const QvI18nData d(win::utf8ToUtf16(root));
    for (int t = -1; t <= QvI18nData::kFeatureCount; ++t) QvI18n::isFeatureEnabled(d, t);
    for (int u = -1; u <= QvI18nData::kUrlCount; ++u) QvI18n::queryUrl(d, u);
    QvI18n::zqLangNameID(d);
    if (QvI18n::zqLangName(d).empty() || d.featureFilePath().empty()) __builtin_trap();
    return 0;
}
