// ProtoSrvIp.ini as someone left it beside the library: tag lines and profile
// values. The tag and the profile key asked for are the first line's text
// before its first ':' and "servers"/"LINKD", beside the usual tags. Whatever
// is answered must be a usable address. Inputs over 64 KiB are skipped.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "protocol/srvaddr/proto_srv_config.h"
#include "testing/fuzz_support.h"

namespace {

const std::string& iniFile() {
    static const std::string file = fuzzScratchPath("ProtoSrvIp_fuzz", ".ini");
    return file;
}

void askTag(const std::string& tag) {
    unsigned int ip = 0;
    unsigned short port = 0;
    if (ProtoSrvConfig::configAddrFromFile(iniFile(), tag, ip, port) && port == 0) __builtin_trap();
}

void askProfile(const std::string& section, const std::string& key, bool tcp) {
    ProtoIPInfo info(!tcp, 42, {1});
    if (ProtoSrvConfig::getSrvConfigFromFile(iniFile(), section, key, tcp, info) != 0) {
        if (info.getIP() != 42) __builtin_trap();  // a refusal leaves the record alone
        return;
    }
    if (info.isTcp() != tcp || info.getPorts().empty()) __builtin_trap();
    for (unsigned short p : info.getPorts())
        if (p < 1 || p > 65534) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzLogFlush flush;
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::ofstream(iniFile(), std::ios::binary | std::ios::trunc) << text;

    askTag(text.substr(0, text.find_first_of(":\n")));
    askTag("UNIACC");
    askTag("SERVICE");
    askProfile("servers", "LINKD", true);
    askProfile("servers", "LINKD", false);
    return 0;
}
