#pragma once
// The interface through which the exported registration functions install the
// application's event callbacks; the session manager implements each
// operation by registering the kind in its parameter table. A null function
// is stored too and turns the kind off. Called on the SDK main thread.
#include "media/core/mediora_types.h"
#include "media/mediora_api.h"

class MEDIORA_API MedioraListener {
public:
    virtual ~MedioraListener();
    virtual void setSdkSwitchCallback(MedioraSdkSwitchFn fn, void* user) = 0;
    virtual void setVoiceStatusCallback(MedioraVoiceStatusFn fn, void* user) = 0;
    virtual void setTestVoiceStatusCallback(MedioraVoiceStatusFn fn, void* user) = 0;
    virtual void setDeviceOperationCallback(MedioraDeviceOperationFn fn, void* user) = 0;
    virtual void setDeviceDetectCallback(MedioraDeviceDetectFn fn, void* user) = 0;
    virtual void setCameraCallback(MedioraCameraFrameFn fn, void* user) = 0;
    virtual void setLocalVideoCallback(MedioraVideoFrameFn fn, void* user) = 0;
    virtual void setRemoteVideoCallback(MedioraVideoFrameFn fn, void* user) = 0;
    virtual void setQualityParamCallback(MedioraQualityParamFn fn, void* user) = 0;
    virtual void setApiCallExecutedCallback(MedioraApiCallExecutedFn fn, void* user) = 0;
    virtual void setConectivityStateCallback(MedioraConectivityStateFn fn, void* user) = 0;
    virtual void setLastmileProbeResultCallback(MedioraLastmileProbeFn fn, void* user) = 0;
};
