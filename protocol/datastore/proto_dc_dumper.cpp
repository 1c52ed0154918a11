// ProtoDCDumper: one session-log record per row of a host table.
#include <string>

#include "base/datacenter/filter.h"
#include "protocol/common/proto_a2u.h"
#include "protocol/common/proto_helper.h"
#include "protocol/common/proto_log.h"
#include "protocol/datastore/proto_data_store.h"
#include "protocol/datastore/proto_dc_names.h"

namespace {

using RowLine = std::string (*)(Data::IRow* row);

// Decimal text of a dword column, via ProtoHelper::toString.
std::string num(Data::IRow* row, const NAME_ID& name) {
    return ProtoHelper::toString(row->getDword(name));
}
// Bool columns print as "1" or "0".
const char* flag(Data::IRow* row, const NAME_ID& name) {
    return row->getBool(name) ? "1" : "0";
}

// The record text is "name=value" pairs joined by ", ", in the fixed order below.
std::string linkLine(Data::IRow* r) {
    using namespace protodc;
    return "dwConnId=" + num(r, dwConnId) + ", dwConnType=" + num(r, dwConnType) +
           ", bActive=" + flag(r, bActive) + ", dwIp=" + num(r, dwIp) + ", dwIsp=" + num(r, dwIsp) +
           ", dwAreaType=" + num(r, dwAreaType) + ", dwConnTime=" + num(r, dwConnTime) +
           ", dwAvgRtt=" + num(r, dwAvgRtt) + ", dwLastRtt=" + num(r, dwLastRtt) +
           ", dwErrTimes=" + num(r, dwErrTimes);
}

std::string sessLine(Data::IRow* r) {
    using namespace protodc;
    return "dwSid=" + num(r, dwSid) + ", dwPid=" + num(r, dwPid) +
           ", dwSubChannelOrder=" + num(r, dwSubChannelOrder) +
           ", bHasPasswd=" + flag(r, bHasPasswd) +
           ", bHideRecommendedLayer=" + flag(r, bHideRecommendedLayer);
}

std::string userLine(Data::IRow* r) {
    using namespace protodc;
    // The dwPid label reads dwUserPid, which names the same "dwPid" column. The labels activity,
    // mobile and rank stand for dwActive, bIsBindMobile and dwRank, and the nickname is converted
    // by ProtoA2U::app2net.
    return "dwUid=" + num(r, dwUid) + ", dwPid=" + num(r, dwUserPid) +
           ", dwZQId=" + num(r, dwZQId) + ", dwRole=" + num(r, dwRole) +
           ", strNickname=" + ProtoA2U::app2net(r->getString(strNickname)) +
           ", activity=" + num(r, dwActive) + ", mobile=" + flag(r, bIsBindMobile) +
           ", rank=" + num(r, dwRank);
}

void dumpRows(const comptr<Data::IRowArray>& rows, RowLine line) {
    if (!rows) return;
    // The size is asked again after every row.
    for (int32_t i = 0; i < rows->size(); ++i) {
        // A row the array returns as null is skipped. line runs inside PLOG, so the record text is
        // built only when level 1 is on, though every row is still visited.
        if (Data::IRow* row = rows->getAt(i)) PLOG(line(row));
    }
}

}  // namespace

void ProtoDCDumper::dumpLinkTable(comptr<Data::ITable> table) {
    if (table) dumpRows(table->getRowArray(), linkLine);
}

void ProtoDCDumper::dumpSessTable(comptr<Data::ITable> table) {
    if (table) dumpRows(table->getRowArray(), sessLine);
}

void ProtoDCDumper::dumpUInfoTable(comptr<Data::ITable> table, bool onlyWithoutNick) {
    if (!table) return;
    if (!onlyWithoutNick) return dumpRows(table->getRowArray(), userLine);
    // Matches rows whose strNickname is null, queried with default options.
    Data::CFilterAND filter;
    filter.null(protodc::strNickname);
    Data::CFilterOption option;
    dumpRows(table->queryRowArray(&filter, &option), userLine);
}
