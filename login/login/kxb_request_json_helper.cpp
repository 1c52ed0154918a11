/*
 * Builds and reads the account service's JSON messages on a QVJsonRW document. A request's
 * toString runs the virtual buildJson chain: AuthBase writes op_cmd and json_ver, the subclass
 * adds its members under one path prefix such as pwd_login/, and the document is saved into text.
 * An answer's fromString stores the text and runs parseJson. There AuthBase loads the text and
 * reads the common members, and the subclass reads its own, next_verify arrays included.
 * readDecimal does the saturating number reading for every integer read.
 */
#include "login/login/kxb_request_json_helper.h"

#include <atomic>
#include <limits>

#include "platform/wexa/json_rw.h"
#include "platform/wexa/wexa.h"

namespace KXBRequestJsonHelper {
namespace {

constexpr unsigned kUtf8 = 65001;

std::atomic<std::int32_t> g_contextCounter{0};

std::u16string wide(const std::string& utf8) {
    return Wexa::text::toWideString(utf8.data(), static_cast<int>(utf8.size()), kUtf8);
}

std::string narrow(const std::u16string& text) {
    return Wexa::text::toNarrowString(text.data(), static_cast<int>(text.size()), kUtf8);
}

// Blanks are the space and the control characters \t through \r, the set that isspace accepts in
// the C locale.
template <class C>
bool isBlank(C c) {
    return c == C(' ') || (c >= C('\t') && c <= C('\r'));
}

// Saturating decimal reading, as atoi and _atoi64 read.
template <class T, class Text>
T readDecimal(const Text& text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    using U = std::make_unsigned_t<T>;
    // limit is the largest magnitude allowed for the sign; for int32 it is 2147483647 when
    // positive and 2147483648 when negative, which only fits in the unsigned type.
    const U limit =
        negative ? U(std::numeric_limits<T>::max()) + 1 : U(std::numeric_limits<T>::max());
    U value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const U digit = static_cast<U>(text[i] - '0');
        // Checks before multiplying that value * 10 + digit stays within limit. For "2147483648",
        // the value 214748364 exceeds (2147483647 - 8) / 10 = 214748363, so the result saturates
        // and later digits are ignored.
        if (value > (limit - digit) / 10) {
            value = limit;
            break;
        }
        value = value * 10 + digit;
    }
    if (!negative) return static_cast<T>(value);
    // Negating max + 1 in T would overflow, so that magnitude maps straight to min: "-2147483648"
    // gives INT32_MIN.
    return value == U(std::numeric_limits<T>::max()) + 1 ? std::numeric_limits<T>::min()
                                                         : -static_cast<T>(value);
}

}  // namespace

std::string makeContext() {
    return "OrvantoTUTOR_CONTEXT_" + std::to_string(++g_contextCounter);
}

std::int32_t wideAtoi(const std::u16string& text) {
    return readDecimal<std::int32_t>(text);
}

std::int64_t wideAtoi64(const std::u16string& text) {
    return readDecimal<std::int64_t>(text);
}

std::int64_t textAtoi64(const std::string& text) {
    return readDecimal<std::int64_t>(text);
}

// Every message, answers included, gets a fresh context here; answers that read a context from
// their text replace it, while CreditRenewEvent keeps the generated one.
AuthBase::AuthBase() : json(std::make_unique<QVJsonRW>()), context(makeContext()) {}

AuthBase::~AuthBase() = default;

void AuthBase::write(const char* path, const std::string& value) {
    // Every value goes in as a JSON string, converted from UTF-8 to UTF-16 for the document.
    json->set(path, json_value_string, wide(value));
}

void AuthBase::write(const char* path, std::int32_t value) {
    // Numbers are written as decimal text, so a strategy of 3 appears as "3" rather than as a JSON
    // number, and an unsigned uid of 4000000000 stays "4000000000".
    write(path, std::to_string(value));
}

void AuthBase::write(const char* path, std::uint32_t value) {
    write(path, std::to_string(value));
}

std::string AuthBase::readText(const char* path) {
    // buffer is shared by every read of this message, and each read replaces it before the
    // conversion.
    json->get(path, buffer);
    return narrow(buffer);
}

std::int32_t AuthBase::readInt(const char* path) {
    json->get(path, buffer);
    return wideAtoi(buffer);
}

std::string AuthBase::readArrayText(const char* path, int index, const char* member) {
    json->getarray(path, index, buffer, member);
    return narrow(buffer);
}

std::int32_t AuthBase::readArrayInt(const char* path, int index, const char* member) {
    json->getarray(path, index, buffer, member);
    return wideAtoi(buffer);
}

// Subclass overrides call this first, so op_cmd and json_ver are written before their own members,
// and they return null when this does.
QVJsonRW* AuthBase::buildJson() {
    if (!json) return nullptr;
    write("op_cmd", op_cmd);
    write("json_ver", json_ver);
    return json.get();
}

std::string AuthBase::toString() {
    // When no document is built, text keeps its previous value and is returned as it was.
    if (QVJsonRW* doc = buildJson()) doc->save(text);
    return text;
}

QVJsonRW* AuthBase::parseJson() {
    // A failed load returns null before any member is touched.
    if (!json || !json->load(text.c_str(), false)) return nullptr;
    // op_cmd is replaced by the text's value, so an answer without op_cmd ends with 0 instead of
    // its constructor's code.
    op_cmd = readInt("op_cmd");
    json_ver = readInt("json_ver");
    return json.get();
}

bool AuthBase::fromString(const std::string& in) {
    // text is replaced even when the parse then fails.
    text = in;
    return parseJson() != nullptr;
}

QVJsonRW* LoginReq::buildJson() {
    QVJsonRW* doc = AuthBase::buildJson();
    if (!doc) return nullptr;
    write("pwd_login/user", user);
    write("pwd_login/password", password);
    write("pwd_login/stra_token", stra_token);
    write("pwd_login/strategy", strategy);
    write("pwd_login/context", context);
    return doc;
}

QVJsonRW* SmsLoginReq::buildJson() {
    QVJsonRW* doc = AuthBase::buildJson();
    if (!doc) return nullptr;
    write("sms_reglogin/mobile", mobile);
    write("sms_reglogin/password", password);
    write("sms_reglogin/sms_code", sms_code);
    write("sms_reglogin/context", context);
    return doc;
}

QVJsonRW* CreditLoginReq::buildJson() {
    QVJsonRW* doc = AuthBase::buildJson();
    if (!doc) return nullptr;
    write("credit_login/uid", uid);
    write("credit_login/credit", credit);
    write("credit_login/strategy", strategy);
    write("credit_login/stra_token", stra_token);
    write("credit_login/context", context);
    return doc;
}

QVJsonRW* QrcodeLoginReq::buildJson() {
    QVJsonRW* doc = AuthBase::buildJson();
    if (!doc) return nullptr;
    write("qrcode_login/context", context);
    write("qrcode_login/login_data", login_data);
    write("qrcode_login/stra_token", stra_token);
    write("qrcode_login/strategy", strategy);
    return doc;
}

QVJsonRW* QueryReq::buildJson() {
    QVJsonRW* doc = AuthBase::buildJson();
    if (!doc) return nullptr;
    write("query/uid", uid);
    write("query/appid", appid);
    write("query/product_id", product_id);
    write("query/type", type);
    write("query/context", context);
    return doc;
}

QVJsonRW* SendSmsReq::buildJson() {
    QVJsonRW* doc = AuthBase::buildJson();
    if (!doc) return nullptr;
    write("send_sms/user", user);
    write("send_sms/user_type", user_type);
    write("send_sms/type", type);
    write("send_sms/strategy", strategy);
    write("send_sms/stra_token", stra_token);
    write("send_sms/context", context);
    return doc;
}

QVJsonRW* RefreshPicReq::buildJson() {
    QVJsonRW* doc = AuthBase::buildJson();
    if (!doc) return nullptr;
    write("refresh_pic/user", user);
    write("refresh_pic/context", context);
    return doc;
}

QVJsonRW* LoginEvent::parseJson() {
    QVJsonRW* doc = AuthBase::parseJson();
    if (!doc) return nullptr;
    errcode = readInt("login_res/errcode");
    mobile_mask = readText("login_res/mobile_mask");
    passport = readText("login_res/passport");
    uid = readText("login_res/uid");
    zqid = readText("login_res/zqid");
    context = readText("login_res/context");
    credit = readText("login_res/credit");
    description = readText("login_res/description");
    new_user = readInt("login_res/new_user");
    uiaction = readInt("login_res/uiaction");
    constexpr const char* kArray = "login_res/next_verify";
    // A count of zero or less reads no entries; each entry is appended to next_verify, which this
    // method does not clear.
    const int count = doc->getarraycount(kArray);
    for (int i = 0; i < count; ++i) {
        NextVerify v;
        v.box_high = readArrayInt(kArray, i, "box_high");
        v.box_length = readArrayInt(kArray, i, "box_length");
        v.data = readArrayText(kArray, i, "data");
        v.strategy = readArrayInt(kArray, i, "strategy");
        v.data_type = readArrayInt(kArray, i, "data_type");
        v.prompt_content = readArrayText(kArray, i, "prompt_content");
        v.prompt_title = readArrayText(kArray, i, "prompt_title");
        v.select_title = readArrayText(kArray, i, "select_title");
        next_verify.push_back(v);
    }
    return doc;
}

QVJsonRW* SendSmsEvent::parseJson() {
    QVJsonRW* doc = AuthBase::parseJson();
    if (!doc) return nullptr;
    errcode = readInt("sendsms_res/errcode");
    context = readText("sendsms_res/context");
    description = readText("sendsms_res/description");
    // An absent is_user_exist reads as 0, so a missing member marks the user as unregistered.
    isUnregistered = readInt("sendsms_res/is_user_exist") == 0;
    QVJsonRW inner;
    // The description is tried as JSON of its own; when it is not JSON, content keeps its prior
    // value, which is empty on a fresh object.
    if (inner.load(description.c_str(), false)) {
        inner.get("erromsg/content", buffer);
        content = narrow(buffer);
    }
    uiaction = readInt("sendsms_res/uiaction");
    constexpr const char* kArray = "sendsms_res/next_verify";
    const int count = doc->getarraycount(kArray);
    for (int i = 0; i < count; ++i) {
        // Unlike LoginEvent, these entries read no box_high or box_length, so both stay 0.
        NextVerify v;
        v.data = readArrayText(kArray, i, "data");
        v.strategy = readArrayInt(kArray, i, "strategy");
        v.data_type = readArrayInt(kArray, i, "data_type");
        v.prompt_content = readArrayText(kArray, i, "prompt_content");
        v.prompt_title = readArrayText(kArray, i, "prompt_title");
        v.select_title = readArrayText(kArray, i, "select_title");
        next_verify.push_back(v);
    }
    return doc;
}

QVJsonRW* RefreshPicEvent::parseJson() {
    QVJsonRW* doc = AuthBase::parseJson();
    if (!doc) return nullptr;
    errcode = readInt("refreshpic_res/errcode");
    description = readText("refreshpic_res/description");
    context = readText("refreshpic_res/context");
    pic = readText("refreshpic_res/pic");
    return doc;
}

QVJsonRW* QueryEvent::parseJson() {
    QVJsonRW* doc = AuthBase::parseJson();
    if (!doc) return nullptr;
    errcode = readInt("query_res/errcode");
    errmsg = readText("query_res/errmsg");
    appid = readText("query_res/appid");
    token = readText("query_res/token");
    otp = readText("query_res/otp");
    context = readText("query_res/context");
    return doc;
}

QVJsonRW* CreditRenewEvent::parseJson() {
    QVJsonRW* doc = AuthBase::parseJson();
    if (!doc) return nullptr;
    // uid is read as a 32-bit number here, unlike LoginEvent's text uid, so "3000000000" saturates
    // to 2147483647.
    uid = readInt("credit_renew/uid");
    zqid = readText("credit_renew/zqid");
    passport = readText("credit_renew/passport");
    credit = readText("credit_renew/credit");
    return doc;
}

}  // namespace KXBRequestJsonHelper
