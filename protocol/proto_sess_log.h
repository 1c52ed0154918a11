#pragma once
// Session-log line of framlek: "[sess] " and the message, under "ProtocolSession".
#include "base/log/zellog.h"

#define PROTO_SESS_LOG ZELLOG("ProtocolSession", 1) << "[sess] "
