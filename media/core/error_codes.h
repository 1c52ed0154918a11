#pragma once
// The media library's result codes and their texts (UTF-8, the system's code
// page here, as ZelMedia_GetCodeError and the failure callbacks hand them on).
#include "media/mediora_api.h"

enum MedioraErrorCode : int {
    kMedioraOk = 0,
    kMedioraInvalidValue = -100,
    kMedioraFailed = -98,
    kMedioraBadParam = -97,
    kMedioraNotSupported = -96,
    kMedioraNoDevice = -94,
    kMedioraNotInited = -90,
    kMedioraSwitching = -87,
    kMedioraExcluded = -85,
    kMedioraTimedOut = -82,
    kMedioraBadJson = -80,
};

// The text of a code of the table; "未知错误" (unknown error) for any other.
// Static texts, never freed.
MEDIORA_API const char* medioraErrorText(int code);
