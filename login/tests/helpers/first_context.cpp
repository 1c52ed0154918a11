// Exits 0 when the first two account-service messages of a fresh process
// carry the contexts 1 and 2.
#include "login/login/kxb_request_json_helper.h"

int main() {
    KXBRequestJsonHelper::LoginReq request;
    KXBRequestJsonHelper::LoginEvent event;
    return request.context == "OrvantoTUTOR_CONTEXT_1" && event.context == "OrvantoTUTOR_CONTEXT_2"
               ? 0
               : 1;
}
