#pragma once
// The data-center names framlek uses, interned once when the library loads
// (before any of its functions runs) and kept for the process. Internal to
// framlek.
#include "base/datacenter/name_id.h"

namespace protodc {

// Channel table and channel flags.
extern const NAME_ID tblChannelData;
extern const NAME_ID fldChannelData;
extern const NAME_ID bChannelSvcV5;
extern const NAME_ID bUseRolerFromSvc;
extern const NAME_ID dwSid;
extern const NAME_ID dwPid;  // parent channel
extern const NAME_ID dwSubChannelOrder;
extern const NAME_ID bHasPasswd;
extern const NAME_ID bHideRecommendedLayer;
extern const NAME_ID dwUserCount;
extern const NAME_ID dwInnerUserCount;
extern const NAME_ID dwRealInnerUserCount;

// Link table.
extern const NAME_ID dwConnId;
extern const NAME_ID dwConnType;
extern const NAME_ID bActive;
extern const NAME_ID dwIp;
extern const NAME_ID dwIsp;
extern const NAME_ID dwAreaType;
extern const NAME_ID dwConnTime;
extern const NAME_ID dwAvgRtt;
extern const NAME_ID dwLastRtt;
extern const NAME_ID dwErrTimes;

// User-information table.
extern const NAME_ID dwUid;
extern const NAME_ID dwUserPid;  // "dwPid" again, registered for the user table
extern const NAME_ID dwZQId;
extern const NAME_ID dwRole;
extern const NAME_ID strNickname;
extern const NAME_ID dwActive;
extern const NAME_ID bIsBindMobile;
extern const NAME_ID dwRank;

}  // namespace protodc
