#pragma once
// URL texts of the web API requests: percent-encoding of argument values,
// the masked form of a URL for the log, and the origin test that decides
// where the bearer token may go.
#include <string>

#include "webapi/portavo_api.h"

namespace Portavo::https {

// Every byte except the unreserved characters (A-Z a-z 0-9 - . _ ~) as %XX.
PORTAVO_API std::string urlEncode(const std::string& value);

// The URL with the values of the query keys password, verificationCode, sid
// and channel, and the path segment after "/by-sid/", replaced by "***".
PORTAVO_API std::string maskUrl(const std::string& url);

// True when both URLs have the same scheme, host and port (a missing port is
// the scheme's default; hosts compare without case).
PORTAVO_API bool sameOrigin(const std::string& a, const std::string& b);

}  // namespace Portavo::https
