#pragma once
// One JSON string as the library's writers put it: UTF-8 kept as it is, the
// two-character escapes where JSON has them, other control characters (zero
// bytes too) as \u00XX in upper-case digits, or lower-case where a peer's
// bytes must match another writer's.
#include <string>
#include <string_view>

namespace jsoncore {

void appendEscapedString(std::string& out, std::string_view s, bool lowerHex = false);

}  // namespace jsoncore
