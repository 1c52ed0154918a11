#pragma once
// The installer's fixed names and texts.

// The client's application name: its executable in the install folder, its
// per-user folder, its registry key and its autostart value.
inline constexpr char16_t kAppName[] = u"studara";
inline constexpr char16_t kClientName[] = u"Orvanto学生端";
inline constexpr char16_t kProductName[] = u"Orvanto";
inline constexpr char16_t kProgramsSubFolder[] = u"一对一学生端";
inline constexpr char16_t kUninstallLinkName[] = u"卸载Orvanto";
inline constexpr char16_t kUninstallProgram[] = u"Uninstall";
// The payload's version: the version folder of the install folder.
inline constexpr char16_t kClientVersion[] = u"2.0.0.20";

inline constexpr char16_t kProductKey[] = u"Software\\studara";
inline constexpr char16_t kUninstallKey[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvanto学生端";

// The installer's single-instance mutex.
inline constexpr char kSetupMutexName[] = "{3C5000BA-7E58-4a00-BD6F-7005713B1387}";
// The running client's main frame, and the message that asks it to quit
// (WM_APP + 601).
inline constexpr char kClientMainFrame[] =
    "ORVANTO MAIN FRAME | A6EA34EF-5D98-4f8c-BCBB-9FDC606B6A99";
inline constexpr unsigned kQuitRequestMessage = 0x8000 + 601;

// Settings of the installer ([halvin] in settings.ini beside it).
inline constexpr char kSettingsSection[] = "halvin";
