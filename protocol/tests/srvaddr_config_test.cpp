/*
 * Tests how ProtoSrvConfig reads server addresses from text files. configAddrFromFile finds a
 * "TAG:ip:port" line, and getSrvConfigFromFile reads a key in a section into a ProtoIPInfo with
 * T/U-marked ports. Each case writes its own file under TMPDIR and presets the outputs to known
 * values. It then checks both the return value and which outputs changed, since some refusals
 * still store the address.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "protocol/srvaddr/proto_srv_config.h"

namespace {

// Binary mode keeps "\r\n" exactly as given. TMPDIR must be set in the environment for these
// tests.
std::string writeFile(const std::string& name, const std::string& text) {
    const std::string path = std::string(std::getenv("TMPDIR")) + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// inet_addr returns the address in network byte order, the same form the reader stores.
unsigned int ip(const char* text) {
    return inet_addr(text);
}

}  // namespace

TEST(SrvConfigAddr, LinesAndTags) {
    const struct {
        const char* name;
        std::string file;
        const char* tag;
        bool found;
        const char* ip;  // expected when set, else untouched
        unsigned short port;
    } cases[] = {
        {"second tag", "SERVICE:10.0.0.2:900\nUNIACC:10.0.0.1:800\n", "UNIACC", true, "10.0.0.1",
         800},
        {"first tag", "SERVICE:10.0.0.2:900\nUNIACC:10.0.0.1:800\n", "SERVICE", true, "10.0.0.2",
         900},
        {"first of two wins even malformed", "UNIACC:10.0.0.9\nUNIACC:10.0.0.1:800\n", "UNIACC",
         false, "10.0.0.9", 0},
        {"letter case differs", "uniacc:10.0.0.1:800\n", "UNIACC", false, nullptr, 0},
        {"leading blank", " UNIACC:10.0.0.1:800\n", "UNIACC", false, nullptr, 0},
        {"doubled colons", "::UNIACC::10.0.0.1::800\n", "UNIACC", true, "10.0.0.1", 800},
        {"crlf and no final break", "X:1.1.1.1:1\r\nUNIACC:10.0.0.1:800", "UNIACC", true,
         "10.0.0.1", 800},
        {"empty lines skipped", "\n\nUNIACC:10.0.0.1:800\n", "UNIACC", true, "10.0.0.1", 800},
        {"only colons", ":::\nUNIACC:10.0.0.1:800\n", "UNIACC", false, nullptr, 0},
        {"no such tag", "SERVICE:10.0.0.2:900\n", "UNIACC", false, nullptr, 0},
        {"empty file", "", "UNIACC", false, nullptr, 0},
        // An address or port it cannot read is refused, never all-ones or port 0.
        {"address not an address", "UNIACC:nohost:800\n", "UNIACC", false, nullptr, 0},
        {"port not a number", "UNIACC:10.0.0.1:http\n", "UNIACC", false, "10.0.0.1", 0},
        {"port over 65535", "UNIACC:10.0.0.1:65616\n", "UNIACC", false, "10.0.0.1", 0},
        {"port 0", "UNIACC:10.0.0.1:0\n", "UNIACC", false, "10.0.0.1", 0},
        {"further pieces ignored", "UNIACC:10.0.0.1:800:extra\n", "UNIACC", true, "10.0.0.1", 800},
        {"over-long line stops the read", std::string(1100, 'x') + "\nUNIACC:10.0.0.1:800\n",
         "UNIACC", false, nullptr, 0},
    };
    // Outputs start at 7 so that a write can be told from no write. The IP must change exactly
    // when the case lists one, which includes refusals where the address was stored before the
    // port failed. The port must change only when the lookup succeeds.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file name, srv0.ini, srv1.ini and so on.
        const std::string path = writeFile("srv" + std::to_string(n++) + ".ini", c.file);
        unsigned int gotIp = 7;
        unsigned short gotPort = 7;
        EXPECT_EQ(ProtoSrvConfig::configAddrFromFile(path, c.tag, gotIp, gotPort), c.found);
        EXPECT_EQ(gotIp, c.ip ? ip(c.ip) : 7u);
        EXPECT_EQ(gotPort, c.found ? c.port : 7);
    }
}

// Byte 10 first and byte 1 last in memory means the address stays in network order, not host
// order.
TEST(SrvConfigAddr, IpKeepsTheWireByteOrder) {
    const std::string path = writeFile("order.ini", "UNIACC:10.0.0.1:800\n");
    unsigned int got = 0;
    unsigned short port = 0;
    ASSERT_TRUE(ProtoSrvConfig::configAddrFromFile(path, "UNIACC", got, port));
    const auto* b = reinterpret_cast<const unsigned char*>(&got);
    EXPECT_EQ(b[0], 10);
    EXPECT_EQ(b[3], 1);
}

TEST(SrvConfigAddr, MissingFile) {
    unsigned int got = 7;
    unsigned short port = 7;
    EXPECT_FALSE(
        ProtoSrvConfig::configAddrFromFile("/nonexistent/ProtoSrvIp.ini", "UNIACC", got, port));
    EXPECT_EQ(got, 7u);
    ProtoIPInfo info;
    EXPECT_EQ(
        ProtoSrvConfig::getSrvConfigFromFile("/nonexistent/ProtoSrvIp.ini", "s", "k", true, info),
        -1);
    // The file beside the library is not there in the build tree.
    EXPECT_NE(ProtoSrvConfig::fileName().find("/ProtoSrvIp.ini"), std::string::npos);
    // With the default file absent, this lookup fails as the explicit missing path did.
    EXPECT_FALSE(ProtoSrvConfig::configAddr("UNIACC", got, port));
}

// The lookup "servers"/"LINKD" finds "[Servers]" and "linkd", so section and key match regardless
// of letter case. T marks a TCP port and U a UDP port, in either case, and the tcp argument
// chooses which to collect. A value is refused if no port of the wanted kind is present, or if any
// port is unmarked, 0, 65535 or not a number. A bad octet, an address over 15 characters, five
// parts or an empty value are also refused.
TEST(SrvConfigProfile, ValuesAndPorts) {
    const struct {
        const char* value;
        bool tcp;
        int result;
        std::vector<unsigned short> ports;
    } cases[] = {
        {"10.0.0.1:T800:U900:T801", true, 0, {800, 801}},
        {"10.0.0.1:T800:U900:T801", false, 0, {900}},
        {"10.0.0.1:t800:u900", true, 0, {800}},
        {"10.0.0.1:U900", true, -1, {}},
        {"10.0.0.256:T800", true, -1, {}},
        {"10.0.0.1:800", true, -1, {}},
        {"10.0.0.1:T0", true, -1, {}},
        {"10.0.0.1:T65535", true, -1, {}},
        {"10.0.0.1:T65534", true, 0, {65534}},
        {"10.0.0.1:T8x0", true, -1, {}},
        {"10.000.000.001:T80", true, -1, {}},  // 16 characters
        {"10.0.0.1.5:T80", true, -1, {}},      // not an address at all
        {"", true, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string path = writeFile(
            "prof.ini", std::string("UNIACC:10.0.0.1:800\n[Servers]\nlinkd = ") + c.value + "\n");
        // On success the IP, ports and tcp flag are replaced and the group is reset to 0, while
        // users and used are kept. On failure, IP 42 and group 9 stay.
        ProtoIPInfo info(true, 42, {1});
        info.setUsers(3);
        info.setUsed(true);
        info.setGroup(9);
        EXPECT_EQ(ProtoSrvConfig::getSrvConfigFromFile(path, "servers", "LINKD", c.tcp, info),
                  c.result);
        if (c.result == 0) {
            EXPECT_EQ(info.getIP(), ip("10.0.0.1"));
            EXPECT_EQ(info.getPorts(), c.ports);
            EXPECT_EQ(info.isTcp(), c.tcp);
            EXPECT_EQ(info.getGroup(), 0u);
            EXPECT_EQ(info.getUsers(), 3u);
            EXPECT_TRUE(info.getUsed());
        } else {
            EXPECT_EQ(info.getIP(), 42u);
            EXPECT_EQ(info.getGroup(), 9u);
        }
    }
}
