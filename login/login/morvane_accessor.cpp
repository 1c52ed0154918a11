/*
 * Reads login-core properties by id through the wrapper's core and copies each value out, casting
 * the returned pointer to the property's type; a missing wrapper, core or property yields 0 or an
 * empty string.
 */
#include "login/login/morvane_accessor.h"

#include "login/protocol_wrapper.h"
#include "platform/morvane/morvane.h"

namespace protocol::login {

void* MorvaneAccessor::property(int id) const {
    IMorvane* core = m_wrapper ? m_wrapper->core() : nullptr;
    if (!core) return nullptr;
    void* out = nullptr;
    // If getProperty sets nothing, out stays null and the getters fall back to 0 or empty.
    core->service()->getProperty(id, &out);
    return out;
}

std::uint32_t MorvaneAccessor::getUid() const {
    const void* p = property(morvane::kPropertyUid);
    return p ? *static_cast<const std::uint32_t*>(p) : 0;
}

std::string MorvaneAccessor::getCookie() const {
    const void* p = property(morvane::kPropertyCookie);
    return p ? *static_cast<const std::string*>(p) : std::string();
}

std::uint32_t MorvaneAccessor::getWanIp() const {
    const void* p = property(morvane::kPropertyWanIp);
    return p ? *static_cast<const std::uint32_t*>(p) : 0;
}

}  // namespace protocol::login
