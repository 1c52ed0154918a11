#include "base/webreport/device_id.h"

#include "platform/win/machine_id.h"

namespace ZelWeb {

std::string deviceId() {
    return win::saltedMachineId("orvanto-client-mid");
}

}  // namespace ZelWeb
