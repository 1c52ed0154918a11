/*
 * Empty bodies: the three identity updates are accepted and discarded.
 */
#include "media/report/media_log_reporter.h"

namespace zelunp {

void api_updateUid(unsigned int) {}
void api_updateAppid(unsigned int) {}
void api_updateSid(unsigned int) {}

}  // namespace zelunp
