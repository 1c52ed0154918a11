#pragma once
// The identity fields of the media log reporter's records, as the session
// manager sets them. The reporter itself comes with the quality reporting;
// until then the values are not kept.
#include "media/mediora_api.h"

namespace zelunp {

MEDIORA_API void api_updateUid(unsigned int uid);
MEDIORA_API void api_updateAppid(unsigned int appid);
MEDIORA_API void api_updateSid(unsigned int sid);

}  // namespace zelunp
