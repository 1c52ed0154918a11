#pragma once
// Interface language, fonts, feature switches, web addresses and component
// lists, read once from <application root>/lang/lang.config and
// <application root>/config/feature_<language>.config (JSON). Missing files,
// sections and keys leave the defaults. Feature files must be plain JSON: the
// enciphered form is not read.
#include <cstdint>
#include <string>
#include <vector>

#include "base/kornel_api.h"

class KORNEL_API QvI18nData {
public:
    static constexpr int kFeatureCount = 40;  // FeatureType values 0..39
    static constexpr int kUrlCount = 19;

    // Reads both files below root (the application root; "/" is added when
    // it does not end in one).
    explicit QvI18nData(const std::u16string& root);
    // The process's data, from Wexa::app::appRootPath, created on first use.
    static const QvI18nData& instance();

    int defaultFontSize = 12;
    int listFontSize = 12;
    std::u16string defaultFontName = u"SimSun";
    std::u16string listFontName = u"Microsoft Sans Serif";
    std::u16string channelAddonBlackList;
    std::u16string channelAddonWhiteList;
    std::u16string componentBlackList;
    std::u16string componentWhiteList;
    std::u16string componentTestPath;
    int componentTestEnvironment = 0;
    std::vector<std::uint32_t> componentDebugList;
    bool features[kFeatureCount];  // by FeatureType; 0, 1 and 16's own slot unused
    bool enableGroupVipface = true;
    std::u16string urls[kUrlCount];  // storage order of the "urlpath" section
    std::u16string basePath;
    std::u16string defaultLangName = u"zh-CN";

    std::u16string langFilePath() const;
    std::u16string featureFilePath() const;

private:
    void loadLang();
    void loadFeatures();
};

class KORNEL_API QvI18n {
public:
    using FeatureType = int;
    using UrlPath = int;

    static std::u16string defaultFontName();
    static std::u16string listDefaultFontName();
    static int defaultFontSize();
    static int listDefaultFontSize();
    static std::u16string channelAddonBlackList();
    static std::u16string channelAddonWhiteList();
    static std::u16string componentBlackList();
    static std::u16string componentWhiteList();
    static std::u16string componentTestPath();
    static int componentTestEnvironment();
    static std::vector<std::uint32_t> componentDebugList();
    static bool isFeatureEnabled(FeatureType type);
    static std::u16string queryUrl(UrlPath path);
    static std::u16string sysLangName();
    static std::u16string zqLangName();
    static int zqLangNameID();
    static bool isChinese();

    // The same answers for a given data object.
    static bool isFeatureEnabled(const QvI18nData& d, FeatureType type);
    static std::u16string queryUrl(const QvI18nData& d, UrlPath path);
    static std::u16string zqLangName(const QvI18nData& d);
    static int zqLangNameID(const QvI18nData& d);
    // "ll-CC" from a POSIX locale name such as "pt_BR.UTF-8"; "en-US" for C/POSIX.
    static std::u16string langNameFromLocale(const std::string& locale);
};
