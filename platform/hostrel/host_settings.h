#pragma once
// The host's settings, [hostrel] of <application root>/settings.ini:
//
//   Account, Password   the student's account; the host's own login window
//                       is not drawn, so without them nobody logs in
//   AppId, AppKey       handed to the login library (AppKey has no default)
//   Version, VersionNum the client's version text and number
//   Lcid                the language id (2052)
//   WhiteboardSvcType   the service type that carries the whiteboard packets
//   LoginTimeoutMs      how long the login road may take before the host
//                       gives up (60000)
//   ScreenshotFolder    when set, a picture of the screen at each step
//   ScriptedStudent     1: nobody sits in front of the lesson; the host's
//                       own hand draws a stroke before the teacher's first
//                       page turn and answers the stop notice (0)
//
// Read once, when the host starts.
#include <cstdint>
#include <string>

struct HostSettings {
    std::string account;
    std::string password;  // a credential: never logged
    std::string appId = "5060";
    std::string appKey;
    std::string version = "2.0.0.20";
    std::uint32_t versionNum = 20000020;
    std::uint32_t lcid = 2052;
    std::uint16_t whiteboardSvcType = 88;
    int loginTimeoutMs = 60000;
    std::string screenshotFolder;
    bool scriptedStudent = false;

    static HostSettings fromSettings();
};
