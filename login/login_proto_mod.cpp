/*
 * Defaults the interface's special members out of line, inside the exporting library.
 */
#include "login/login_proto_mod.h"

namespace protocol {

ILoginProtoMod::ILoginProtoMod() = default;
ILoginProtoMod::ILoginProtoMod(const ILoginProtoMod&) = default;
ILoginProtoMod& ILoginProtoMod::operator=(const ILoginProtoMod&) = default;
ILoginProtoMod::~ILoginProtoMod() = default;

}  // namespace protocol
