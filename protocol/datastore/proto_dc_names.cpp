/*
 * Interns, once at load, the table and column names the session code reads and writes in the
 * host's data center, so later access uses NAME_ID values instead of strings. The names fall into
 * three groups: the channel data table and its fields, the connection link rows, and the user info
 * rows.
 */
#include "protocol/datastore/proto_dc_names.h"

// Dynamic initialisation of this file runs while the library loads; kornel,
// which owns the dictionary, is loaded first.
namespace protodc {

// In the channel table, flush writes sub-tree totals to dwUserCount and a channel's own counts to
// dwInnerUserCount and dwRealInnerUserCount.
const NAME_ID tblChannelData = Data::internName(u"tblChannelData");
const NAME_ID fldChannelData = Data::internName(u"fldChannelData");
const NAME_ID bChannelSvcV5 = Data::internName(u"bChannelSvcV5");
const NAME_ID bUseRolerFromSvc = Data::internName(u"bUseRolerFromSvc");
const NAME_ID dwSid = Data::internName(u"dwSid");
const NAME_ID dwPid = Data::internName(u"dwPid");
const NAME_ID dwSubChannelOrder = Data::internName(u"dwSubChannelOrder");
const NAME_ID bHasPasswd = Data::internName(u"bHasPasswd");
const NAME_ID bHideRecommendedLayer = Data::internName(u"bHideRecommendedLayer");
const NAME_ID dwUserCount = Data::internName(u"dwUserCount");
const NAME_ID dwInnerUserCount = Data::internName(u"dwInnerUserCount");
const NAME_ID dwRealInnerUserCount = Data::internName(u"dwRealInnerUserCount");

// Columns of a link-table row, in the order dumpLinkTable prints them.
const NAME_ID dwConnId = Data::internName(u"dwConnId");
const NAME_ID dwConnType = Data::internName(u"dwConnType");
const NAME_ID bActive = Data::internName(u"bActive");
const NAME_ID dwIp = Data::internName(u"dwIp");
const NAME_ID dwIsp = Data::internName(u"dwIsp");
const NAME_ID dwAreaType = Data::internName(u"dwAreaType");
const NAME_ID dwConnTime = Data::internName(u"dwConnTime");
const NAME_ID dwAvgRtt = Data::internName(u"dwAvgRtt");
const NAME_ID dwLastRtt = Data::internName(u"dwLastRtt");
const NAME_ID dwErrTimes = Data::internName(u"dwErrTimes");

const NAME_ID dwUid = Data::internName(u"dwUid");
// Same name as dwPid, so user rows and channel rows read a column of one name.
const NAME_ID dwUserPid = Data::internName(u"dwPid");
const NAME_ID dwZQId = Data::internName(u"dwZQId");
const NAME_ID dwRole = Data::internName(u"dwRole");
const NAME_ID strNickname = Data::internName(u"strNickname");
const NAME_ID dwActive = Data::internName(u"dwActive");
const NAME_ID bIsBindMobile = Data::internName(u"bIsBindMobile");
const NAME_ID dwRank = Data::internName(u"dwRank");

}  // namespace protodc
