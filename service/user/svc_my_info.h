#pragma once
// The record of the logged-in user, one per process: created on first use,
// destroyed by the core's destructor (release). The host fills the user's
// field set "tblLoginUInfo" in the data center (database id = uid); init binds
// the record to it and loads it, and every change of the field set loads it
// again. Members are read and written directly by the parts of the service
// stack, on the core thread.
//
// Threads: init, the loads and every reader run on the core thread (the
// thread that called init). A change signalled on another thread is not read
// there: it queues one reload on the core thread's message loop (several
// changes before it runs make one reload). uidSnapshot() is the one value
// other threads may read.
#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "base/commgr/unk.h"
#include "base/datacenter/datacenter.h"
#include "base/sigslot/sigslot.h"
#include "platform/win/msgloop.h"
#include "service/core/svc_trace_info.h"
#include "service/linkora_api.h"

class LINKORA_API SvcMyInfo : public sigslot::has_slots {
public:
    static SvcMyInfo* getInstance();
    static void release();

    // Binds the record to the user's database and loads it.
    void init(std::uint32_t uid);
    // Reads every field of the bound field set.
    void _loadMyInfo();
    // Slot of the field set's change signal; the data are not read.
    void _onInfoChange(comptr<Data::IFieldSetData> data);
    // A trace context for one request: a new trace id (also the span id),
    // number as the parent id, the uid widened.
    SvcTraceInfo makeTraceInfo(std::uint32_t number, const std::string& tag, bool flag);

    // The uid of the last load, for threads other than the core thread.
    static std::uint32_t uidSnapshot();

    comptr<Data::IDatabase> m_db;
    comptr<Data::IFieldSet> m_fieldSet;
    std::uint32_t ispType = 0;
    std::uint32_t areaType = 0;
    std::uint32_t sex = 0;
    std::uint32_t uid = 0;
    std::uint32_t topSid = 0;  // nothing in the service stack sets it
    std::uint32_t subSid = 0;  // nor this
    std::uint32_t imid = 0;
    std::uint32_t wanIp = 0;
    std::uint64_t suid = 0;  // the session uid the login answers give
    // Sequence number of the last message sent, per service type; an absent
    // type counts as 0.
    std::map<std::uint16_t, std::uint64_t> sendSeq;
    std::string kxbName;
    std::string password;
    std::string cookie;  // raw bytes
    std::string ticket;  // raw bytes
    std::string nick;
    std::string sign;
    std::string clientVersion;
    std::uint8_t apByte = 0;  // broadcast compression mode of the access-point login

private:
    SvcMyInfo() = default;
    ~SvcMyInfo() override;
    SvcMyInfo(const SvcMyInfo&) = delete;
    SvcMyInfo& operator=(const SvcMyInfo&) = delete;

    void unbind();

    // On the core thread's loop: runs the reloads that other threads queue.
    win::HWND m_reloadTarget = nullptr;
    std::atomic<bool> m_reloadQueued{false};
};
