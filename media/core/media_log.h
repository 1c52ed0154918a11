#pragma once
// Log statements of the media library: level 1, under the module tag, with
// the source and function names the statement names itself by.
#include "base/log/zellog.h"

#define MLOG(tag, source, function) \
    CZelLogStream((tag), 1, (source), static_cast<unsigned short>(__LINE__), (function))
