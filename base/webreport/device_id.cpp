#include "base/webreport/device_id.h"

#include "platform/win/machine_id.h"

namespace ZelWeb {

// The text the utility library's machine id query gives (the same salt), so
// that reports and the access-point login name the device alike.
std::string deviceId() {
    return win::saltedMachineId("wexa.minfo.mid");
}

}  // namespace ZelWeb
