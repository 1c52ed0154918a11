#pragma once
// The role store of one channel session: every user's (channel, role) list as
// the server reported it, who may write those lists, and a user's role in a
// given channel, resolved through the host's channel hierarchy. The lists live
// in ProtoDataStore under the session's top channel; every use of them holds
// the store's lock. The data-center handles are bound once, at construction.
#include <cstdint>
#include <set>
#include <vector>

#include "base/commgr/unk.h"
#include "base/datacenter/datacenter.h"
#include "protocol/datastore/channel_roler.h"
#include "protocol/framlek_api.h"

class FRAMLEK_API IProtoURoler {
public:
    using MRolerAndCh = protocol::session::MRolerAndCh;
    using ChannelRoler = protocol::session::ChannelRoler;

    virtual ~IProtoURoler();
    virtual void reset() = 0;
    virtual void rebind(unsigned int newSid, unsigned int oldSid) = 0;
    virtual bool addRoler(std::vector<MRolerAndCh>& current,
                          std::vector<MRolerAndCh>& incoming) = 0;
    virtual bool addRoler(unsigned int uid, const std::vector<MRolerAndCh>& roles) = 0;
    virtual void addRoler(unsigned int uid, const MRolerAndCh& role) = 0;
    virtual void replaceURoler(unsigned int uid, std::vector<MRolerAndCh>& roles) = 0;
    virtual void replaceRoler(unsigned int uid, unsigned int sid, ChannelRoler role) = 0;
    virtual void clearURoler(const std::vector<unsigned int>& uids) = 0;
    virtual void clearURoler(unsigned int uid) = 0;
    virtual ChannelRoler getRoler(const std::vector<MRolerAndCh>& roles,
                                  unsigned int sid) const = 0;
    virtual ChannelRoler getRoler(unsigned int uid, unsigned int sid) const = 0;
    virtual void getRolers(unsigned int uid, std::vector<MRolerAndCh>& out) = 0;
    virtual bool isPolice(unsigned int uid) = 0;
    virtual bool isExist(unsigned int uid) = 0;
};

// Copies share the data-center handles and work on the same lists; destroying
// any copy removes the session's lists.
class FRAMLEK_API ProtoURoler : public IProtoURoler {
public:
    ProtoURoler(unsigned int sid, bool fromService);
    ProtoURoler(const ProtoURoler& o);
    ProtoURoler& operator=(const ProtoURoler& o);
    ~ProtoURoler() override;

    // Removes the session's lists.
    void reset() override;
    // Moves the lists to newSid; the data-center handles stay on the old
    // database.
    void rebind(unsigned int newSid, unsigned int oldSid) override;
    // Filters invalid roles out of incoming, then current := incoming; false
    // when writes are refused or nothing changed. The store is not touched.
    bool addRoler(std::vector<MRolerAndCh>& current, std::vector<MRolerAndCh>& incoming) override;
    // The user's list := roles, as given; false when refused or unchanged.
    bool addRoler(unsigned int uid, const std::vector<MRolerAndCh>& roles) override;
    // Starts a list [role] for a user who has none.
    void addRoler(unsigned int uid, const MRolerAndCh& role) override;
    // The user's list := roles; empty roles remove the user. Not write-checked.
    void replaceURoler(unsigned int uid, std::vector<MRolerAndCh>& roles) override;
    // Sets the user's role in one channel. Not write-checked.
    void replaceRoler(unsigned int uid, unsigned int sid, ChannelRoler role) override;
    void clearURoler(const std::vector<unsigned int>& uids) override;
    void clearURoler(unsigned int uid) override;
    // The role that roles give in channel sid; takes no lock.
    ChannelRoler getRoler(const std::vector<MRolerAndCh>& roles, unsigned int sid) const override;
    // 25 for a user with no list.
    ChannelRoler getRoler(unsigned int uid, unsigned int sid) const override;
    // Appends, per pair of the user's list, its channel and the resolved role.
    void getRolers(unsigned int uid, std::vector<MRolerAndCh>& out) override;
    bool isPolice(unsigned int uid) override;
    bool isExist(unsigned int uid) override;

private:
    bool canAddRoler() const;
    void verifyURoler(std::vector<MRolerAndCh>& roles) const;
    bool isValidURoler(std::int32_t role) const;
    // The parent of channel c; 0xFFFFFFFF for none, 0 without a channel table.
    unsigned int getChannelPid(unsigned int c) const;
    // Whether c is s's parent or grandparent.
    bool isRecurePid(unsigned int s, unsigned int c) const;
    void init();

    bool mFromService;
    unsigned int mSid;
    std::set<int> mValidRoles;
    comptr<Data::IDatabase> mDatabase;
    comptr<Data::IFieldSet> mChannelFlags;
    comptr<Data::ITable> mChannelTable;
};
