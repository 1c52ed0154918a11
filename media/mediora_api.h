#pragma once
// The media library's exported interface: 52 plain functions with C linkage.
//
// Every function but ZelMedia_FillExternalCaptureFrame, ZelMedia_GetCodeError
// and ZelMedia_GetVersion runs its work on the SDK main thread and waits for
// it at most 5000 ms (at once when called there); a body that did not run
// leaves the function's default: -98, false, 0 for the volumes, -1 for the
// engine type. Asynchronous operations (init, release, join, leave, mute)
// answer at once and report their outcome through the success or failure
// function on the caller's thread, the thread that made the library's first
// call, which must run a message loop. Texts are UTF-8.

// Export macro of libmediora.so (built with hidden visibility).
#define MEDIORA_API __attribute__((visibility("default")))

#include <cstdint>

#include "media/core/mediora_types.h"

extern "C" {

// Initialisation and release. Project types 100, 1000 and 10000; others -75.
// The Test form selects the project's test environment (the type plus one).
MEDIORA_API int ZelMedia_InitWithProjectType(int projectType, unsigned int uid, const char* logPath,
                                             MedioraSuccessFn success, MedioraFailFn fail,
                                             void* user);
MEDIORA_API int ZelMedia_InitWithProjectTypeTest(int projectType, unsigned int uid,
                                                 const char* logPath, MedioraSuccessFn success,
                                                 MedioraFailFn fail, void* user);
MEDIORA_API int ZelMedia_DeInit(MedioraSuccessFn success, MedioraFailFn fail, void* user);
MEDIORA_API bool ZelMedia_IsInit();
MEDIORA_API int ZelMedia_GetSdkType();
MEDIORA_API const char* ZelMedia_GetVersion();
// The code's text; static, never freed.
MEDIORA_API const char* ZelMedia_GetCodeError(int code);

// Group and session. The join record is copied before the call returns.
MEDIORA_API int ZelMedia_JoinGroup(const MedioraJoinParam* param, MedioraSuccessFn success,
                                   MedioraFailFn fail, void* user);
MEDIORA_API int ZelMedia_LeaveGroup(MedioraSuccessFn success, MedioraFailFn fail, void* user);
MEDIORA_API bool ZelMedia_IsInGroup();
// type 0: video then audio, 1: audio, 2: video; local when uid is the local
// user's.
MEDIORA_API int ZelMedia_MuteMedia(unsigned int uid, int type, bool bMuted,
                                   MedioraSuccessFn success, MedioraFailFn fail, void* user);
MEDIORA_API int ZelMedia__DetectConnectivity();

// Devices. The lists point into the library's storage; the caller never
// frees them. They answer the entry count or a negative code.
MEDIORA_API int ZelMedia_GetCameraList(MedioraDeviceInfo** list);
MEDIORA_API int ZelMedia_OpenCamera(int index, bool isExternal, win::HWND window);
MEDIORA_API int ZelMedia_CloseCamera();
MEDIORA_API bool ZelMedia_GetCurCameraState();
MEDIORA_API void ZelMedia_SetSubHWND(win::HWND window);
// On the caller's thread, without logging: called for every frame.
MEDIORA_API int ZelMedia_FillExternalCaptureFrame(const dUvodCameraFrame* frame);
MEDIORA_API int ZelMedia_NotifyVideoFrameDraw(unsigned int uid, std::uint64_t frameId);

MEDIORA_API int ZelMedia_GetMicList(MedioraDeviceInfo** list);
MEDIORA_API int ZelMedia_OpenMic(int index);
MEDIORA_API int ZelMedia_CloseMic();
MEDIORA_API bool ZelMedia_GetCurMicState();
MEDIORA_API int ZelMedia_SetMicVolume(unsigned int value);
MEDIORA_API unsigned int ZelMedia_GetMicVolume();
MEDIORA_API int ZelMedia_GetPlayerList(MedioraDeviceInfo** list);
MEDIORA_API int ZelMedia_OpenPlayer(int index);
MEDIORA_API int ZelMedia_ClosePlayer();
MEDIORA_API bool ZelMedia_GetCurPlayerState();
MEDIORA_API int ZelMedia_SetPlayerVolume(unsigned int value);
MEDIORA_API unsigned int ZelMedia_GetPlayerVolume();

// MP3 playback and tests. The play handle is the engine's; -98 (as a 64-bit
// value) when no body ran.
MEDIORA_API std::uint64_t ZelMedia_PlayMP3File(const char* path, bool loop);
MEDIORA_API int ZelMedia_StopMP3File(std::uint64_t handle);
MEDIORA_API int ZelMedia_SetMP3Volume(int value);
MEDIORA_API int ZelMedia_StartMicrophoneTest(int micIndex);
MEDIORA_API int ZelMedia_StopMicrophoneTest();
MEDIORA_API int ZelMedia_StartPlayerTest(int playerIndex, const char* audioFileName);
MEDIORA_API int ZelMedia_StopPlayerTest();
MEDIORA_API int ZelMedia_StartLastmileProbeTest();
MEDIORA_API int ZelMedia_StopLastmileProbeTest();

// Event callbacks; a second registration of a kind replaces the first, a
// null function turns it off. Frames arrive on the thread that produced
// them, everything else on the caller's thread.
MEDIORA_API void ZelMedia_SetSdkSwitchCallback(MedioraSdkSwitchFn fn, void* user);
MEDIORA_API void ZelMedia_SetDeviceDetectCallback(MedioraDeviceDetectFn fn, void* user);
MEDIORA_API void ZelMedia_SetDeviceOperationCallback(MedioraDeviceOperationFn fn, void* user);
MEDIORA_API void ZelMedia_SetVoiceStatusCallback(MedioraVoiceStatusFn fn, void* user);
MEDIORA_API void ZelMedia_SetDeviceTestVoiceStatusCallback(MedioraVoiceStatusFn fn, void* user);
MEDIORA_API void ZelMedia_SetCameraCallBack(MedioraCameraFrameFn fn, void* user);
MEDIORA_API void ZelMedia_SetLocalVideoCallBack(MedioraVideoFrameFn fn, void* user);
MEDIORA_API void ZelMedia_SetRemoteVideoCallBack(MedioraVideoFrameFn fn, void* user);
MEDIORA_API void ZelMedia_SetQualityParamCallback(MedioraQualityParamFn fn, void* user);
MEDIORA_API void ZelMedia_SetSdkApiCallExecuted(MedioraApiCallExecutedFn fn, void* user);
MEDIORA_API void ZelMedia_SetConectivityStateCallBack(MedioraConectivityStateFn fn, void* user);
MEDIORA_API void ZelMedia_SetLastmileProbeResultCallBack(MedioraLastmileProbeFn fn, void* user);

}  // extern "C"
