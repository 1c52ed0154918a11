#pragma once
// The classroom core driven through its entries in this test process, the
// way the host frame drives the module.
//
//   CoreHost host;                      // Init; "app.readied" recorded
//   host.sendCommand("app.canWorking", nlohmann::json::object());
//   WHData* data = host.root()->getWHData();
#include <cstdint>
#include <string>

#include "plugins/dovadavov/core/dovadavov_api.h"
#include "plugins/dovadavov/core/wh_object.h"
#include "testing/fake_classroom_host.h"

namespace dovadavov_test {

inline orvtest::ClassroomHost::Entries builtInEntries() {
    return {&::Init, &::SendData, &::UnInit};
}

class CoreHost : public orvtest::ClassroomHost {
public:
    CoreHost() : ClassroomHost(builtInEntries()) { init(); }
    WHObject* root() const { return WHObject::current(); }
};

inline std::string hexOf(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (const unsigned char c : bytes) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

}  // namespace dovadavov_test
