#pragma once
// The account service's JSON messages: seven requests that the login
// implementation builds and hands to the login core, and five answers that
// come back inside the core's response events.
//
// A message is a local object of one operation: built, used once (toString
// for a request, fromString for an answer) and destroyed there, never
// through an AuthBase pointer (no virtual destructor). Every value is written
// as a JSON string through the document's writer, so caller text is escaped;
// every value is read as text, numbers as the C library's atoi reads them.
// An absent member reads as empty (0 for numbers).
//
// Every message takes a fresh context ("OrvantoTUTOR_CONTEXT_" and a
// process-wide counter, starting at 1); the counter is atomic, so messages
// built on two threads at once never share one.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "login/quirel_api.h"

class QVJsonRW;

namespace KXBRequestJsonHelper {

// "OrvantoTUTOR_CONTEXT_" and the next value of the counter.
QUIREL_API std::string makeContext();

// The text as the C library's wide atoi reads it: leading blanks, a sign,
// the digits up to the first other character; 0 without digits; saturated
// at the limits of the type.
QUIREL_API std::int32_t wideAtoi(const std::u16string& text);
QUIREL_API std::int64_t wideAtoi64(const std::u16string& text);
QUIREL_API std::int64_t textAtoi64(const std::string& text);

class QUIREL_API AuthBase {
public:
    AuthBase();
    ~AuthBase();
    AuthBase(const AuthBase&) = delete;
    AuthBase& operator=(const AuthBase&) = delete;

    // The document with the members written (null without one).
    virtual QVJsonRW* buildJson();
    // The request's text: the built document saved into `text`.
    virtual std::string toString();
    // The document read from `text` (null when it is not JSON).
    virtual QVJsonRW* parseJson();
    // Reads an answer from the text; false when it is not JSON (every member
    // keeps its value then).
    virtual bool fromString(const std::string& json);

    std::int32_t op_cmd = -1;
    std::string text;
    std::int32_t json_ver = 0;
    std::unique_ptr<QVJsonRW> json;
    std::string context;

protected:
    void write(const char* path, const std::string& value);
    void write(const char* path, std::int32_t value);
    void write(const char* path, std::uint32_t value);
    // Reads through the one buffer of the message.
    std::string readText(const char* path);
    std::int32_t readInt(const char* path);
    std::string readArrayText(const char* path, int index, const char* member);
    std::int32_t readArrayInt(const char* path, int index, const char* member);

    std::u16string buffer;
};

// Requests.

class QUIREL_API LoginReq : public AuthBase {
public:
    LoginReq() { op_cmd = 1; }
    QVJsonRW* buildJson() override;

    std::string user;
    std::string password;
    std::int32_t strategy = 0;
    std::string stra_token;
};

class QUIREL_API SmsLoginReq : public AuthBase {
public:
    SmsLoginReq() { op_cmd = 5; }
    QVJsonRW* buildJson() override;

    std::string mobile;
    std::string password;
    std::string sms_code;
};

class QUIREL_API CreditLoginReq : public AuthBase {
public:
    CreditLoginReq() { op_cmd = 2; }
    QVJsonRW* buildJson() override;

    std::uint32_t uid = 0;
    std::string credit;
    std::int32_t strategy = 0;
    std::string stra_token;
};

class QUIREL_API QrcodeLoginReq : public AuthBase {
public:
    QrcodeLoginReq() { op_cmd = 14; }
    QVJsonRW* buildJson() override;

    std::string login_data;
    std::int32_t strategy = 0;
    std::string stra_token;
};

class QUIREL_API QueryReq : public AuthBase {
public:
    QueryReq() { op_cmd = 8; }
    QVJsonRW* buildJson() override;

    std::uint32_t uid = 0;
    std::string appid;
    std::string product_id;
    std::string type;
};

class QUIREL_API SendSmsReq : public AuthBase {
public:
    SendSmsReq() { op_cmd = 4; }
    QVJsonRW* buildJson() override;

    std::string user;
    std::int32_t user_type = 0;
    std::int32_t type = 1;
    std::int32_t strategy = 0;
    std::string stra_token;
};

class QUIREL_API RefreshPicReq : public AuthBase {
public:
    RefreshPicReq() { op_cmd = 7; }
    QVJsonRW* buildJson() override;

    std::string user;
};

// Answers.

// A further verification step that the service asks for.
struct NextVerify {
    std::int32_t strategy = 0;
    std::string select_title;
    std::string prompt_title;
    std::string prompt_content;
    std::int32_t data_type = 0;
    std::string data;
    std::int32_t box_high = 0;
    std::int32_t box_length = 0;
};

class QUIREL_API LoginEvent : public AuthBase {
public:
    LoginEvent() { op_cmd = 1; }
    QVJsonRW* parseJson() override;

    std::int32_t errcode = 0;
    std::string description;
    std::string uid;  // as text
    std::string zqid;
    std::string passport;
    std::string mobile_mask;
    std::string credit;
    std::int32_t new_user = 0;
    std::vector<NextVerify> next_verify;
    std::int32_t uiaction = 0;
};

class QUIREL_API SendSmsEvent : public AuthBase {
public:
    SendSmsEvent() { op_cmd = 2; }
    QVJsonRW* parseJson() override;

    std::int32_t errcode = 0;
    std::string description;
    std::string content;  // "erromsg/content" of the description, when that is JSON
    std::vector<NextVerify> next_verify;
    std::int32_t uiaction = 0;
    bool isUnregistered = false;
};

class QUIREL_API RefreshPicEvent : public AuthBase {
public:
    RefreshPicEvent() { op_cmd = 3; }
    QVJsonRW* parseJson() override;

    std::int32_t errcode = 0;
    std::string description;
    std::string pic;  // Base64
};

class QUIREL_API QueryEvent : public AuthBase {
public:
    QueryEvent() { op_cmd = 4; }
    QVJsonRW* parseJson() override;

    std::int32_t errcode = 0;
    std::string errmsg;
    std::string token;
    std::string otp;
    std::string appid;
};

class QUIREL_API CreditRenewEvent : public AuthBase {
public:
    CreditRenewEvent() { op_cmd = 7; }
    QVJsonRW* parseJson() override;

    std::int32_t uid = 0;
    std::string zqid;
    std::string passport;
    std::string credit;
};

}  // namespace KXBRequestJsonHelper
