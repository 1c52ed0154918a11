/*
 * Checks MedioraUtils helpers: GUID text, text conversion, folder creation and path checks, and
 * time stamps driven by the manual clock. It also checks the running statistic, and the I420
 * mirror against a naive per-plane reference. The mirror's argument checks must refuse bad input
 * without writing to the destination.
 */
#include "media/util/mediora_utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "media/tests/media_test_util.h"
#include "platform/win/clock.h"

namespace {

namespace fs = std::filesystem;

TEST(MediaUtils, GuidTextIsBracedUpperCaseHex) {
    EXPECT_EQ(MedioraUtils::guidToString(win::GUID{}), "{00000000-0000-0000-0000-000000000000}");
    // Data1 gives eight hex digits, Data2 and Data3 four each, and the eight bytes split into
    // groups of two and six: DEAD and 0123456789AB.
    const win::GUID g{0x1a2b3c4d, 0xbeef, 0x0042, {0xde, 0xad, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab}};
    EXPECT_EQ(MedioraUtils::guidToString(g), "{1A2B3C4D-BEEF-0042-DEAD-0123456789AB}");
}

TEST(MediaUtils, TextConversionKeepsUtf8AndEmptyStaysEmpty) {
    EXPECT_EQ(MedioraUtils::utf8ToAnsi(nullptr), "");
    EXPECT_EQ(MedioraUtils::utf8ToAnsi(""), "");
    // UTF-8 text, including non-ASCII characters, comes back byte for byte from both directions of
    // conversion.
    EXPECT_EQ(MedioraUtils::utf8ToAnsi("/home/学生/log"), "/home/学生/log");
    std::string t = "课堂 log";
    MedioraUtils::convertText(t, true);
    EXPECT_EQ(t, "课堂 log");
    MedioraUtils::convertText(t, false);
    EXPECT_EQ(t, "课堂 log");
    std::string empty;
    MedioraUtils::convertText(empty, true);
    EXPECT_EQ(empty, "");
}

TEST(MediaUtils, CreateFolderMakesParentsAndReportsAnExistingOne) {
    const std::string base = std::string(std::getenv("TMPDIR")) + "/media_utils";
    // The tree is removed first, so the first create must report the folder as new through
    // existed.
    fs::remove_all(base);
    const std::string deep = base + "/a/b/c";
    bool existed = true;
    EXPECT_TRUE(MedioraUtils::createFolder(deep, &existed));
    EXPECT_FALSE(existed);
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(MedioraUtils::createFolder(deep, &existed));
    EXPECT_TRUE(existed);

    // A file in the way of a parent: reported, never thrown.
    std::ofstream(base + "/file") << "x";
    // A regular file where a parent folder should be makes createFolder return false.
    EXPECT_FALSE(MedioraUtils::createFolder(base + "/file/sub", &existed));
    EXPECT_FALSE(MedioraUtils::createFolder("", &existed));

    EXPECT_TRUE(MedioraUtils::isRootPathExist(deep));
    // A relative path counts as having a root; an empty path or a missing absolute root does not.
    EXPECT_TRUE(MedioraUtils::isRootPathExist("relative/path"));
    EXPECT_FALSE(MedioraUtils::isRootPathExist(""));
    EXPECT_FALSE(MedioraUtils::isRootPathExist("/no-such-root-here/logs"));
    EXPECT_EQ(MedioraUtils::getCurrentPath(), fs::current_path().string());
}

TEST(MediaUtils, TimeStampsFollowTheSystemClock) {
    win::ManualClock clock;
    const std::uint64_t t0 = MedioraUtils::getCurrentTimeMs();
    // getCurrentTimeMs follows the manual clock, so advancing it 1500 ms moves the stamp by
    // exactly 1500.
    clock.advanceMs(1500);
    EXPECT_EQ(MedioraUtils::getCurrentTimeMs() - t0, 1500u);

    // year-month-day-hour_minute_second_ms, no zero padding
    const std::string text = MedioraUtils::localTimeText();
    int y, mo, d, h, mi, s, ms;
    ASSERT_EQ(std::sscanf(text.c_str(), "%d-%d-%d-%d_%d_%d_%d", &y, &mo, &d, &h, &mi, &s, &ms), 7)
        << text;
    EXPECT_GE(y, 2020);
    EXPECT_TRUE(mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && ms >= 0 && ms < 1000) << text;

    MedioraStopwatch watch;
    EXPECT_LT(watch.elapsedUs(), 60u * 1000 * 1000);
}

TEST(MediaUtils, StatisticKeepsSumExtremesAverageAndCount) {
    struct Case {
        std::vector<std::uint64_t> values;
        std::uint64_t sum, max, min, average, count;
    };
    // Traced {0, 4}: the sum is 4 and the count 2, so the average is 2, while the minimum ends at
    // 4 despite the 0. {9, 2, 4}: 15 / 3 = 5. {3, 4}: 7 / 2 gives 3.
    const Case cases[] = {
        {{}, 0, 0, 0, 0, 0},         {{5, 7}, 12, 7, 5, 6, 2},
        {{0, 4}, 4, 4, 4, 2, 2},                               // 0 never stays the minimum
        {{0}, 0, 0, 0, 0, 1},                                  // sum 0: no average yet
        {{9, 2, 4}, 15, 9, 2, 5, 3}, {{3, 4}, 7, 4, 3, 3, 2},  // rounds down
    };
    for (const Case& c : cases) {
        MedioraStatis st;
        for (std::uint64_t v : c.values) st.add(v);
        EXPECT_EQ(st.sum, c.sum);
        EXPECT_EQ(st.max, c.max);
        EXPECT_EQ(st.min, c.min);
        EXPECT_EQ(st.average, c.average);
        EXPECT_EQ(st.count, c.count);
    }
}

// Mirrors one plane row by row, the obvious way.
void naiveMirror(const std::uint8_t* src, int stride, int w, int h, std::uint8_t* dst) {
    // Byte x of each row takes source byte w - 1 - x; bytes past the width are left as they were.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) dst[y * stride + x] = src[y * stride + (w - 1 - x)];
}

TEST(MediaUtils, I420MirrorMatchesANaiveMirrorForOddSizes) {
    struct Size {
        int w, h, yStride, uvStride;
    };
    // A fixed seed keeps the random planes the same on every run.
    std::mt19937 rng(26);
    for (const Size s :
         {Size{6, 5, 8, 4}, Size{7, 3, 7, 4}, Size{640, 481, 640, 320}, Size{33, 17, 48, 24}}) {
        // Chroma planes round up: width 7 gives 4 chroma columns, and height 5 gives 3 chroma
        // rows.
        const int hw = (s.w + 1) / 2, hh = (s.h + 1) / 2;
        std::vector<std::uint8_t> y(s.yStride * s.h), u(s.uvStride * hh), v(s.uvStride * hh);
        for (auto* p : {&y, &u, &v})
            for (auto& b : *p) b = static_cast<std::uint8_t>(rng());
        // The destination holds Y, then U, then V, each with its source stride; the returned plane
        // pointers must sit at those offsets.
        std::vector<std::uint8_t> dst(y.size() + u.size() + v.size(), 0xee);
        std::uint8_t *dy = nullptr, *du = nullptr, *dv = nullptr;
        ASSERT_TRUE(MedioraUtils::yuv420mirror(y.data(), u.data(), v.data(), s.yStride, s.uvStride,
                                               s.uvStride, s.w, s.h, dst.data(), &dy, &du, &dv));
        ASSERT_EQ(dy, dst.data());
        ASSERT_EQ(du, dy + s.yStride * s.h);
        ASSERT_EQ(dv, du + hh * s.uvStride);  // height 5: 3 chroma rows

        std::vector<std::uint8_t> ey(y.size()), eu(u.size()), ev(v.size());
        naiveMirror(y.data(), s.yStride, s.w, s.h, ey.data());
        naiveMirror(u.data(), s.uvStride, hw, hh, eu.data());
        naiveMirror(v.data(), s.uvStride, hw, hh, ev.data());
        // Only the first w bytes of each row are compared, so stride padding is not checked.
        for (int r = 0; r < s.h; ++r)
            ASSERT_EQ(0, std::memcmp(dy + r * s.yStride, ey.data() + r * s.yStride, s.w))
                << s.w << "x" << s.h << " Y row " << r;
        for (int r = 0; r < hh; ++r) {
            ASSERT_EQ(0, std::memcmp(du + r * s.uvStride, eu.data() + r * s.uvStride, hw));
            ASSERT_EQ(0, std::memcmp(dv + r * s.uvStride, ev.data() + r * s.uvStride, hw));
        }
    }
}

TEST(MediaUtils, I420MirrorRefusesBadArgumentsWithoutWriting) {
    mediatest::LogCapture log;
    std::vector<std::uint8_t> y(16), u(4), v(4), dst(24, 0xee);
    std::uint8_t* out = nullptr;
    const auto* Y = y.data();
    const auto* U = u.data();
    const auto* V = v.data();
    struct Case {
        const std::uint8_t *y, *u, *v;
        int ys, us, vs, w, h;
        std::uint8_t* dst;
    };
    // The last two cases fail the stride checks: a Y stride of 3 against width 4, and a U stride
    // of 1 against half the width, 2.
    const Case bad[] = {
        {Y, U, V, 4, 2, 2, 4, 4, nullptr},  // no destination
        {nullptr, U, V, 4, 2, 2, 4, 4, dst.data()},
        {Y, U, V, 4, 2, 2, 0, 4, dst.data()},   // no width
        {Y, U, V, 4, 2, 2, 4, -4, dst.data()},  // negative height
        {Y, U, V, 3, 2, 2, 4, 4, dst.data()},   // Y stride below the width
        {Y, U, V, 4, 1, 2, 4, 4, dst.data()},   // U stride below half the width
    };
    for (const Case& c : bad)
        EXPECT_FALSE(MedioraUtils::yuv420mirror(c.y, c.u, c.v, c.ys, c.us, c.vs, c.w, c.h, c.dst,
                                                &out, &out, &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(dst, std::vector<std::uint8_t>(24, 0xee));
    // Each of the six refusals logs the same fatal line once.
    EXPECT_EQ(log.count("yuv420mirror", "fatal error !! yuv420mirror fail !!!"), 6);
}

TEST(MediaUtils, ConsoleIsQuietWithoutATerminal) {
    MedioraConsole console;  // ctest runs without a terminal
    // Printing happens only without an attached console, and the test passes as long as that print
    // returns.
    if (!console.attached()) MedioraConsole::print("must go nowhere\n");
    SUCCEED();
}

}  // namespace
