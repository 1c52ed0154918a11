/*
 * Gives ProtoUInfo its default values and finds its speaker group.
 */
#include "protocol/datastore/proto_uinfo.h"

ProtoUInfo::ProtoUInfo() {
    // The numeric members have no initializers, so this call is what gives them values.
    reset();
}
ProtoUInfo::~ProtoUInfo() = default;
ProtoUInfo::ProtoUInfo(const ProtoUInfo& o) = default;
ProtoUInfo::ProtoUInfo(ProtoUInfo&& o) noexcept = default;
ProtoUInfo& ProtoUInfo::operator=(const ProtoUInfo& o) = default;
ProtoUInfo& ProtoUInfo::operator=(ProtoUInfo&& o) noexcept = default;

void ProtoUInfo::reset() {
    uid = sid = asid = dsid = pid = imid = 0;
    version = -1;
    gender = ispType = areaType = 0;
    WANIp = userMediaIp = userMediaIsp = 0;
    birthday = 19900101;
    area = province = city = 0;
    validate = false;
    updateTime = updateIp = jifen = 0;
    loginStamp = 0;
}

unsigned long long ProtoUInfo::getSpeakerGroupId() const {
    // std::map walks its keys in ascending order, so the first non-zero value wins: {5:0, 9:3,
    // 12:1} gives 9.
    for (const auto& [group, value] : groupInfo)
        if (value != 0) return group;
    return 0;
}
