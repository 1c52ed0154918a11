#pragma once
// Statements of the login implementation: level 1, source file
// "login\LoginImp", the operation's qualified name as the function field.
#include "login/quirel_log.h"

namespace protocol::login {

inline constexpr const char* kLoginFile = "login\\LoginImp";

// One statement of the pieces; handed to the reporter under reportModule
// first when one is given (whether or not level 1 is on).
template <class... Pieces>
void loginLine(const char* tag, const char* function, const char* reportModule,
               const Pieces&... pieces) {
    CZelLogStream s(tag, 1, kLoginFile, static_cast<unsigned short>(__LINE__), function);
    if constexpr (sizeof...(pieces) > 0) (s << ... << pieces);
    if (reportModule) uplog(reportModule, s);
}

// "QuirelLogin" statements, most of them starting with the qualified name.
template <class... Pieces>
void loginLog(const char* function, const Pieces&... pieces) {
    loginLine("QuirelLogin", function, nullptr, pieces...);
}
template <class... Pieces>
void loginReport(const char* function, const char* reportModule, const Pieces&... pieces) {
    loginLine("QuirelLogin", function, reportModule, pieces...);
}
// "Quirel" statements: the ones about the user's callbacks.
template <class... Pieces>
void callbackReport(const char* function, const Pieces&... pieces) {
    loginLine("Quirel", function, "QuirelCallBack", pieces...);
}

}  // namespace protocol::login
