#pragma once
// The records, enumerations and callback types that cross the media
// library's interfaces: the engine interface, the callback tables and the
// exported functions.
//
// 64-bit layout: MedioraJoinParam, dUvodCameraFrame and dUvodVideoFrame keep
// their fields in the designed order with natural alignment, and every
// window handle and plane address is pointer-wide. Their offsets therefore
// differ from the 32-bit records of the original interface (48, 56 and 96
// bytes instead of 36, 48 and 80); the sizes are pinned below so that a
// change is a decision, not an accident.
#include <cstddef>
#include <cstdint>

#include "platform/win/msgloop.h"

// The engine type: the maker's RTC engine or the outside vendor's.
enum EMedioraType : int {
    eMedioraType_ZQ = 0,
    eMedioraType_Agora = 1,
};

// Which device operation finished (device-operation callback).
enum EMedioraDeviceOperationType : int {
    eMedioraDeviceOperation_CameraOpened = 1,
    eMedioraDeviceOperation_MicOpened = 3,
    eMedioraDeviceOperation_PlayerOpened = 5,
};

// The side of a volume report: the local user or a remote one.
enum EMedioraDeviceType : int {
    eMedioraDeviceType_Local = 1,
    eMedioraDeviceType_Remote = 2,
};

// Pixel format of a captured frame.
enum EMedioraPixelFormat : int {
    eMedioraPixelFormat_BGR24 = 1,
    eMedioraPixelFormat_ABGR32 = 3,
    eMedioraPixelFormat_BGRA32 = 4,
};

// Quality grade, 1 (best) to 5.
enum MediaQualityEnum : int {
    eMediaQuality_Excellent = 1,
    eMediaQuality_Good = 2,
    eMediaQuality_Poor = 3,
    eMediaQuality_Bad = 4,
    eMediaQuality_VeryBad = 5,
};

// One device list entry. The session manager copies entries byte for byte, so
// the layout is fixed: index, then NUL-terminated name and identifier in the
// system code page (the identifier empty when the implementation has none).
struct MedioraDeviceInfo {
    std::int32_t index = 0;
    char name[512] = {};
    char guid[512] = {};
};
static_assert(sizeof(MedioraDeviceInfo) == 1028);

struct MedioraJoinParam {
    std::uint32_t sid = 0;
    std::int32_t MicIndex = 0;
    std::int32_t PlayerIndex = 0;
    std::int32_t CameraIndex = 0;
    bool isCameraExternal = true;
    win::HWND hCameraWnd = nullptr;  // the local video's window
    bool isLocalMirror = false;
    bool isRemoteMirror = false;
    bool isAutoPublishAudio = true;
    bool isAutoPublishVideo = true;
    bool isAutoSubscribeAudio = true;
    bool isAutoSubscribeVideo = true;
    std::int32_t profile = 0;  // kept by the session manager; the vendor's encoder profile
};
static_assert(sizeof(MedioraJoinParam) == 48);
static_assert(offsetof(MedioraJoinParam, hCameraWnd) == 24);
static_assert(offsetof(MedioraJoinParam, profile) == 40);

struct dUvodCameraFrame {
    std::int32_t engineType = 0;
    std::int32_t pixelFormat = 0;  // EMedioraPixelFormat
    std::uint64_t reserved0 = 0;
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    std::uint32_t reserved1 = 0;
    std::uint32_t reserved2 = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t timeStampMs = 0;
};
static_assert(sizeof(dUvodCameraFrame) == 56);
static_assert(offsetof(dUvodCameraFrame, data) == 16);
static_assert(offsetof(dUvodCameraFrame, timeStampMs) == 48);

struct dUvodVideoFrame {
    std::int32_t type = 0;
    std::int32_t subType = 0;
    std::int32_t format = 0;  // 5: I420
    std::uint32_t uid = 0;
    const std::uint8_t* buffer = nullptr;  // the maker's binding: the Y plane
    std::uint32_t bufferSize = 0;          // width x height x 3 / 2
    std::int32_t rotation = 0;             // 0 to 3: 0, 90, 180, 270 degrees
    std::int32_t reserved0 = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t flag = 0;
    std::int32_t yStride = 0;
    std::int32_t uStride = 0;
    std::int32_t vStride = 0;
    const std::uint8_t* yBuffer = nullptr;
    const std::uint8_t* uBuffer = nullptr;
    const std::uint8_t* vBuffer = nullptr;
    std::uint64_t renderTimeMs = 0;  // wall clock
};
static_assert(sizeof(dUvodVideoFrame) == 96);
static_assert(offsetof(dUvodVideoFrame, buffer) == 16);
static_assert(offsetof(dUvodVideoFrame, yBuffer) == 64);
static_assert(offsetof(dUvodVideoFrame, renderTimeMs) == 88);

struct dUvodQualityParam {
    std::uint32_t uid = 0;
    std::int32_t txQuality = 0;
    std::int32_t rxQuality = 0;
};
static_assert(sizeof(dUvodQualityParam) == 12);

// Result functions of an asynchronous operation; the user pointer comes back
// unchanged.
using MedioraSuccessFn = void (*)(void* user);
using MedioraFailFn = void (*)(int code, const char* desc, void* user);

// Parameter callbacks, by kind (core/mediora_callback.h).
using MedioraSdkSwitchFn = void (*)(EMedioraType from, EMedioraType to, int code, void* user);
using MedioraDeviceDetectFn = void (*)(void* user);
using MedioraDeviceOperationFn = void (*)(EMedioraDeviceOperationType op, int code, void* user);
using MedioraVoiceStatusFn = void (*)(EMedioraDeviceType device, int volume, void* user);
using MedioraCameraFrameFn = void (*)(const dUvodCameraFrame* frame, void* user);
using MedioraVideoFrameFn = void (*)(const dUvodVideoFrame* frame, void* user);
using MedioraQualityParamFn = void (*)(dUvodQualityParam quality, void* user);
using MedioraApiCallExecutedFn = void (*)(const char* api, int code, void* user);
using MedioraConectivityStateFn = void (*)(bool reachable, std::uint64_t rtt, void* user);
using MedioraLastmileProbeFn = void (*)(MediaQualityEnum tx, MediaQualityEnum rx, void* user);
