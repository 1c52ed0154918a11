/*
 * Reads the [hostrel] section into a HostSettings once, and each key falls back to the struct's
 * default when it is absent or out of range.
 */
#include "platform/hostrel/host_settings.h"

#include "platform/win/settings.h"

namespace {

constexpr const char* kSection = "hostrel";

// A stored value outside [low, high] is dropped in favour of the default, so an Lcid of 70000
// (above 0xFFFF) leaves 2052.
long long bounded(const char* key, long long value, long long low, long long high) {
    const long long v = win::settingInt(kSection, key, value);
    return v >= low && v <= high ? v : value;
}

}  // namespace

HostSettings HostSettings::fromSettings() {
    HostSettings s;
    s.account = win::settingString(kSection, "Account", s.account);
    s.password = win::settingString(kSection, "Password", s.password);
    s.appId = win::settingString(kSection, "AppId", s.appId);
    s.appKey = win::settingString(kSection, "AppKey", s.appKey);
    s.version = win::settingString(kSection, "Version", s.version);
    s.versionNum = static_cast<std::uint32_t>(bounded("VersionNum", s.versionNum, 0, 0xFFFFFFFF));
    s.lcid = static_cast<std::uint32_t>(bounded("Lcid", s.lcid, 0, 0xFFFF));
    // The range starts at 1, so a stored type of 0 keeps the default of 88.
    s.whiteboardSvcType =
        static_cast<std::uint16_t>(bounded("WhiteboardSvcType", s.whiteboardSvcType, 1, 65535));
    s.loginTimeoutMs = static_cast<int>(bounded("LoginTimeoutMs", s.loginTimeoutMs, 1, 3600000));
    s.screenshotFolder = win::settingString(kSection, "ScreenshotFolder", s.screenshotFolder);
    // Any stored value other than 0 or 1, 2 for example, is out of range and turns the scripted
    // student off.
    s.scriptedStudent = bounded("ScriptedStudent", 0, 0, 1) == 1;
    return s;
}
