#pragma once
// The login core's properties as values: uid, cookie and WAN address. Without
// a login core (or a property) they read 0 and empty.
#include <cstdint>
#include <string>

namespace protocol {
class ProtocolWrapperImp;
}

namespace protocol::login {

class MorvaneAccessor {
public:
    explicit MorvaneAccessor(ProtocolWrapperImp* wrapper) : m_wrapper(wrapper) {}

    std::uint32_t getUid() const;
    std::string getCookie() const;
    std::uint32_t getWanIp() const;

private:
    void* property(int id) const;

    ProtocolWrapperImp* const m_wrapper;
};

}  // namespace protocol::login
