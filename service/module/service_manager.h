#pragma once
// The service manager component that linkora registers in the base runtime's
// component registry under "com.zq.servicemanager".
#include <cstdint>

#include "base/commgr/unk.h"
#include "protocol/link/iproto_link.h"
#include "service/linkora_api.h"
#include "service/transport/itranspt.h"

namespace protocol::service {

inline constexpr const char* kServiceManagerName = "com.zq.servicemanager";

class LINKORA_API IServiceManager : public IUnk {
public:
    virtual void login(std::uint32_t uid) = 0;
    virtual void logout() = 0;
    // Links opened from now on use it; open links keep theirs.
    virtual void setProxy(protocol::IProxy* proxy) = 0;
    // The one transport of the core, never a new one.
    virtual ITranspt* getTranspt() = 0;

protected:
    ~IServiceManager() = default;
};

}  // namespace protocol::service

// Plain entries of the library, looked up by name by the loader.
extern "C" {
// Builds the service stack on the calling thread on the first call; the
// registered component's transport, or null when the registry holds none.
LINKORA_API protocol::service::ITranspt* getTranspt();
// Drops the module's hold on the component and unregisters it, which
// destroys the stack unless someone else still holds the component.
LINKORA_API void releaseTranspt();
}
