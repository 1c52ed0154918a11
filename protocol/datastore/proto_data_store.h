#pragma once
// The process-wide role store: for every channel session (keyed by its top
// channel id), each user's list of (channel, role) pairs in the order they
// were recorded. The store's lock is re-entrant; no operation takes it
// itself: callers hold ProtoDataStoreLock (or beginEdit/endEdit) for as long
// as they use the map or a reference into it. The first getInstance creates
// the store; release must not run while another thread uses it.
#include <vector>

#include "base/commgr/unk.h"
#include "base/datacenter/datacenter.h"
#include "protocol/common/qv_containers.h"
#include "protocol/datastore/channel_roler.h"
#include "protocol/framlek_api.h"

class ProtoDataStoreImp;

class FRAMLEK_API ProtoDataStore {
public:
    using URolerMap = QVMap<unsigned int, std::vector<protocol::session::MRolerAndCh>>;

    static ProtoDataStore* getInstance();
    // Destroys the store; the next getInstance makes a fresh, empty one.
    static void release();

    void beginEdit();
    void endEdit();

    // Channel sid's entry, created empty when absent. Valid until the entry
    // is removed.
    URolerMap& getURolers(unsigned int sid);
    void removeURolers(unsigned int sid);
    // Moves oldSid's users and roles to newSid, replacing what newSid had.
    void rebind(unsigned int newSid, unsigned int oldSid);

    ProtoDataStore(const ProtoDataStore&) = delete;
    ProtoDataStore& operator=(const ProtoDataStore&) = delete;

private:
    ProtoDataStore();
    ~ProtoDataStore();
    ProtoDataStoreImp* mImp;
};

// Holds the store's lock for one scope.
class FRAMLEK_API ProtoDataStoreLock {
public:
    ProtoDataStoreLock();
    ~ProtoDataStoreLock();
    ProtoDataStoreLock(const ProtoDataStoreLock&) = delete;
    ProtoDataStoreLock& operator=(const ProtoDataStoreLock&) = delete;
};

// Writes the rows of a host table to the session log, one record per row.
// An empty handle or an empty table writes nothing. Takes no framlek lock.
class FRAMLEK_API ProtoDCDumper {
public:
    static void dumpLinkTable(comptr<Data::ITable> table);
    static void dumpSessTable(comptr<Data::ITable> table);
    // With onlyWithoutNick, only the rows whose "strNickname" holds no value.
    static void dumpUInfoTable(comptr<Data::ITable> table, bool onlyWithoutNick);
};
