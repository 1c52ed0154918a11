// The network detector: the adapter report, start and stop, and events from
// address changes in a network namespace of a helper (skipped where the
// machine gives no namespace), and the ICMP probe.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "base/network/qvnetworkdetector.h"
#include "platform/win/iphelper.h"
#include "testing/test_paths.h"

// Each adapter gives a header line, then one line per address, gateway and DHCP server entry; an
// empty entry still prints its labels with blank fields.
TEST(NetworkDetector, ReportLinesOfEachAdapter) {
    win::AdapterInfo a;
    a.description = "eth0";
    a.type = 6;
    a.dhcpEnabled = 1;
    a.addresses = {{"192.0.2.5", "255.255.255.0"}, {"192.0.2.6", "255.255.255.0"}};
    a.gateways = {{}};  // no gateway: one empty entry
    a.dhcpServers = {{}};
    EXPECT_EQ(NetworkReportLines({a}),
              (std::vector<std::string>{
                  "Network Adapter: 'eth0' Type: 6 DhcpEnable: 1 HaveWins: 0",
                  "Network IP List: 192.0.2.5 Mask: 255.255.255.0",
                  "Network IP List: 192.0.2.6 Mask: 255.255.255.0",
                  "Gateway IP List:  Mask: ",
                  "DhcpSvr IP List:  Mask: ",
              }));
}

TEST(NetworkDetector, TheMachinesAdaptersHaveEveryList) {
    std::vector<win::AdapterInfo> list;
    ASSERT_TRUE(win::getAdaptersInfo(list));
    bool lo = false;
    for (const auto& a : list) {
        EXPECT_FALSE(a.addresses.empty());
        EXPECT_FALSE(a.gateways.empty());
        EXPECT_FALSE(a.dhcpServers.empty());
        if (a.description == "lo") {
            lo = true;
            EXPECT_EQ(a.type, 24u);
            EXPECT_EQ(a.addresses[0].address, "127.0.0.1");
            EXPECT_EQ(a.addresses[0].mask, "255.0.0.0");
        }
    }
    EXPECT_TRUE(lo);
}

TEST(NetworkDetector, StartTwiceStopTwice) {
    QvNetworkDetector d;
    d.stop();  // stopped: nothing
    EXPECT_TRUE(d.start());
    // start on a running detector still returns true.
    EXPECT_TRUE(d.start());
    d.stop();
    d.stop();
    EXPECT_TRUE(d.start());  // and again; the destructor stops it
    QvNetworkDetector other;
    EXPECT_TRUE(other.start());
    other.stop();  // stopping one leaves the other running
    EXPECT_TRUE(d.start());
}

TEST(NetworkDetector, ProbeOfLoopback) {
    // An unavailable result on loopback skips the test instead of failing it.
    const win::EchoResult r = win::icmpEcho("127.0.0.1", 1000);
    if (r == win::EchoResult::unavailable)
        GTEST_SKIP()
            << "this machine forbids unprivileged ICMP sockets (net.ipv4.ping_group_range)";
    EXPECT_EQ(r, win::EchoResult::reply);
    // Text that is not an address gives unavailable rather than a missing reply.
    EXPECT_EQ(win::icmpEcho("not an address", 10), win::EchoResult::unavailable);
}

TEST(NetworkDetector, EventsFromAddressChangesInANamespace) {
    const std::string helper = orvtest::binDir() + "/kornel_netdetect";
    const std::string root = std::string(std::getenv("TMPDIR")) + "/netdetect-root";
    // The helper reads its probe address from settings.ini under APPLICATION_ROOT_PATH, so the
    // root and the file are written before it starts.
    std::string cmd = "mkdir -p " + root +
                      " && printf '[kornel]\\nNetworkProbeAddress=127.0.0.1\\n' > " + root +
                      "/settings.ini && APPLICATION_ROOT_PATH=" + root + " " + helper;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    const int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit code 77 is how the helper says it could not get a namespace; its output holds the
    // reason.
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "needs a network namespace of its own: " << out;
    ASSERT_EQ(WEXITSTATUS(status), 0) << out;
    // Each expected line is a key=value summary printed by the helper; find only checks that it
    // appears somewhere in the output.
    EXPECT_NE(out.find("start=1 start-again=1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("forged-ignored=1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("changed=1 reachable=1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("late-posted=1 late-events=0\n"), std::string::npos) << out;
}
