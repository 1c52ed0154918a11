/*
 * Writes each API log line through a temporary CZelLogStream, whose line is written when that
 * temporary ends. After call or callResult, the api name and code are also handed to the
 * application's ApiCallExecuted callback when one is registered. A null tag or api name prints as
 * empty text.
 */
#include "media/session/mediora_api_log.h"

#include "base/log/zellog.h"
#include "media/session/mediora_mgr.h"

namespace {

void raiseApiCallExecuted(const char* api, int code) {
    // The callback is looked up on each call, so one that is registered or cleared later takes
    // effect at once.
    auto mgr = SingleTon<MedioraMgr>::instance();
    if (auto* clk =
            mgr->getCallbackAs<MedioraApiCallExecutedFn>(LSParamClk_eApiCallExecutedCallback))
        clk->callback(api, code);
}

// Building a std::string from a null pointer is undefined, so null becomes empty text.
std::string textOf(const char* s) {
    return s ? s : "";
}

}  // namespace

MedioraApiLog* MedioraApiLog::instance() {
    static MedioraApiLog* log = new MedioraApiLog;
    return log;
}

void MedioraApiLog::push(const char* tag, int, const char* api) {
    CZelLogStream(tag ? tag : "", 1, "MedioraApiLog", static_cast<unsigned short>(__LINE__),
                  "MedioraApiLog::push")
        << " begin api:" << textOf(api);
}

void MedioraApiLog::call(const char* tag, const char* api, int code) {
    CZelLogStream(tag ? tag : "", 1, "MedioraApiLog", static_cast<unsigned short>(__LINE__),
                  "MedioraApiLog::call")
        << "api:" << textOf(api) << ", code:" << code;
    raiseApiCallExecuted(api, code);
}

void MedioraApiLog::callResult(const char* tag, const char* api, int code, int result) {
    CZelLogStream(tag ? tag : "", 1, "MedioraApiLog", static_cast<unsigned short>(__LINE__),
                  "MedioraApiLog::callResult")
        << "api:" << textOf(api) << ", code:" << code << " result:" << result;
    raiseApiCallExecuted(api, code);
}
