#pragma once
// A core whose account service runs in another process on this machine: the
// setting [morvane] AccountService=127.0.0.1:PORT (or [::1]:PORT) of
// <application root>/settings.ini sends every login (90015 then 90000) and
// account-service request (90016) there and applies the answers as they
// come back (applyAccountServiceAnswer). [morvane] AccountServiceTimeoutMs
// bounds one exchange (5000 by default); without an answer in time nothing
// is raised, as when the service is unreachable.
//
// The wire: one TCP connection per request; the request's JSON text and a
// newline go out, the answer text up to its newline (or the end of the
// stream) comes back, at most 1 MiB. The requests carry the encrypted
// password, so only loopback addresses are accepted.
//
// The core installs the forwarding when it is made and the setting names a
// service, unless a script has a login handler of its own.
#include <cstdint>
#include <string>

#include "platform/morvane/morvane_script.h"

namespace morvane {

struct RemoteAccountService {
    bool v6 = false;
    std::uint16_t port = 0;
    int timeoutMs = 5000;
};

// "127.0.0.1:4000", "localhost:4000", "[::1]:4000" or "::1:4000"; false for any
// other host or a port outside 1..65535.
MORVANE_API bool parseRemoteAccountService(const std::string& text, RemoteAccountService& out);
// The service that settings.ini names; false when none (or not a loopback one).
MORVANE_API bool remoteAccountServiceFromSettings(RemoteAccountService& out);
// Replaces the handlers of 90000, 90015 and 90016 with the forwarding.
MORVANE_API void useRemoteAccountService(const RemoteAccountService& service);

}  // namespace morvane
