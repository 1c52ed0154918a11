/*
 * Builds one server entry and applies its state changes. clone copies another entry but keeps this
 * entry's user count and used mark. Marking used or resetting clears the retry count.
 */
#include "protocol/srvaddr/proto_ip_info.h"

ProtoIPInfo::ProtoIPInfo() = default;
ProtoIPInfo::ProtoIPInfo(bool t, unsigned int i, const std::vector<unsigned short>& p)
    : ip(i), ports(p), tcp(t) {}
ProtoIPInfo::ProtoIPInfo(const ProtoIPInfo&) = default;
ProtoIPInfo& ProtoIPInfo::operator=(const ProtoIPInfo&) = default;
ProtoIPInfo::~ProtoIPInfo() = default;

void ProtoIPInfo::clone(ProtoIPInfo& other) {
    if (&other == this) return;
    const unsigned int keepUsers = users;
    const bool keepUsed = used;
    *this = other;
    users = keepUsers;
    used = keepUsed;
}

void ProtoIPInfo::setUsed(bool u) {
    used = u;
    if (u) retryTimes = 0;
}

void ProtoIPInfo::reset() {
    // Clears only the disabled flag and the retry count; the used mark stays as it is.
    disabled = false;
    retryTimes = 0;
}
