// Every server message, whole and cut at each byte: a message cut short is
// dropped with a log line, one that ends where an optional tail may start
// is handled, and nothing crashes (the dev build runs under ASan).
#include <gtest/gtest.h>

#include <algorithm>

#include "plugins/dovadavov/tests/support/wh_network_support.h"
#include "testing/log_capture.h"

namespace dovadavov_test {
namespace {

class WHRobustnessTest : public WHNetworkTest {};

std::string cutBody(const std::string& frame, std::size_t bodyLength) {
    std::string f = frame.substr(0, 10 + bodyLength);
    const auto n = static_cast<std::uint32_t>(f.size());
    for (int i = 0; i < 4; ++i) f[i] = static_cast<char>(n >> (8 * i));
    return f;
}

TEST_F(WHRobustnessTest, CutMessagesAreDroppedWholeOnesHandled) {
    const auto& samples = allServerSamples();
    ASSERT_EQ(samples.size(), 47u);
    orvtest::LogCapture log;
    for (const auto& s : samples) {
        SCOPED_TRACE("message " + std::to_string(s.number));
        const std::size_t body = s.frame.size() - 10;
        for (std::size_t len = 0; len <= body; ++len) {
            // A fresh client each time: the handlers change the session.
            RecordingOwner o;
            o.sessionText = kSession;
            WHNetWork n(&o);
            RecordingChannel c;
            n.setChannel(&c);
            n.setState(Online);
            log.clear();
            deliver(n, cutBody(s.frame, len));
            const bool whole =
                len == body || std::find(s.tails.begin(), s.tails.end(), len) != s.tails.end();
            std::size_t drops = 0;
            for (const auto& t : log.texts())
                if (t.size() > 26 &&
                    t.compare(t.size() - 26, 26, u" packet too short, dropped") == 0)
                    ++drops;
            if (s.number == 1903) {
                EXPECT_EQ(drops, 0u);  // reads nothing
            } else if (whole) {
                EXPECT_EQ(drops, 0u) << "length " << len;
            } else {
                EXPECT_EQ(drops, 1u) << "length " << len;
            }
        }
    }
}

}  // namespace
}  // namespace dovadavov_test
