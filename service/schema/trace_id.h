#pragma once
// Trace and span ids of the service protocol: the text of a new GUID.
#include <string>

#include "platform/win/guid.h"
#include "service/linkora_api.h"

// 36 lower-case characters, 8-4-4-4-12 hex digits, from a new GUID; the empty
// string when the GUID generator fails.
LINKORA_API std::string newTraceId();
// The same into 36 characters at out; false (out untouched) when the GUID
// generator fails. Makes no string, for a caller that may not need one.
LINKORA_API bool newTraceId(char (&out)[36]);

// The text form of one GUID: its 32-bit word, its two 16-bit words and its
// eight bytes in order.
LINKORA_API std::string traceIdText(const win::GUID& guid);
