/*
 * Gives the data-store tests a short form for interning names and a capture of the log records
 * from the ProtocolSession module. Also gives them a channel database made from an XML template
 * written to a temporary file. SessionLog installs its filter on construction and removes it on
 * destruction, and all instances share one static store and mutex. ChannelDb creates and loads its
 * database in the constructor and drops it by id in the destructor.
 */
#pragma once
// Shared support of the data-store tests: a capture of the session log, and
// a registered channel database built from a template like the host's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "base/datacenter/datacenter.h"
#include "base/log/zellog.h"
#include "platform/win/strings.h"

namespace dstest {

// Interns the text through Data::internName; the dump tests use it for every table and column
// name.
inline NAME_ID N(const char16_t* s) {
    return Data::internName(s);
}

// Collects the texts of framlek's session-log records while it lives.
class SessionLog {
public:
    // Clears the shared store before installing the filter, so lines holds only records logged
    // after this point.
    SessionLog() {
        std::lock_guard<std::mutex> g(mutex());
        store().clear();
        ZelSetLogFilter(tap);
    }
    // Removes the filter for every instance, since they share one. Two SessionLogs alive at once
    // share one list, and the first to be destroyed ends the capture.
    ~SessionLog() { ZelSetLogFilter(nullptr); }
    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;

    // Returns a copy taken under the mutex, so a test may read while other threads still log.
    std::vector<std::u16string> lines() const {
        std::lock_guard<std::mutex> g(mutex());
        return store();
    }
    bool has(const std::u16string& line) const {
        auto l = lines();
        return std::find(l.begin(), l.end(), line) != l.end();
    }
    void clear() {
        std::lock_guard<std::mutex> g(mutex());
        store().clear();
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::u16string>& store() {
        static std::vector<std::u16string> v;
        return v;
    }
    // Keeps only records whose module is ProtocolSession and stores their text as UTF-16; the
    // first two arguments are ignored.
    static void tap(unsigned short, const char*, const char* module, const unsigned short* text) {
        if (std::string(module) != "ProtocolSession") return;
        std::lock_guard<std::mutex> g(mutex());
        store().push_back(win::asU16(text));
    }
};

// The host's channel table and flags, a link table and a user table.
inline const char* const kChannelTemplate = R"(<tables>
<table name="tblChannelData" index-col="dwSid" index-type="map">
  <col name="dwSid" type="dword"/><col name="dwPid" type="dword"/>
  <col name="dwSubChannelOrder" type="dword"/><col name="bHasPasswd" type="bool"/>
  <col name="bHideRecommendedLayer" type="bool"/><col name="dwUserCount" type="dword"/>
  <col name="dwInnerUserCount" type="dword"/><col name="dwRealInnerUserCount" type="dword"/>
</table>
<fieldset name="fldChannelData">
  <col name="bChannelSvcV5" type="bool"/><col name="bUseRolerFromSvc" type="bool"/>
</fieldset>
<table name="tblTestLink" index-col="dwConnId" index-type="map">
  <col name="dwConnId" type="dword"/><col name="dwConnType" type="dword"/>
  <col name="bActive" type="bool"/><col name="dwIp" type="dword"/><col name="dwIsp" type="dword"/>
  <col name="dwAreaType" type="dword"/><col name="dwConnTime" type="dword"/>
  <col name="dwAvgRtt" type="dword"/><col name="dwLastRtt" type="dword"/>
  <col name="dwErrTimes" type="dword"/>
</table>
<table name="tblTestUser" index-col="dwUid" index-type="map">
  <col name="dwUid" type="dword"/><col name="dwPid" type="dword"/><col name="dwZQId" type="dword"/>
  <col name="dwRole" type="dword"/><col name="strNickname" type="string"/>
  <col name="dwActive" type="dword"/><col name="bIsBindMobile" type="bool"/>
  <col name="dwRank" type="dword"/>
</table>
</tables>)";

// A database registered under a channel id, dropped again at the end.
class ChannelDb {
public:
    // If creation fails, the test is marked failed and the constructor returns with mDb empty.
    // Otherwise the template is written to TMPDIR/channels_<id>.xml, one file per id, and then
    // loaded; loadDataTemplate returning 0 counts as failure.
    explicit ChannelDb(unsigned long id, const std::string& xml = kChannelTemplate) : mId(id) {
        mDb = Data::createDatabase(id);
        EXPECT_TRUE(mDb) << id;
        if (!mDb) return;
        const std::string path =
            std::string(std::getenv("TMPDIR")) + "/channels_" + std::to_string(id) + ".xml";
        std::ofstream(path, std::ios::binary) << xml;
        EXPECT_NE(mDb->loadDataTemplate(win::utf8ToUtf16(path).c_str()), 0);
    }
    // Drops by the stored id, whether or not creation succeeded.
    ~ChannelDb() { Data::dropDatabase(mId); }
    ChannelDb(const ChannelDb&) = delete;
    ChannelDb& operator=(const ChannelDb&) = delete;

    comptr<Data::ITable> table(const char16_t* name) { return mDb->getTable(N(name)); }

    // Rows of "tblChannelData": (sid, pid) pairs.
    void addChannels(const std::vector<std::pair<unsigned, unsigned>>& rows) {
        comptr<Data::ITableEdit> t = mDb->getTableEdit(N(u"tblChannelData"));
        t->beginEditMode();
        // Each pair becomes one row keyed by its sid, all inserted within one edit session.
        for (auto [sid, pid] : rows) {
            comptr<Data::IRowEdit> r = t->newRow();
            r->setDword(N(u"dwSid"), sid);
            r->setDword(N(u"dwPid"), pid);
            t->insertRow(r.get());
        }
        t->endEditMode();
    }
    unsigned channelDword(unsigned sid, const char16_t* column) {
        comptr<Data::IRow> r = table(u"tblChannelData")->getRow(ROW_KEY::integer(sid));
        // 0xDEADu marks a sid with no row, telling it apart from a stored 0.
        return r ? r->getDword(N(column)) : 0xDEADu;
    }
    // A flag left out stays without a value.
    void setFlags(int svcV5, int useRolerFromSvc) {
        comptr<Data::IFieldSet> f = mDb->getFieldSet(N(u"fldChannelData"));
        f->beginEdit();
        // A negative argument leaves that flag alone, 0 sets false and any other value sets true.
        // For example, setFlags(1, -1) sets only bChannelSvcV5, to true.
        if (svcV5 >= 0) f->setBool(N(u"bChannelSvcV5"), svcV5 != 0);
        if (useRolerFromSvc >= 0) f->setBool(N(u"bUseRolerFromSvc"), useRolerFromSvc != 0);
        f->endEdit();
    }
    // Lets tests call the database's own methods directly, as in db->getTableEdit in the dump
    // tests.
    Data::IDatabase* operator->() { return mDb.get(); }

private:
    unsigned long mId;
    comptr<Data::IDatabase> mDb;
};

}  // namespace dstest
