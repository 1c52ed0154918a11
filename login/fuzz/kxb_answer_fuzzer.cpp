// The account service's answers as the login core hands them over: every
// reader takes the same text apart.
#include <cstddef>
#include <cstdint>
#include <string>

#include "login/login/kxb_request_json_helper.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    namespace kxb = KXBRequestJsonHelper;
    kxb::AuthBase probe;
    probe.fromString(text);
    kxb::LoginEvent login;
    if (login.fromString(text))
        for (const kxb::NextVerify& v : login.next_verify) (void)v.data.size();
    kxb::SendSmsEvent sms;
    sms.fromString(text);
    kxb::RefreshPicEvent pic;
    pic.fromString(text);
    kxb::QueryEvent query;
    query.fromString(text);
    kxb::CreditRenewEvent renew;
    renew.fromString(text);
    kxb::textAtoi64(login.uid);
    return 0;
}
