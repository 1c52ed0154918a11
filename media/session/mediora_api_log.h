#pragma once
// MedioraApiLog: one log line per noteworthy call of the exported interface,
// and the ApiCallExecuted callback that tells the application which call ran
// with which code. `tag` is the log record's module tag; `api` must stay valid
// until a posted delivery ran (the callers pass literals). Runs on the thread
// of the export: the SDK main thread, or the caller's for external frames.
#include "media/mediora_api.h"

class MEDIORA_API MedioraApiLog {
public:
    // The process's one object, never destroyed.
    static MedioraApiLog* instance();

    // " begin api:" api; `kind` (the request's result kind) is not used.
    void push(const char* tag, int kind, const char* api);
    // "api:" api ", code:" code; raises ApiCallExecuted (api, code).
    void call(const char* tag, const char* api, int code);
    // As call, with " result:" result after the code.
    void callResult(const char* tag, const char* api, int code, int result);

private:
    MedioraApiLog() = default;
};
