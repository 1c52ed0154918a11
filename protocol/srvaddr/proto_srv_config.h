#pragma once
// Reads the optional override file "ProtoSrvIp.ini" beside libframlek.so:
//  - lines tag:ip:port, looked up by configAddr (the first line with the tag
//    decides);
//  - profile values "address:T800:U900" under [section] key=, read by
//    getSrvConfig.
// Stateless; the file is read anew on every call, from any thread.
#include <string>

#include "protocol/framlek_api.h"
#include "protocol/srvaddr/proto_ip_info.h"

class FRAMLEK_API ProtoSrvConfig {
public:
    // True with `ip` (network byte order) and `port` from the first line with
    // `tag`; false when the file or the line is missing, or its address or
    // port cannot be read (logged).
    static bool configAddr(const std::string& tag, unsigned int& ip, unsigned short& port);
    // 0 with `info` holding the address and the ports of the asked transport;
    // -1 (and `info` untouched) otherwise.
    static int getSrvConfig(const std::string& section, const std::string& key, bool tcp,
                            ProtoIPInfo& info);

    // The same, on a named file.
    static bool configAddrFromFile(const std::string& fileName, const std::string& tag,
                                   unsigned int& ip, unsigned short& port);
    static int getSrvConfigFromFile(const std::string& fileName, const std::string& section,
                                    const std::string& key, bool tcp, ProtoIPInfo& info);
    // Where the file is looked for: the folder of libframlek.so.
    static std::string fileName();
};
