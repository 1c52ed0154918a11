#pragma once
// Static helpers shared by framlek and its users: packet strings and headers,
// zlib, XXTEA, 31-bit sequence arithmetic, addresses and text. Stateless; any
// thread. Byte strings are std::string; UTF-16 text is std::u16string.
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/framlek_api.h"
#include "protocol/sox/marshallable.h"

namespace protocol {
enum ProxyType { NO_PROXY = 0, SOCKS_PROXY = 1, HTTP_PROXY = 2, EXPLORER_PROXY = 3 };
}

class FRAMLEK_API ProtoHelper {
public:
    // Packet strings and headers. The builders throw sox::PackError.
    static std::string ProtoToString(unsigned uri, const sox::Marshallable& msg);
    // The same packet into `out`, in place of its content; its capacity is
    // kept, so a sender that reuses one buffer allocates nothing per packet.
    static void ProtoToBuffer(unsigned uri, const sox::Marshallable& msg, sox::Buffer& out);
    static std::string ApProtoToString(unsigned uri, const sox::Marshallable& msg);
    // Empty when the packet would exceed the 4095 bytes its header can state.
    static std::string AudioProtoToString(unsigned uri, const sox::Marshallable& msg);
    static unsigned getUri(const char* p, int len);
    static unsigned short getResCode(const char* p, int len);
    static std::string getProtoData(const char* p, int len);
    static bool isAudioProto(const char* p, int len);
    static bool isValidAudioProto(const char* p, int len);
    static void unpack(const char* p, int len, sox::Marshallable& msg);
    static void unpackAudio(const char* p, int len, sox::Marshallable& msg);
    static void unmarshall(const char* p, int len, sox::Marshallable& msg);

    // zlib.
    static std::string ZipString(std::string& data, unsigned level);
    static std::string UnZipString(std::string& data, unsigned unzippedLen);

    // XXTEA (delta 0x9E3779B9); the first 16 key bytes, zero-padded.
    static std::string XXTeaEncrypt(const std::string& data, const std::string& key);
    static std::string XXTeaDecrypt(const std::string& data, const std::string& key);

    // Sequence numbers in 0..0x7FFFFFFF, wrapping to 0.
    static unsigned incseq(unsigned seq);
    static unsigned decseq(const unsigned& seq);
    static int incseq(const unsigned& seq, const unsigned& inc);
    static int seqcmp(const unsigned& a, const unsigned& b);
    static int seqlen(const unsigned& a, const unsigned& b);
    static int seqoff(const unsigned& a, const unsigned& b);

    // Host names and IPv4 addresses (network byte order).
    static bool GetHostIp(const char* name, std::string& ip, std::vector<std::uint32_t>& list);
    static std::string getHostName();
    static void getHostName(const char* name, std::vector<std::uint32_t>& list);
    static std::string IPToString(unsigned ip);
    static unsigned IPToUint32(const std::string& text);
    static std::string ProxyTypeToString(protocol::ProxyType type);

    // Text and numbers.
    static bool AtoW(const char* s, int len, std::u16string& out);
    static bool WtoA(const char16_t* s, int len, std::string& out);
    static bool getBool(const std::string& s);
    static int getInteger(const std::string& s);
    static std::string toString(unsigned v);
    static std::string toString64(std::uint64_t v);
    static unsigned toUint32(std::string s);
    static std::uint64_t toUint64(std::string s);
    static std::string IntVecToString(std::vector<std::uint32_t>& v, unsigned count);
    static std::string bin2hex(const char* data, unsigned len);
    static std::string getOSVer();
    static bool isPip(unsigned uid);
    static bool isValidSid(unsigned sid);
    static void sleep(unsigned ms);
};
