#pragma once
// The device id that report records carry.
#include <string>

namespace ZelWeb {

// This machine's id, salted so that it cannot be matched with the system's
// own id; the same text in every process of the machine.
std::string deviceId();

}  // namespace ZelWeb
