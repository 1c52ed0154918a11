/*
 * Implements the stateless helpers: zlib wrappers, an XXTEA cipher that stores the plaintext
 * length in a trailing word, sequence arithmetic that wraps inside 31 bits, IPv4 name resolution,
 * and text and number conversions. XXTEA data goes through toWords, then encryptWords or
 * decryptWords, then fromWords, all working on little-endian 32-bit words. Both host lookups share
 * the private resolve helper. The only state touched across calls is the process-wide rand state
 * that the shuffle uses.
 */
#include "protocol/common/proto_helper.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "base/env/environment.h"
#include "platform/win/strings.h"
#include "protocol/common/proto_log.h"

std::string ProtoHelper::ZipString(std::string& data, unsigned level) {
    if (data.empty()) return std::string();
    // compressBound gives the worst-case output size, so compress2 cannot run out of room; the
    // string is then cut to the size actually written.
    uLongf outLen = compressBound(data.size());
    std::string out(outLen, '\0');
    const int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &outLen,
                             reinterpret_cast<const Bytef*>(data.data()), data.size(),
                             static_cast<int>(level));
    if (rc != Z_OK) {
        PLOG("ProtoHelper::ZipString error");
        return std::string();
    }
    out.resize(outLen);
    return out;
}

std::string ProtoHelper::UnZipString(std::string& data, unsigned unzippedLen) {
    if (data.empty()) return std::string();
    // The caller must pass the uncompressed size or more. If the size is too small, uncompress
    // fails and the result is empty, with no log line, unlike ZipString.
    std::string out(unzippedLen, '\0');
    uLongf outLen = unzippedLen;
    const int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &outLen,
                              reinterpret_cast<const Bytef*>(data.data()), data.size());
    if (rc != Z_OK) return std::string();
    out.resize(outLen);
    return out;
}

namespace {

constexpr std::uint32_t kDelta = 0x9E3779B9;

std::vector<std::uint32_t> toWords(const std::string& s, std::size_t minWords) {
    // Bytes are packed little-endian, four per word. "abcde" becomes two words, 0x64636261 and
    // 0x00000065. With minWords 4, a short key is zero-padded to 16 bytes, and only k[0..3] are
    // ever indexed.
    std::vector<std::uint32_t> w(std::max((s.size() + 3) / 4, minWords), 0);
    for (std::size_t i = 0; i < s.size(); ++i)
        w[i / 4] |= std::uint32_t(static_cast<unsigned char>(s[i])) << (8 * (i % 4));
    return w;
}

std::string fromWords(const std::vector<std::uint32_t>& w, std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(w[i / 4] >> (8 * (i % 4)));
    return s;
}

#define XXTEA_MX (((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z)))

void encryptWords(std::uint32_t* v, std::size_t n, const std::uint32_t* k) {
    if (n < 2) return;
    std::uint32_t z = v[n - 1], y, sum = 0, e;
    std::size_t p;
    // The round count falls as the block grows. For n = 3 it is 6 + 17 = 23 rounds; for 53 words
    // or more it is 6.
    for (unsigned rounds = 6 + 52 / n; rounds > 0; --rounds) {
        sum += kDelta;
        e = (sum >> 2) & 3;
        for (p = 0; p < n - 1; ++p) {
            y = v[p + 1];
            z = v[p] += XXTEA_MX;
        }
        y = v[0];
        z = v[n - 1] += XXTEA_MX;
    }
}

void decryptWords(std::uint32_t* v, std::size_t n, const std::uint32_t* k) {
    if (n < 2) return;
    std::uint32_t z, y = v[0], e;
    const unsigned rounds = 6 + 52 / n;
    // sum starts at rounds × delta, wrapping modulo 2^32, and drops by delta once per round. It
    // therefore reaches 0 after exactly as many rounds as encryptWords ran.
    std::uint32_t sum = rounds * kDelta;
    std::size_t p;
    while (sum != 0) {
        e = (sum >> 2) & 3;
        for (p = n - 1; p > 0; --p) {
            z = v[p - 1];
            y = v[p] -= XXTEA_MX;
        }
        z = v[n - 1];
        y = v[0] -= XXTEA_MX;
        sum -= kDelta;
    }
}
#undef XXTEA_MX

}  // namespace

std::string ProtoHelper::XXTeaEncrypt(const std::string& data, const std::string& key) {
    if (data.empty()) return std::string();
    std::vector<std::uint32_t> v = toWords(data, 0);
    // Appending the byte length makes a non-empty input at least two words, so encryptWords never
    // takes its n < 2 exit. "abc" becomes one data word plus the length word, which gives 8 output
    // bytes.
    v.push_back(static_cast<std::uint32_t>(data.size()));
    const std::vector<std::uint32_t> k = toWords(key, 4);
    encryptWords(v.data(), v.size(), k.data());
    return fromWords(v, v.size() * 4);
}

std::string ProtoHelper::XXTeaDecrypt(const std::string& data, const std::string& key) {
    // Four bytes or fewer cannot hold data and its length word.
    if (data.size() <= 4) return std::string();
    std::vector<std::uint32_t> v = toWords(data, 0);
    const std::vector<std::uint32_t> k = toWords(key, 4);
    decryptWords(v.data(), v.size(), k.data());
    const std::uint32_t len = v.back();
    // Under a wrong key the length word decrypts to an arbitrary value. Values larger than the
    // decrypted bytes are rejected as empty; smaller ones return whatever bytes decrypted.
    if (len > 4 * v.size()) return std::string();
    return fromWords(v, len);
}

unsigned ProtoHelper::incseq(unsigned seq) {
    // 0x7FFFFFFF steps to 0, and decseq reverses this by taking 0 back to 0x7FFFFFFF.
    return seq >= 0x7FFFFFFFu ? 0 : seq + 1;
}
unsigned ProtoHelper::decseq(const unsigned& seq) {
    return seq == 0 ? 0x7FFFFFFFu : seq - 1;
}
int ProtoHelper::incseq(const unsigned& seq, const unsigned& inc) {
    std::uint32_t r = seq + inc;
    // When the sum would pass 0x7FFFFFFF, 2^31 is taken off. Seq 0x7FFFFFFE plus 3 becomes
    // 0x80000001 and then 1, following 0x7FFFFFFF, 0, 1.
    if (0x7FFFFFFFu - seq < inc) r -= 0x80000000u;
    return static_cast<int>(r);
}
int ProtoHelper::seqcmp(const unsigned& a, const unsigned& b) {
    return static_cast<int>(b - a);
}
int ProtoHelper::seqlen(const unsigned& a, const unsigned& b) {
    // The count includes both ends. Seq 5 to 8 gives 4. Across the wrap, a = 0x7FFFFFFE and b = 1
    // give 1 − 0x7FFFFFFE + 0x80000001 = 4 modulo 2^32.
    if (a <= b) return static_cast<int>(b - a + 1);
    return static_cast<int>(b - a + 0x80000001u);
}
int ProtoHelper::seqoff(const unsigned& a, const unsigned& b) {
    if (a - b == 0x80000000u) return static_cast<int>(b - a);
    // Across the wrap, a = 0x7FFFFFFE and b = 1 give 1 − 0x7FFFFFFE + 0x80000000 = 3, the forward
    // distance from a to b.
    return static_cast<int>(b - a + 0x80000000u);
}

namespace {
// IPv4 addresses of a name in resolver order, network byte order.
std::vector<std::uint32_t> resolve(const char* name) {
    std::vector<std::uint32_t> out;
    if (!name) return out;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    // With AF_INET hints, every returned ai_addr is a sockaddr_in, which is what the cast below
    // relies on. A failed lookup gives an empty vector.
    if (getaddrinfo(name, nullptr, &hints, &res) != 0) return out;
    for (addrinfo* a = res; a; a = a->ai_next)
        out.push_back(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(res);
    return out;
}

// Uniform index below n from the standard rand (RAND_MAX is 2^31 - 1 here).
std::size_t randBelow(std::size_t n) {
    return static_cast<std::size_t>(std::rand() % static_cast<int>(n));
}
}  // namespace

bool ProtoHelper::GetHostIp(const char* name, std::string& ip, std::vector<std::uint32_t>& list) {
    const std::vector<std::uint32_t> all = resolve(name);
    if (all.empty()) return false;
    const auto t = static_cast<std::uint64_t>(std::time(nullptr));
    const std::size_t n = all.size();
    // The choice rotates with the current second. With three addresses and t % 3 == 0, ip gets
    // all[1] and list gets all[2] then all[0]. A single address fills all three slots with the
    // same value.
    ip = IPToString(all[(t + 1) % n]);
    list.push_back(all[(t + 2) % n]);
    list.push_back(all[(t + 3) % n]);
    return true;
}

std::string ProtoHelper::getHostName() {
    char buf[256] = {};
    // Passing one byte less than the zeroed buffer keeps a terminating zero even when the name
    // fills the space.
    if (gethostname(buf, sizeof buf - 1) != 0) return std::string();
    return buf;
}

void ProtoHelper::getHostName(const char* name, std::vector<std::uint32_t>& list) {
    const std::vector<std::uint32_t> all = resolve(name);
    if (all.empty()) return;
    list.insert(list.end(), all.begin(), all.end());
    // Fisher–Yates over the whole list shuffles entries that were in it before the call together
    // with the new ones.
    for (std::size_t i = list.size(); i > 1; --i) std::swap(list[i - 1], list[randBelow(i)]);
}

std::string ProtoHelper::IPToString(unsigned ip) {
    char buf[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = ip;
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

unsigned ProtoHelper::IPToUint32(const std::string& text) {
    return inet_addr(text.c_str());
}

std::string ProtoHelper::ProxyTypeToString(protocol::ProxyType type) {
    switch (type) {
        case protocol::NO_PROXY:
            return "NO_PROXY";
        case protocol::SOCKS_PROXY:
            return "SOCKS_PROXY";
        case protocol::HTTP_PROXY:
            return "HTTP_PROXY";
        default:
            // Any value outside the three named cases, EXPLORER_PROXY included, gets this text.
            return "EXPLORER_PROXY";
    }
}

bool ProtoHelper::AtoW(const char* s, int len, std::u16string& out) {
    out.clear();
    if (!s) return false;
    const std::string_view in = len < 0 ? std::string_view(s) : std::string_view(s, len);
    out = win::ansiToUtf16(in);
    // A negative len means s is zero-terminated. An empty result also returns false, so an empty
    // input reads as a failure.
    return !out.empty();
}

bool ProtoHelper::WtoA(const char16_t* s, int len, std::string& out) {
    out.clear();
    if (!s) return false;
    const std::u16string_view in = len < 0 ? std::u16string_view(s) : std::u16string_view(s, len);
    out = win::utf16ToAnsi(in);
    return !out.empty();
}

bool ProtoHelper::getBool(const std::string& s) {
    return std::atoi(s.c_str()) != 0;
}
int ProtoHelper::getInteger(const std::string& s) {
    return std::atoi(s.c_str());
}
std::string ProtoHelper::toString(unsigned v) {
    return std::to_string(v);
}
std::string ProtoHelper::toString64(std::uint64_t v) {
    return std::to_string(v);
}
unsigned ProtoHelper::toUint32(std::string s) {
    if (s.empty()) return 0;
    // strtoll parses the value and the cast keeps its low 32 bits, so "-1" becomes 0xFFFFFFFF; an
    // empty string returns 0 without parsing.
    return static_cast<unsigned>(std::strtoll(s.c_str(), nullptr, 10));
}
std::uint64_t ProtoHelper::toUint64(std::string s) {
    if (s.empty()) return 0;
    return static_cast<std::uint64_t>(std::strtoll(s.c_str(), nullptr, 10));
}

std::string ProtoHelper::IntVecToString(std::vector<std::uint32_t>& v, unsigned count) {
    // The count never reaches past the vector.
    const std::size_t n = std::min<std::size_t>(count, v.size());
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += std::to_string(v[i]);
        out += '-';
    }
    // The last separator becomes a zero byte that stays in the string, as
    // readers of this text expect.
    if (!v.empty() && !out.empty()) out.back() = '\0';
    return out;
}

std::string ProtoHelper::bin2hex(const char* data, unsigned len) {
    std::string out;
    out.reserve(len * 3);
    char b[4];
    for (unsigned i = 0; i < len; ++i) {
        // Each byte takes three characters, such as "0a ", so the text ends with a space; b holds
        // those three plus the terminator.
        std::snprintf(b, sizeof b, "%02x ", static_cast<unsigned char>(data[i]));
        out += b;
    }
    return out;
}

std::string ProtoHelper::getOSVer() {
    // kornel's answer, whatever its result: the name it leaves and the version
    // text (empty when the version cannot be read).
    unsigned short name[259] = {};
    unsigned short version[259] = {};
    int code = 0;
    GetWinVer(name, 259, version, 259, &code);
    std::string out =
        win::utf16ToAnsi(win::asU16(name)) + "(" + win::utf16ToAnsi(win::asU16(version)) + ")";
    // The combined text is capped at 1023 characters.
    if (out.size() > 1023) out.resize(1023);
    return out;
}

bool ProtoHelper::isPip(unsigned uid) {
    return uid >= 3000000000u;
}
bool ProtoHelper::isValidSid(unsigned sid) {
    // Both 0 and 0xFFFFFFFF count as no session id.
    return sid != 0 && sid != 0xFFFFFFFFu;
}
void ProtoHelper::sleep(unsigned ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
