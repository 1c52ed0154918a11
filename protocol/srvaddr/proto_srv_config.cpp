/*
 * Parses the override file in two ways. configAddrFromFile scans raw tag:ip:port lines.
 * getSrvConfigFromFile reads one profile value, checks the address and each port tagged with its
 * transport, and fills a ProtoIPInfo through clone. The helpers split on a separator, check
 * digit-only numbers against ranges and convert dotted quads with inet_pton. The public wrappers
 * only locate the file beside the shared object that holds this code.
 */
#include "protocol/srvaddr/proto_srv_config.h"

#include <arpa/inet.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/win/ini_file.h"
#include "protocol/common/proto_log.h"

namespace {

// Longer lines are cut to this length. A cut line that does not match ends the scan.
constexpr std::size_t kMaxLine = 1023;
// A longer profile value is rejected as a whole.
constexpr std::size_t kMaxValue = 1024;

// Splits on sep and drops empty pieces, so "a::b:" gives a and b, and an empty string gives none.
// The loop runs up to start == size, so a last piece with no trailing separator is still taken.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= s.size()) {
        const std::size_t end = std::min(s.find(sep, start), s.size());
        if (end > start) out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool allDigits(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Strict dotted quad; the u32 keeps the wire byte order.
bool readIp(const std::string& text, unsigned int& ip) {
    // inet_pton accepts only four dotted decimal parts. The resulting s_addr is already in network
    // byte order and is stored as is.
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    ip = a.s_addr;
    return true;
}

bool validPositive(const std::string& text, long lowest, long highest) {
    if (!allDigits(text)) {
        PLOG("ProtoSrvConfigImpl::validPostive,  there is no digital in port", text);
        return false;
    }
    // More than nine digits counts as too big before atol runs, so the conversion cannot overflow.
    // Leading zeros are accepted: "007" reads as 7.
    const long v = text.size() > 9 ? highest + 1 : std::atol(text.c_str());
    if (v < lowest || v > highest) {
        PLOG("ProtoSrvConfigImpl::validPostive, port overrun, port =", v);
        return false;
    }
    return true;
}

bool validIp(const std::string& text) {
    // Sixteen or more characters cannot be a dotted quad. After that, each dot-separated piece
    // must be digits from 0 to 255.
    if (text.size() >= 16) {
        PLOG("ProtoSrvConfigImpl::validIp, ip length overun, ip =", text);
        return false;
    }
    int pos = 0;
    for (const std::string& part : split(text, '.')) {
        ++pos;
        if (!validPositive(part, 0, 255)) {
            PLOG("ProtoSrvConfigImpl::validIp, there is no digital only segment ip, ip/cnt =", text,
                 pos);
            return false;
        }
    }
    return true;
}

bool validPort(const std::string& piece, bool& tcp, unsigned short& port) {
    // The first character names the transport, T/t for TCP and U/u for UDP. The rest must be a
    // port from 1 to 65534, so "U900" gives UDP port 900.
    const char kind = piece.empty() ? '\0' : piece[0];
    if (kind == 'T' || kind == 't')
        tcp = true;
    else if (kind == 'U' || kind == 'u')
        tcp = false;
    else {
        PLOG("ProtoSrvConfigImpl::validPort, error port", piece);
        return false;
    }
    const std::string rest = piece.substr(1);
    if (!validPositive(rest, 1, 65534)) {
        PLOG("ProtoSrvConfigImpl::validPort, error port", rest);
        return false;
    }
    port = static_cast<unsigned short>(std::atoi(rest.c_str()));
    return true;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// A profile value as the profile reader gives it; an empty value counts as
// missing.
bool readProfile(const std::string& fileName, const std::string& section, const std::string& key,
                 std::string& value) {
    // The file is loaded anew on each call. A value that is present but empty counts as missing,
    // and the caller logs it as a read failure.
    win::IniFile ini(win::kProfileRules);
    if (!ini.load(fileName)) return false;
    const std::string* v = ini.find(section, key);
    if (!v) return false;
    value = *v;
    return !value.empty();
}

}  // namespace

std::string ProtoSrvConfig::fileName() {
    Dl_info info{};
    std::string folder = ".";
    // dladdr on this function's own address finds the shared object it lives in. If that fails or
    // the path has no slash, the current directory is used.
    if (dladdr(reinterpret_cast<void*>(&ProtoSrvConfig::fileName), &info) && info.dli_fname) {
        const std::string lib = info.dli_fname;
        const auto slash = lib.rfind('/');
        if (slash != std::string::npos) folder = lib.substr(0, slash);
    }
    return folder + "/ProtoSrvIp.ini";
}

bool ProtoSrvConfig::configAddr(const std::string& tag, unsigned int& ip, unsigned short& port) {
    return configAddrFromFile(fileName(), tag, ip, port);
}

int ProtoSrvConfig::getSrvConfig(const std::string& section, const std::string& key, bool tcp,
                                 ProtoIPInfo& info) {
    return getSrvConfigFromFile(fileName(), section, key, tcp, info);
}

bool ProtoSrvConfig::configAddrFromFile(const std::string& fileName, const std::string& tag,
                                        unsigned int& ip, unsigned short& port) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
        PLOG("ProtoSrvConfig::configAddr, file not exist! fileName/tag:", fileName, tag);
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        const bool tooLong = line.size() > kMaxLine;
        if (tooLong) line.resize(kMaxLine);
        // getline keeps the CR of a CRLF line, so it is dropped before splitting.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) {
            const std::vector<std::string> pieces = split(line, ':');
            // A line of only colons splits into nothing and ends the whole scan with false, not
            // just this line.
            if (pieces.empty()) return false;
            if (pieces[0] == tag) {
                if (pieces.size() < 2) return false;
                // ip is written before the port is checked, so a false return can still leave ip
                // changed.
                if (!readIp(pieces[1], ip)) {
                    PLOG("ProtoSrvConfig::configAddr, bad address, tag/ip:", tag, pieces[1]);
                    return false;
                }
                if (pieces.size() < 3) return false;
                const std::string p = trim(pieces[2]);
                // Allowing at most five digits keeps atoi in range. Here ports may run from 1 to
                // 65535.
                if (!allDigits(p) || p.size() > 5 || std::atoi(p.c_str()) < 1 ||
                    std::atoi(p.c_str()) > 65535) {
                    PLOG("ProtoSrvConfig::configAddr, bad port, tag/port:", tag, pieces[2]);
                    return false;
                }
                port = static_cast<unsigned short>(std::atoi(p.c_str()));
                return true;
            }
        }
        if (tooLong) return false;
    }
    return false;
}

int ProtoSrvConfig::getSrvConfigFromFile(const std::string& fileName, const std::string& section,
                                         const std::string& key, bool tcp, ProtoIPInfo& info) {
    std::string value;
    if (!readProfile(fileName, section, key, value)) {
        PLOG("ProtoSrvConfigImpl::getSrvConfig: error to get private profile string:", section,
             key);
        return -1;
    }
    if (value.size() > kMaxValue) {
        PLOG("ProtoSrvConfigImpl::parseValues, line length is over limit", kMaxValue);
        return -1;
    }
    const std::vector<std::string> pieces = split(value, ':');
    unsigned int ip = 0;
    if (pieces.empty() || !validIp(pieces[0]) || !readIp(pieces[0], ip)) {
        PLOG("ProtoSrvConfigImpl::parseValues,  error to parse ip", value);
        return -1;
    }
    std::vector<unsigned short> ports;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        bool isTcp = true;
        unsigned short port = 0;
        // One malformed port fails the whole value, even a port of the other transport.
        if (!validPort(pieces[i], isTcp, port)) {
            PLOG("ProtoSrvConfigImpl::parseValues, error to parse port", value);
            return -1;
        }
        if (isTcp == tcp) ports.push_back(port);
    }
    if (ports.empty()) return -1;
    ProtoIPInfo parsed(tcp, ip, ports);
    // clone copies every field except info's users count and used mark.
    info.clone(parsed);
    return 0;
}
