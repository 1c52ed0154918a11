#pragma once
// Test control of the SDK stand-in: the journal of every call with its
// argument text, scripted answer codes, the device lists, and events and
// rendered frames raised on the SDK's own event thread.
//
// Journal entries are "<call>" or "<call> <arguments>", for example
// "setParameters {"rtc.audio.mute_me":true,"che.audio.mute_me":true}" or
// "setObject che.audio.volume_indication {"interval":1000,"smooth":3}".
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/agora_rtc_sdk/agora_rtc_sdk.h"

namespace agora_sdk_script {

struct Device {
    std::string name;  // UTF-8
    std::string id;
};

// Forgets the journal, the scripted codes, the pushed frames and the device
// lists (one playback and one recording device again).
AGORA_RTC_SDK_API void reset();
AGORA_RTC_SDK_API std::vector<std::string> calls();
AGORA_RTC_SDK_API void clearCalls();
// Journal entries that start with `prefix`.
AGORA_RTC_SDK_API std::vector<std::string> callsStartingWith(const std::string& prefix);

// The answer of every later call of that name ("joinChannel", "setObject",
// "queryInterface 3", "create" (non-zero: the factory gives no engine),
// "enumerateRecordingDevices" (non-zero: no collection), ...); 0 clears it.
AGORA_RTC_SDK_API void setCode(const std::string& call, int code);

AGORA_RTC_SDK_API void setDevices(bool playback, std::vector<Device> devices);
// The device volume the SDK reports and stores.
AGORA_RTC_SDK_API void setDeviceVolume(bool playback, int volume);

// Whether an engine exists now.
AGORA_RTC_SDK_API bool engineAlive();
// Runs fn with the engine's event handler on the event thread; false
// without an initialised engine.
AGORA_RTC_SDK_API bool fire(std::function<void(agora::rtc::IRtcEngineEventHandler&)> fn);
// Renders one generated I420 picture of uid on the event thread through the
// registered frame observer; false without engine or observer.
AGORA_RTC_SDK_API bool renderFrame(unsigned int uid, int width, int height, int rotation);
// Waits until the event thread ran everything queued before the call.
AGORA_RTC_SDK_API bool flush(int timeoutMs = 5000);

struct PushedFrame {
    int type = 0;
    int format = 0;
    int stride = 0;
    int height = 0;
    int rotation = 0;
    long long timestamp = 0;
    std::vector<std::uint8_t> bytes;  // stride x height x 3 / 2
};
AGORA_RTC_SDK_API int pushedFrameCount();
AGORA_RTC_SDK_API PushedFrame lastPushedFrame();
// Volume indications the recording test has raised since reset.
AGORA_RTC_SDK_API int recordingIndications();

}  // namespace agora_sdk_script
