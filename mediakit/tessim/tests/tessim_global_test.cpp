/*
 * Checks ZelGlobal's version-block readers on the tessim library, the format of its GUIDs, and the
 * name tables in zel::detail, both against fixed inputs and against what this machine reports.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mediakit/tessim/system_names.h"
#include "mediakit/tessim/zelfile.h"
#include "mediakit/tessim/zelglobal.h"

namespace {

using zel::ZelGlobal;

TEST(TessimGlobal, VersionFieldsOfTheLibraryFile) {
    const std::string self = zel::ZelFile::getCurrentModuleNameA();
    EXPECT_EQ(ZelGlobal::getCompanyName(self), "Orvanto");
    EXPECT_EQ(ZelGlobal::getProductName(self), "Orvanto");
    EXPECT_EQ(ZelGlobal::getFileDescription(self), "Orvanto media kit utilities");
    EXPECT_EQ(ZelGlobal::getInternalName(self), "tessim");
    EXPECT_EQ(ZelGlobal::getOriginalFilename(self), "libtessim.so");
    EXPECT_FALSE(ZelGlobal::getFileVersion(self).empty());
    // A field absent from the block reads as empty, as do an empty module name (the test program,
    // which has no block) and a missing file.
    EXPECT_EQ(ZelGlobal::getSpecialBuild(self), "") << "a field the block lacks";
    EXPECT_EQ(ZelGlobal::getCompanyName(""), "") << "the test program has no version block";
    EXPECT_EQ(ZelGlobal::getCompanyName("/nonexistent/lib.so"), "");

    // Readers on several threads over changing modules never see a freed block.
    std::vector<std::thread> readers;
    // Four threads alternate between the library and the empty name, so calls for different
    // modules interleave; every result must be either empty or the full company name.
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const std::string name = (i + t) % 2 ? self : std::string();
                const std::string v = ZelGlobal::getCompanyName(name);
                EXPECT_TRUE(v.empty() || v == "Orvanto");
            }
        });
    for (auto& r : readers) r.join();
}

TEST(TessimGlobal, Guids) {
    const std::string dashed = ZelGlobal::getGuid(true);
    ASSERT_EQ(dashed.size(), 36u);
    // Dashes at 8, 13, 18 and 23 split the 36 characters into groups of 8, 4, 4, 4 and 12.
    for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(dashed[i], '-');
    for (std::size_t i = 0; i < dashed.size(); ++i) {
        if (dashed[i] == '-') continue;
        // Characters 14 to 17 (the third group) must be lower-case hex, and every other group
        // upper-case.
        const bool third = i >= 14 && i < 18;
        const char c = dashed[i];
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) ||
                    (third ? (c >= 'a' && c <= 'f') : (c >= 'A' && c <= 'F')))
            << dashed;
    }
    EXPECT_EQ(ZelGlobal::getGuid(false).size(), 32u);
    // The undashed form is 32 hex digits, and two calls must differ.
    EXPECT_NE(ZelGlobal::getGuid(false), ZelGlobal::getGuid(false));
}

TEST(TessimGlobal, WindowsNames) {
    using win::OsVersionInfo;
    // Builds a version with only major, minor and the workstation flag set; the other fields keep
    // their defaults.
    const auto v = [](unsigned major, unsigned minor, bool ws = true) {
        OsVersionInfo i;
        i.major = major;
        i.minor = minor;
        i.workstation = ws;
        return i;
    };
    // Major 4, minor 0 chooses between two names by platform, so the 9x platform is set here.
    OsVersionInfo nine = v(4, 0);
    nine.platform = OsVersionInfo::Win9x;
    // For 5.2, a workstation with an x64 processor takes the x64 edition name, while a server
    // takes the R2 name only when serverR2 is set.
    OsVersionInfo xp64 = v(5, 2);
    xp64.x64Processor = true;
    OsVersionInfo r2 = v(5, 2, false);
    r2.serverR2 = true;
    const struct {
        std::optional<OsVersionInfo> v;
        const char* name;
    } rows[] = {{std::nullopt, "Unknown System"},
                {v(4, 0), "Microsoft Windows NT 4.0"},
                {nine, "Microsoft Windows 95"},
                {v(4, 90), "Microsoft Windows Me"},
                {v(5, 1), "Microsoft Windows XP"},
                {xp64, "Microsoft Windows XP Professional x64 Edition"},
                {r2, "Microsoft Windows Server 2003 R2"},
                {v(5, 2, false), "Microsoft Windows Server 2003"},
                {v(6, 1), "Microsoft Windows 7"},
                {v(6, 3, false), "Microsoft Windows Server 2012 R2"},
                {v(10, 0), "Microsoft Windows 10"},
                {v(11, 0), "Microsoft Windows"}};
    // The final row, 11.0, matches no case and falls through to the generic name.
    for (const auto& r : rows) EXPECT_EQ(zel::detail::windowsName(r.v), r.name);
    // Linux reports no version, so the nullopt branch applies.
    EXPECT_EQ(ZelGlobal::getWindowVersion(), "Unknown System") << "Linux reports none";
}

TEST(TessimGlobal, AdapterText) {
    const std::vector<win::NetAdapter> known = {{"eth0", 3, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
                                                {"eth1", 4, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}};
    // Index 3 becomes "03", followed by each address byte as two upper-case hex digits; the second
    // adapter is ignored.
    EXPECT_EQ(zel::detail::adapterText(known), "03001A2B3C4D5E");
    // Index 123 % 100 gives "23".
    EXPECT_EQ(zel::detail::adapterText({{"x", 123, {0xAB}}}), "23AB") << "last two digits";
    EXPECT_EQ(zel::detail::adapterText({}), "");
    // This machine: the first adapter of the kernel's list.
    EXPECT_EQ(ZelGlobal::getMacInfo(), zel::detail::adapterText(win::networkAdapters()));
}

}  // namespace
