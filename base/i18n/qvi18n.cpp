/*
 * Reads the interface language and then the feature file into one QvI18nData, and answers queries
 * from it. The constructor fills the feature switches from their defaults, then calls loadLang
 * before loadFeatures. That order is required because the feature file's name comes from the
 * language that loadLang reads. The readSwitch, readInt and readText helpers all go through
 * memberText, and each leaves its target unchanged when the text is empty. The QvI18n methods
 * without a data argument use the single instance, which is read on its first use.
 */
#include "base/i18n/qvi18n.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/log/zellog.h"
#include "base/perflog/perfscope.h"
#include "platform/wexa/wexa.h"
#include "platform/win/strings.h"

namespace {

// Document order matters (the component debug list): never a sorting object.
using Json = nlohmann::ordered_json;

// One switch in the feature file: the section and key to look up, the value used when the key is
// absent, and the features slot it fills.
struct SwitchKey {
    const char* section;
    const char* key;
    bool def;
    int type;  // FeatureType
};

// Each FeatureType from 2 to 39 appears exactly once, except 16, which isFeatureEnabled answers
// from enableGroupVipface. Keys are looked up verbatim, so they must match the file's spelling.
const SwitchKey kSwitches[] = {
    {"system", "enableSetProcessWorkingSet", true, 2},
    {"general", "enableDuiSpy", false, 31},
    {"general", "enableZQTicket", true, 29},
    {"general", "enableMolvane", true, 30},
    {"general", "enableZQVIP", true, 32},
    {"general", "enablePerfStub", true, 33},
    {"channel", "enableChannelFont", true, 3},
    {"channel", "enableChannelAddon", true, 4},
    {"channel", "enableChannelApplyCener", true, 5},
    {"channel", "enableChannelHang", true, 6},
    {"channel", "enableChannelGame", true, 7},
    {"channel", "enableChannelPrivilege", true, 8},
    {"channel", "enableChannelInvitation", true, 9},
    {"channel", "enableChannelHomePage", true, 10},
    {"channel", "enableChannelMagicSmiles", true, 11},
    {"channel", "enableChannelReportType", true, 12},
    {"channel", "enableApplyCornetChannelID", true, 13},
    {"channel", "enableWebZQ", true, 14},
    {"im", "enableImVipface", true, 15},
    {"im", "enableImTextAd", true, 17},
    {"im", "enableFaceRoam", true, 18},
    {"im", "enablePersonalFont", true, 19},
    {"mainframe", "enablePanelController", true, 20},
    {"mainframe", "enableSecurityCryptoGuard", true, 21},
    {"mainframe", "enableSceurityCenter", true, 22},
    {"mainframe", "enableActivity", true, 23},
    {"mainframe", "enableTarvikHome", true, 24},
    {"mainframe", "enableTarvikZQBBS", true, 25},
    {"mainframe", "enableCustomerService", true, 26},
    {"mainframe", "enableHelpHome", true, 27},
    {"mysetting", "enableLocation", true, 28},
    {"zqacc", "enableAccessible", false, 34},
    {"zqacc", "enableAcchelper", true, 35},
    {"component", "enableLinkDComponentInfo", true, 36},
    {"component", "enableTemplateComponent", true, 37},
    {"component", "enableChannelComponent", true, 38},
    {"component", "loadInfoFromLocalXml", false, 39},
};

// UrlPath value of each storage slot.
const struct {
    // The key in the "urlpath" section and the UrlPath value it answers. The UrlPath values 0 to
    // 18 each appear once, so queryUrl returns empty text for any other value.
    const char* key;
    int urlPath;
} kUrls[QvI18nData::kUrlCount] = {
    {"zqHome", 0},
    {"securityHomepage", 17},
    {"securityChangePassword", 1},
    {"securityRegisterAccount", 2},
    {"securityForgetPassword", 3},
    {"securityOtherChangePassword", 4},
    {"securityMobieToken", 5},
    {"securityAccountProtect", 18},
    {"securitySystemAffect", 6},
    {"bugFeedback", 7},
    {"guildWeb", 8},
    {"channelRanking", 9},
    {"channelType", 10},
    {"gamePrivilege", 11},
    {"facebookLogin", 12},
    {"flashSupport", 13},
    {"beanfunLogin", 14},
    {"beanfunLoginKxb", 15},
    {"helpCenter", 16},
};

// A member's value as text, as the document classes give it: strings as
// they are, other scalars in their JSON spelling, nothing for null.
std::u16string memberText(const Json& obj, const char* key) {
    // A missing member, a null and an empty string all give empty text. The readers therefore
    // treat all three alike and keep their defaults.
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return {};
    if (it->is_string()) return win::utf8ToUtf16(it->get<std::string>());
    // Other kinds come back as JSON text: true gives "true", 12.7 gives "12.7", and an object
    // gives its whole text.
    return win::utf8ToUtf16(it->dump());
}

// Only the exact text "true" (a JSON true or the string "true") turns a switch on. Any other
// non-empty value, such as false, 1 or "yes", turns it off.
void readSwitch(const Json& obj, const char* key, bool& value) {
    const std::u16string t = memberText(obj, key);
    if (!t.empty()) value = t == u"true";
}

// _wtoi: white space, a sign, digits; clamped instead of overflowing.
int toInt(const std::u16string& t) {
    // Trailing text is ignored: "12px" gives 12, "abc" gives 0, and "12.7" gives 12.
    std::size_t i = 0;
    while (i < t.size() && (t[i] == u' ' || (t[i] >= u'\t' && t[i] <= u'\r'))) ++i;
    bool neg = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) neg = t[i++] == u'-';
    long long v = 0;
    for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i) {
        v = v * 10 + (t[i] - u'0');
        // Capping at 2^31 keeps a long digit string from overflowing long long while still letting
        // "-2147483648" come out exact.
        if (v > 2147483648LL) v = 2147483648LL;
    }
    if (neg) v = -v;
    // Only the positive side needs this cap: "2147483648" gives 2147483647, and "-9999999999"
    // gives -2147483648.
    if (v > 2147483647LL) v = 2147483647LL;
    return static_cast<int>(v);
}

void readInt(const Json& obj, const char* key, int& value) {
    const std::u16string t = memberText(obj, key);
    if (!t.empty()) value = toInt(t);
}

void readText(const Json& obj, const char* key, std::u16string& value) {
    std::u16string t = memberText(obj, key);
    if (!t.empty()) value = std::move(t);
}

// wcstoul of a member name: 0 when empty or without digits; saturates.
std::uint32_t toUnsigned(const std::string& name) {
    // A leading '-' is not skipped, so "-5" gives 0. Digits saturate at 4294967295.
    std::size_t i = 0;
    while (i < name.size() && (name[i] == ' ' || (name[i] >= '\t' && name[i] <= '\r'))) ++i;
    if (i < name.size() && name[i] == '+') ++i;
    std::uint64_t v = 0;
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
        v = v * 10 + static_cast<unsigned>(name[i] - '0');
        if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;
    }
    return static_cast<std::uint32_t>(v);
}

// Deeper than any real configuration: such a file counts as malformed, since
// turning a member back into text (memberText) recurses through it.
constexpr int kMaxJsonDepth = 256;

// Parsing without exceptions marks bad syntax as discarded instead of throwing. The callback keeps
// every value and only records depth. A root that is an array or a scalar counts as a failure too.
bool loadJsonFile(const std::u16string& path, Json& out) {
    std::string bytes;
    if (!Wexa::ufile::ReadFileData(path, bytes)) return false;
    bool tooDeep = false;
    out = Json::parse(
        bytes,
        [&tooDeep](int depth, Json::parse_event_t, Json&) {
            if (depth > kMaxJsonDepth) tooDeep = true;
            return true;
        },
        false);
    return !tooDeep && !out.is_discarded() && out.is_object();
}

}  // namespace

// Every slot starts true, so 0, 1 and 16's own slot, which kSwitches never sets, read true. The
// kSwitches defaults then overwrite the slots from 2 to 39.
QvI18nData::QvI18nData(const std::u16string& root) : basePath(root) {
    for (bool& f : features) f = true;
    for (const SwitchKey& s : kSwitches) features[s.type] = s.def;
    // For example "C:/app" becomes "C:/app/". An empty root stays empty, which makes both file
    // paths relative.
    if (!basePath.empty() && basePath.back() != u'/') basePath.push_back(u'/');
    loadLang();
    loadFeatures();
}

const QvI18nData& QvI18nData::instance() {
    // A function-local static is built once, so both files are read only at the first call. Later
    // changes to the files are not seen.
    static const QvI18nData data(Wexa::app::appRootPath());
    return data;
}

std::u16string QvI18nData::langFilePath() const {
    return basePath + u"lang/lang.config";
}

std::u16string QvI18nData::featureFilePath() const {
    // This depends on defaultLangName, so its result changes once loadLang has read the language
    // file.
    return basePath + u"config/feature_" + QvI18n::zqLangName(*this) + u".config";
}

void QvI18nData::loadLang() {
    PERF_SCOPE(1, "QvI18nData::loadLangCheckedConfig", "");
    Json root;
    if (!loadJsonFile(langFilePath(), root)) return;
    // When the file or the key is missing, or the value is empty, "zh-CN" stays.
    readText(root, "defaultlangname", defaultLangName);
}

void QvI18nData::loadFeatures() {
    PERF_SCOPE(1, "QvI18nData::loadFeatureConfig", "");
    Json root;
    // On failure every default set by the constructor stays in place.
    if (!loadJsonFile(featureFilePath(), root)) {
        // The enciphered form's cipher is not known here.
        ZELLOG("I18n", 3) << "feature file missing or not plain JSON: "
                          << win::utf16ToUtf8(featureFilePath());
        return;
    }
    // A section that is missing or is not an object, such as "system": [], is skipped as a whole.
    const auto section = [&](const char* name) -> const Json* {
        const auto it = root.find(name);
        return it != root.end() && it->is_object() ? &*it : nullptr;
    };
    // "system" is read here for its switch and again below for the fonts. The two reads do not
    // overlap.
    for (const SwitchKey& s : kSwitches)
        if (const Json* sec = section(s.section)) readSwitch(*sec, s.key, features[s.type]);
    if (const Json* g = section("group")) readSwitch(*g, "enableGroupVipface", enableGroupVipface);
    if (const Json* s = section("system")) {
        readInt(*s, "defaultFontSize", defaultFontSize);
        readInt(*s, "listFontSize", listFontSize);
        readText(*s, "defaultFontName", defaultFontName);
        readText(*s, "listFontName", listFontName);
    }
    if (const Json* c = section("channel")) {
        readText(*c, "channelAddonBlackList", channelAddonBlackList);
        readText(*c, "channelAddonWhiteList", channelAddonWhiteList);
    }
    if (const Json* m = section("mainframe")) {
        readText(*m, "componentBlackList", componentBlackList);
        readText(*m, "componentWhiteList", componentWhiteList);
    }
    if (const Json* c = section("component")) {
        readText(*c, "componentTestPath", componentTestPath);
        readInt(*c, "componentTestEnvironment", componentTestEnvironment);
        // Only the member names are used; the values are ignored. ordered_json keeps document
        // order, so {"42":0,"7":0} gives [42, 7].
        const auto it = c->find("componentDebugList");
        if (it != c->end() && it->is_object())
            for (const auto& [name, value] : it->items())
                componentDebugList.push_back(toUnsigned(name));
    }
    if (const Json* u = section("urlpath"))
        for (int i = 0; i < kUrlCount; ++i) readText(*u, kUrls[i].key, urls[i]);
}

// ---- QvI18n ----

bool QvI18n::isFeatureEnabled(const QvI18nData& d, FeatureType type) {
    // Values outside 2 to 39, including negatives, 0, 1 and 40, always answer true.
    if (type < 2 || type > 39) return true;
    // 16 sits between the two instant-message face switches; the group
    // face switch is the one no other value answers.
    if (type == 16) return d.enableGroupVipface;
    return d.features[type];
}

// This is a linear search over the 19 entries in kUrls. The result is empty text when the path is
// unknown or the file gave no address.
std::u16string QvI18n::queryUrl(const QvI18nData& d, UrlPath path) {
    for (int i = 0; i < QvI18nData::kUrlCount; ++i)
        if (kUrls[i].urlPath == path) return d.urls[i];
    return {};
}

std::u16string QvI18n::zqLangName(const QvI18nData& d) {
    return d.defaultLangName.empty() ? u"zh-CN" : d.defaultLangName;
}

// This compares defaultLangName itself, not zqLangName. An empty name therefore gives 0 even
// though zqLangName reports "zh-CN".
int QvI18n::zqLangNameID(const QvI18nData& d) {
    const std::u16string& n = d.defaultLangName;
    if (n == u"zh-CN") return 2052;
    if (n == u"zh-TW") return 1028;
    if (n == u"en-US") return 1033;
    if (n == u"pt-BR") return 1046;
    return 0;
}

std::u16string QvI18n::langNameFromLocale(const std::string& locale) {
    // Text from '.' or '@' onward is cut, so "pt_BR.UTF-8" becomes "pt-BR" and "de_DE@euro"
    // becomes "de-DE". A name without '_', such as "en", gives "en-US". Each of the two parts is
    // capped at 8 characters.
    std::string l = locale.substr(0, locale.find_first_of(".@"));
    const auto us = l.find('_');
    if (l.empty() || l == "C" || l == "POSIX" || us == std::string::npos) return u"en-US";
    const std::string lang = l.substr(0, std::min<std::size_t>(us, 8));
    const std::string country = l.substr(us + 1, 8);
    return win::utf8ToUtf16(lang + "-" + country);
}

// Each of these getters reads the shared instance, so the first call of any of them loads both
// files.
std::u16string QvI18n::defaultFontName() {
    return QvI18nData::instance().defaultFontName;
}
std::u16string QvI18n::listDefaultFontName() {
    return QvI18nData::instance().listFontName;
}
int QvI18n::defaultFontSize() {
    return QvI18nData::instance().defaultFontSize;
}
int QvI18n::listDefaultFontSize() {
    return QvI18nData::instance().listFontSize;
}
std::u16string QvI18n::channelAddonBlackList() {
    return QvI18nData::instance().channelAddonBlackList;
}
std::u16string QvI18n::channelAddonWhiteList() {
    return QvI18nData::instance().channelAddonWhiteList;
}
std::u16string QvI18n::componentBlackList() {
    return QvI18nData::instance().componentBlackList;
}
std::u16string QvI18n::componentWhiteList() {
    return QvI18nData::instance().componentWhiteList;
}
std::u16string QvI18n::componentTestPath() {
    return QvI18nData::instance().componentTestPath;
}
int QvI18n::componentTestEnvironment() {
    return QvI18nData::instance().componentTestEnvironment;
}
std::vector<std::uint32_t> QvI18n::componentDebugList() {
    return QvI18nData::instance().componentDebugList;
}
bool QvI18n::isFeatureEnabled(FeatureType type) {
    return isFeatureEnabled(QvI18nData::instance(), type);
}
std::u16string QvI18n::queryUrl(UrlPath path) {
    return queryUrl(QvI18nData::instance(), path);
}
std::u16string QvI18n::zqLangName() {
    return zqLangName(QvI18nData::instance());
}
int QvI18n::zqLangNameID() {
    return zqLangNameID(QvI18nData::instance());
}
// zqLangName maps an empty name to "zh-CN", so an empty name counts as Chinese here.
bool QvI18n::isChinese() {
    const std::u16string n = zqLangName();
    return n == u"zh-CN" || n == u"zh-TW";
}
std::u16string QvI18n::sysLangName() {
    // The first variable that is set and non-empty decides, even when it holds "C": LC_ALL set to
    // "C" gives "en-US" whatever LANG says.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* v = std::getenv(var); v && *v) return langNameFromLocale(v);
    return u"en-US";
}
