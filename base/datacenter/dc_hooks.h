#pragma once
// Attachment point for module resources, which templates can be loaded from.
// Until the platform installs it, loading a template from a resource fails.
#include <cstdint>
#include <string>
#include <vector>

#include "base/datacenter/datacenter.h"
#include "base/kornel_api.h"

namespace Data {

// Module resources: finds resource name of the given type in the module at
// modulePath; false with a system error code when there is none.
struct ResourceHooks {
    bool (*find)(const std::u16string& modulePath, const char16_t* name, const char16_t* type,
                 std::string& data, uint32_t& error) = nullptr;
};

KORNEL_API void setResourceHooks(const ResourceHooks& hooks);
const ResourceHooks& resourceHooks();

}  // namespace Data
