// Language and feature configuration from fixture application roots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/i18n/qvi18n.h"
#include "platform/win/strings.h"

namespace fs = std::filesystem;

namespace {

// A fresh application root with the given files (relative path, content).
std::u16string fixtureRoot(const char* name,
                           std::initializer_list<std::pair<const char*, const char*>> files) {
    // Each fixture lives under TMPDIR/i18n/<name> and is wiped first, so files from an earlier
    // case with the same name never carry over; the loop in LanguageFileNamesTheFeatureFile reuses
    // "lang" for every case.
    const fs::path root = fs::path(std::getenv("TMPDIR")) / "i18n" / name;
    fs::remove_all(root);
    fs::create_directories(root);
    for (const auto& [rel, content] : files) {
        // Parent folders are made for each file, because relative paths such as
        // "config/feature_en-US.config" name subfolders of the root.
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel, std::ios::binary) << content;
    }
    // The root is returned without a trailing slash, and DefaultsWithoutFiles checks that basePath
    // ends with one, so QvI18nData adds it.
    return win::utf8ToUtf16(root.string());  // without a trailing '/'
}

}  // namespace

// With no lang or feature file, the data falls back to zh-CN (ID 2052), the built-in fonts, an
// empty debug list and the switch defaults below; the feature file path is still derived from the
// language name.
TEST(I18n, DefaultsWithoutFiles) {
    const QvI18nData d(fixtureRoot("empty", {}));
    EXPECT_EQ(QvI18n::zqLangName(d), u"zh-CN");
    EXPECT_EQ(QvI18n::zqLangNameID(d), 2052);
    EXPECT_EQ(d.featureFilePath(), d.basePath + u"config/feature_zh-CN.config");
    EXPECT_EQ(d.basePath.back(), u'/');
    EXPECT_EQ(d.defaultFontSize, 12);
    EXPECT_EQ(d.defaultFontName, u"SimSun");
    EXPECT_EQ(d.listFontName, u"Microsoft Sans Serif");
    EXPECT_TRUE(d.componentDebugList.empty());
    struct {
        int type;
        bool on;
    } defaults[] = {{0, true},   {1, true},  {2, true},  {31, false}, {34, false},
                    {39, false}, {35, true}, {40, true}, {16, true},  {15, true}};
    for (const auto& c : defaults) EXPECT_EQ(QvI18n::isFeatureEnabled(d, c.type), c.on) << c.type;
    // Without a urlpath section, a URL query gives empty text.
    EXPECT_EQ(QvI18n::queryUrl(d, 0), u"");
}

// Known names map to their IDs. An unknown name (fr-FR) or a known one in another case (EN-us) is
// kept as written but gets ID 0. An empty name, a JSON array or a cut-off file falls back to zh-CN
// and 2052. In every case the feature file is named after the resulting language.
TEST(I18n, LanguageFileNamesTheFeatureFile) {
    struct Case {
        const char* lang;
        const char16_t* name;
        int id;
    } cases[] = {
        {R"({"defaultlangname":"en-US"})", u"en-US", 1033},
        {R"({"defaultlangname":"zh-TW"})", u"zh-TW", 1028},
        {R"({"defaultlangname":"pt-BR"})", u"pt-BR", 1046},
        {R"({"defaultlangname":"fr-FR"})", u"fr-FR", 0},
        {R"({"defaultlangname":"EN-us"})", u"EN-us", 0},
        {R"({"defaultlangname":""})", u"zh-CN", 2052},
        {R"(["en-US"])", u"zh-CN", 2052},
        {R"({"defaultlangname":)", u"zh-CN", 2052},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        const QvI18nData d(fixtureRoot("lang", {{"lang/lang.config", c.lang}}));
        EXPECT_EQ(QvI18n::zqLangName(d), c.name);
        EXPECT_EQ(QvI18n::zqLangNameID(d), c.id);
        EXPECT_EQ(d.featureFilePath(), d.basePath + u"config/feature_" + c.name + u".config");
    }
}

TEST(I18n, FeatureFileSectionsAndMembers) {
    const char* feature = R"({
      "system": {"defaultFontSize": "14", "listFontSize": "", "defaultFontName": "Noto Sans",
                 "enableSetProcessWorkingSet": "TRUE"},
      "general": {"enableDuiSpy": "true", "enableZQTicket": "1", "enablePerfStub": ""},
      "channel": {"enableChannelFont": "false", "channelAddonBlackList": "a;b",
                  "enableWebZQ": true},
      "im": "not an object",
      "group": {"enableGroupVipface": "false"},
      "mainframe": {"componentWhiteList": "x,y", "enableHelpHome": "no"},
      "zqacc": {"enableAccessible": "true"},
      "urlpath": {"zqHome": "https://home.example/", "securityHomepage": "https://sec.example/",
                  "helpCenter": "https://help.example/"},
      "component": {"componentTestPath": "/opt/t", "componentTestEnvironment": " 3x",
                    "componentDebugList": {"12": 1, "7": 1, "": 1, "300": 0},
                    "loadInfoFromLocalXml": "true"}
    })";
    const QvI18nData d(
        fixtureRoot("features", {{"lang/lang.config", R"({"defaultlangname":"en-US"})"},
                                 {"config/feature_en-US.config", feature}}));
    // Numeric members arrive as strings: "14" becomes 14, and the empty listFontSize keeps the
    // default 12.
    EXPECT_EQ(d.defaultFontSize, 14);
    EXPECT_EQ(d.listFontSize, 12);
    EXPECT_EQ(d.defaultFontName, u"Noto Sans");
    EXPECT_EQ(d.channelAddonBlackList, u"a;b");
    EXPECT_EQ(d.componentWhiteList, u"x,y");
    EXPECT_EQ(d.componentTestPath, u"/opt/t");
    // " 3x" reads as 3, because leading blanks are skipped and the number ends at the first
    // non-digit.
    EXPECT_EQ(d.componentTestEnvironment, 3);
    // Document order: a JSON object that sorts its members would give 0, 12, 300, 7.
    EXPECT_EQ(d.componentDebugList, (std::vector<std::uint32_t>{12, 7, 0, 300}));
    struct {
        int type;
        bool on;
    } switches[] = {
        {2, false},                // "TRUE" is not "true"
        {31, true},  {29, false},  // "1" is not "true"
        {33, true},                // empty keeps the default
        {3, false},  {14, true},   // a JSON true reads as "true"
        {15, true},                // the "im" section is no object: defaults
        {16, false},               // the group face switch
        {27, false}, {34, true},  {39, true},
    };
    for (const auto& s : switches) EXPECT_EQ(QvI18n::isFeatureEnabled(d, s.type), s.on) << s.type;
    // Here IDs 0, 17 and 16 give zqHome, securityHomepage and helpCenter. IDs 1 and 19, and the
    // negative -1, give empty text.
    EXPECT_EQ(QvI18n::queryUrl(d, 0), u"https://home.example/");
    EXPECT_EQ(QvI18n::queryUrl(d, 17), u"https://sec.example/");
    EXPECT_EQ(QvI18n::queryUrl(d, 16), u"https://help.example/");
    EXPECT_EQ(QvI18n::queryUrl(d, 1), u"");
    EXPECT_EQ(QvI18n::queryUrl(d, 19), u"");
    EXPECT_EQ(QvI18n::queryUrl(d, -1), u"");
}

// Each content is rejected as a whole: empty text, bytes that are not JSON, an array instead of an
// object, and a cut-off object all leave size 12, switch 31 off and switch 2 on.
TEST(I18n, UnreadableFeatureFileKeepsTheDefaults) {
    for (const char* content : {"", "\x01\x02garbage", "[1,2]", R"({"system": )"}) {
        const QvI18nData d(fixtureRoot("bad", {{"config/feature_zh-CN.config", content}}));
        EXPECT_EQ(d.defaultFontSize, 12);
        EXPECT_FALSE(QvI18n::isFeatureEnabled(d, 31));
        EXPECT_TRUE(QvI18n::isFeatureEnabled(d, 2));
    }
}

// Nesting beyond any real configuration makes the file unreadable, rather
// than running the stack out when a member is turned back into text.
TEST(I18n, FeatureFileNestedTooDeepKeepsTheDefaults) {
    // withDepth(n) puts n nested empty arrays as the value of defaultFontName, next to a valid
    // defaultFontSize, so the two files differ only in depth.
    const auto withDepth = [](int depth) {
        return R"({"system": {"defaultFontSize": "14", "defaultFontName": )" +
               std::string(depth, '[') + std::string(depth, ']') + "}}";
    };
    const std::string shallow = withDepth(200), deep = withDepth(300);
    const QvI18nData ok(fixtureRoot("shallow", {{"config/feature_zh-CN.config", shallow.c_str()}}));
    EXPECT_EQ(ok.defaultFontSize, 14);
    // At 300 levels the whole file is refused, so even the well-formed defaultFontSize stays at
    // 12.
    const QvI18nData refused(fixtureRoot("deep", {{"config/feature_zh-CN.config", deep.c_str()}}));
    EXPECT_EQ(refused.defaultFontSize, 12);
    EXPECT_EQ(refused.defaultFontName, u"SimSun");
}

// The locale's underscore becomes a hyphen, and anything from '.' or '@' on is dropped. The C and
// POSIX locales name no language and map to en-US.
TEST(I18n, SystemLanguageFromTheLocale) {
    EXPECT_EQ(QvI18n::langNameFromLocale("pt_BR.UTF-8"), u"pt-BR");
    EXPECT_EQ(QvI18n::langNameFromLocale("zh_CN"), u"zh-CN");
    EXPECT_EQ(QvI18n::langNameFromLocale("de_DE@euro"), u"de-DE");
    EXPECT_EQ(QvI18n::langNameFromLocale("C.UTF-8"), u"en-US");
    EXPECT_EQ(QvI18n::langNameFromLocale("POSIX"), u"en-US");
}
