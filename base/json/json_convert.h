#pragma once
// The lenient conversions of the typed getters: what a member of each kind
// gives as text, bool, int, unsigned, double and the 64-bit integers. A kind
// that does not convert gives the default. The 64-bit results never carry
// more than 32 significant bits, as the documents hold 32-bit integers.
#include <cstdint>
#include <string>

#include "base/json/json_value.h"

namespace jsoncore {

std::string toText(const Value& v, const std::string& def);
bool toBool(const Value& v, bool def);
std::int32_t toInt(const Value& v, std::int32_t def);
std::uint32_t toUInt(const Value& v, std::uint32_t def);
double toDouble(const Value& v, double def);
long long toInt64(const Value& v, long long def);
unsigned long long toUInt64(const Value& v, unsigned long long def);

// The decimal prefix of a text as the C library's atoi reads it (saturated
// at the int limits) and as atof reads it in the C locale.
std::int32_t textToInt(const std::string& s);
double textToDouble(const std::string& s);

}  // namespace jsoncore
