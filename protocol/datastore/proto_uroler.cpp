/*
 * Implements the role store: each user's list of (channel, role) pairs sits in ProtoDataStore
 * under mSid, reached through entryOf while a ProtoDataStoreLock is held. The constructor binds
 * the session's database, channel flags and channel table once. canAddRoler reads those flags to
 * gate the addRoler calls, while the replace and clear calls write without that check. getRoler
 * folds a list into one role, using getChannelPid and isRecurePid to see whether a pair's channel
 * is the asked channel's parent or grandparent.
 */
#include "protocol/datastore/proto_uroler.h"

#include <algorithm>

#include "protocol/datastore/proto_data_store.h"
#include "protocol/datastore/proto_dc_names.h"

using protocol::session::ChannelRoler;
using protocol::session::MRolerAndCh;
namespace ps = protocol::session;

namespace {
constexpr unsigned int kNoParent = 0xFFFFFFFFu;

ProtoDataStore::URolerMap& entryOf(unsigned int sid) {
    return ProtoDataStore::getInstance()->getURolers(sid);
}
}  // namespace

IProtoURoler::~IProtoURoler() = default;

ProtoURoler::ProtoURoler(unsigned int sid, bool fromService)
    : mFromService(fromService),
      mSid(sid),
      mValidRoles(std::begin(ps::kValidRoles), std::end(ps::kValidRoles)) {
    init();
}

ProtoURoler::ProtoURoler(const ProtoURoler& o) = default;
ProtoURoler& ProtoURoler::operator=(const ProtoURoler& o) = default;

ProtoURoler::~ProtoURoler() {
    ProtoDataStoreLock lock;
    ProtoDataStore::getInstance()->removeURolers(mSid);
}

void ProtoURoler::init() {
    mDatabase = Data::queryDatabase(mSid);
    // Without a database the flag set and channel table stay empty, so canAddRoler sees every flag
    // as false and getChannelPid returns 0.
    if (!mDatabase) return;
    mChannelFlags = mDatabase->getFieldSet(protodc::fldChannelData);
    mChannelTable = mDatabase->getTable(protodc::tblChannelData);
}

void ProtoURoler::reset() {
    ProtoDataStoreLock lock;
    ProtoDataStore::getInstance()->removeURolers(mSid);
}

void ProtoURoler::rebind(unsigned int newSid, unsigned int oldSid) {
    {
        ProtoDataStoreLock lock;
        ProtoDataStore::getInstance()->rebind(newSid, oldSid);
    }
    // mSid is set after the store has moved the lists, so entryOf reaches them under newSid from
    // here on.
    mSid = newSid;
}

bool ProtoURoler::addRoler(std::vector<MRolerAndCh>& current, std::vector<MRolerAndCh>& incoming) {
    if (!canAddRoler()) return false;
    // Filtering happens before the comparison, so an incoming list that differs only by invalid
    // roles counts as unchanged.
    verifyURoler(incoming);
    if (current == incoming) return false;
    current = incoming;
    return true;
}

bool ProtoURoler::addRoler(unsigned int uid, const std::vector<MRolerAndCh>& roles) {
    if (!canAddRoler()) return false;
    ProtoDataStoreLock lock;
    auto& users = entryOf(mSid);
    auto it = users.find(uid);
    if (it == users.end()) {
        users.emplace(uid, roles);
        return true;
    }
    if (it->second == roles) return false;
    it->second = roles;
    return true;
}

void ProtoURoler::addRoler(unsigned int uid, const MRolerAndCh& role) {
    if (!canAddRoler()) return;
    ProtoDataStoreLock lock;
    entryOf(mSid).try_emplace(uid, std::vector<MRolerAndCh>{role});  // a present list stays
}

void ProtoURoler::replaceURoler(unsigned int uid, std::vector<MRolerAndCh>& roles) {
    ProtoDataStoreLock lock;
    auto& users = entryOf(mSid);
    if (roles.empty())
        users.erase(uid);
    else
        users[uid] = roles;
}

void ProtoURoler::replaceRoler(unsigned int uid, unsigned int sid, ChannelRoler role) {
    ProtoDataStoreLock lock;
    auto& users = entryOf(mSid);
    auto it = users.find(uid);
    if (it == users.end()) {
        users.emplace(uid, std::vector<MRolerAndCh>{MRolerAndCh(sid, role)});
        return;
    }
    std::vector<MRolerAndCh>& list = it->second;
    if (role == ps::ROLE_CHANNEL) {
        // Channel-scoped roles elsewhere stay; everything else goes.
        std::erase_if(list, [&](const MRolerAndCh& p) {
            return p.role != ps::ROLE_CHANNEL || p.channel == sid;
        });
        list.emplace_back(sid, ps::ROLE_CHANNEL);
        return;
    }
    const ChannelRoler cur = getRoler(uid, sid);  // re-enters the lock
    if ((cur == ps::ROLE_CHANNEL || cur == ps::ROLE_INHERITED) && role == ps::ROLE_DEMOTED) {
        // Only a 150 held in this very channel is demoted; one inherited from
        // an ancestor stays.
        auto held = std::find_if(list.begin(), list.end(), [&](const MRolerAndCh& p) {
            return p.role == ps::ROLE_CHANNEL && p.channel == sid;
        });
        if (held != list.end()) list.erase(held);
        // A user left with no pairs keeps a demoted entry for sid instead of vanishing from the
        // map.
        if (list.empty()) list.emplace_back(sid, ps::ROLE_DEMOTED);
        return;
    }
    // Any other role replaces the whole list, which drops the user's roles in every other channel.
    list.assign(1, MRolerAndCh(sid, role));
}

void ProtoURoler::clearURoler(const std::vector<unsigned int>& uids) {
    for (unsigned int uid : uids) clearURoler(uid);
}

void ProtoURoler::clearURoler(unsigned int uid) {
    ProtoDataStoreLock lock;
    entryOf(mSid).erase(uid);
}

ChannelRoler ProtoURoler::getRoler(const std::vector<MRolerAndCh>& roles, unsigned int s) const {
    const unsigned int top = mSid;
    std::int32_t r = ps::ROLE_DEFAULT;
    std::int32_t m = ps::ROLE_DEFAULT;  // best role held with channel 0
    for (const MRolerAndCh& pair : roles) {
        const std::int32_t role = pair.role;
        const unsigned int ch = pair.channel;
        // The first fixed or police pair in list order decides at once, ahead of any other pair;
        // the remaining pairs are compared as numbers, and a pair below the best so far is
        // skipped.
        if (role == ps::ROLE_FIXED || role == ps::ROLE_POLICE) return pair.role;
        if (role < r) continue;
        if (ch == s || ch == top) {
            r = role == ps::ROLE_CHANNEL && isRecurePid(s, ch) ? ps::ROLE_INHERITED : role;
        } else if (ch == 0 && role > m) {
            // Roles held with channel 0 are kept apart in m and count only when r is still
            // ROLE_DEFAULT after the loop.
            m = role;
        } else if (role == ps::ROLE_CHANNEL) {
            // Example: with top 1 and list [(7, ROLE_CHANNEL)], asking for channel 9, whose table
            // parent is 7, gives ROLE_INHERITED here once the pair passes the numeric check. If 7
            // were neither 9's parent nor its grandparent, the result would be ROLE_DEMOTED.
            if (isRecurePid(s, ch))
                r = ps::ROLE_INHERITED;
            else if (r < ps::ROLE_DEMOTED)
                r = ps::ROLE_DEMOTED;
        }
    }
    // When s sits directly under the top channel, a channel role that survived the loop is
    // reported as ROLE_INHERITED.
    if (r == ps::ROLE_CHANNEL && getChannelPid(s) == top) r = ps::ROLE_INHERITED;
    return static_cast<ChannelRoler>(r == ps::ROLE_DEFAULT ? m : r);
}

ChannelRoler ProtoURoler::getRoler(unsigned int uid, unsigned int sid) const {
    ProtoDataStoreLock lock;
    const auto& users = entryOf(mSid);
    auto it = users.find(uid);
    return it == users.end() ? ps::ROLE_DEFAULT : getRoler(it->second, sid);
}

void ProtoURoler::getRolers(unsigned int uid, std::vector<MRolerAndCh>& out) {
    ProtoDataStoreLock lock;
    const auto& users = entryOf(mSid);
    auto it = users.find(uid);
    if (it == users.end()) return;
    // Each pair's channel is resolved against the whole list, so two pairs on one channel yield
    // two equal entries; out is appended to, not cleared.
    for (const MRolerAndCh& pair : it->second)
        out.emplace_back(pair.channel, getRoler(it->second, pair.channel));
}

bool ProtoURoler::isPolice(unsigned int uid) {
    // The role is resolved at the top channel. Since the first fixed or police pair returns at
    // once, a fixed pair listed before a police pair makes this false.
    return getRoler(uid, mSid) == ps::ROLE_POLICE;
}

bool ProtoURoler::isExist(unsigned int uid) {
    ProtoDataStoreLock lock;
    return entryOf(mSid).count(uid) != 0;
}

bool ProtoURoler::canAddRoler() const {
    // With the V5 channel service every store of the channel may write;
    // otherwise only the side that "bUseRolerFromSvc" names.
    const auto flag = [this](const NAME_ID& name) {
        // A flag counts only when the set exists, holds the name and reads true.
        return mChannelFlags && mChannelFlags->hasValue(name) && mChannelFlags->getBool(name);
    };
    if (flag(protodc::bChannelSvcV5)) return true;
    // Example: with V5 off and bUseRolerFromSvc absent, only a store built with fromService false
    // may write.
    return flag(protodc::bUseRolerFromSvc) == mFromService;
}

void ProtoURoler::verifyURoler(std::vector<MRolerAndCh>& roles) const {
    std::erase_if(roles, [this](const MRolerAndCh& p) { return !isValidURoler(p.role); });
}

bool ProtoURoler::isValidURoler(std::int32_t role) const {
    return mValidRoles.count(role) != 0;
}

unsigned int ProtoURoler::getChannelPid(unsigned int c) const {
    if (!mChannelTable) return 0;
    comptr<Data::IRow> row = mChannelTable->getRow(ROW_KEY::integer(c));
    const unsigned int pid = row ? row->getDword(protodc::dwPid) : 0;
    return pid == 0 ? kNoParent : pid;
}

bool ProtoURoler::isRecurePid(unsigned int s, unsigned int c) const {
    const unsigned int p = getChannelPid(s);
    if (p == kNoParent) return false;
    if (p == c) return true;
    // Only two levels are checked: for 9 under 7 under 3 under 1, c = 3 is found but c = 1 is not.
    const unsigned int q = getChannelPid(p);
    return q != kNoParent && q == c;
}
