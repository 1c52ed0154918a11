#pragma once
// The sox forms of joining and leaving user groups and of subscribing service
// types within one group. Each leave / unsubscribe record has the layout of
// its join / subscribe twin.
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "protocol/sox/marshallable.h"
#include "service/dispatch/user_group_id.h"
#include "service/linkora_api.h"

namespace protocol::service {

struct LINKORA_API PJoinUserGroup : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (2510u << 8) | 88;

    std::uint64_t uid = 0;
    std::set<UserGroupIdType> groups;
    std::string extra;  // Varstr

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

struct LINKORA_API PLeaveUserGroup : public PJoinUserGroup {
    static constexpr std::uint32_t kUri = (2511u << 8) | 88;
};

struct LINKORA_API PSubServiceTypesV1 : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (2520u << 8) | 88;

    std::uint64_t uid = 0;
    std::map<UserGroupIdType, std::set<std::uint32_t>> groupTypes;

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

struct LINKORA_API PUnsubServiceTypesV1 : public PSubServiceTypesV1 {
    static constexpr std::uint32_t kUri = (2521u << 8) | 88;
};

}  // namespace protocol::service
