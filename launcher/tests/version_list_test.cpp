/*
 * Tests three launcher helpers: C-style decimal reading, the skip-update switch in any letter
 * case, and finding a running process by its executable path, checked against the /proc link of
 * the process found.
 */
#include "launcher/version_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "launcher/launcher_app.h"
#include "platform/win/process.h"

namespace {

TEST(VersionListTest, NumbersReadLikeTheCLibrary) {
    const struct {
        std::u16string text;
        int value;
    } cases[] = {
        {u"", 0},
        {u"abc", 0},
        {u"12", 12},
        {u"  -7x", -7},
        {u"+3", 3},
        {u"\t9 1", 9},
        {u"99999999999", INT_MAX},
        {u"-99999999999", INT_MIN},
        {u"- 1", 0},
    };
    // Each text goes through wideToInt; "- 1" gives 0 because a space after the sign ends the
    // number, and eleven nines saturate to INT_MAX.
    for (const auto& c : cases) EXPECT_EQ(wideToInt(c.text), c.value);
}

TEST(VersionListTest, SkipUpdateInAnyCase) {
    char a0[] = "studara", a1[] = "-SkipUpdate", a2[] = "-skipupdatex";
    char* yes[] = {a0, a1};
    char* no[] = {a0, a2};
    EXPECT_TRUE(hasSkipUpdate(2, yes));
    EXPECT_FALSE(hasSkipUpdate(2, no));
}

TEST(FindProcessTest, MatchesByExecutablePath) {
    const std::string self = win::executablePath();
    const std::uint32_t found = findProcessByPath(self, 0);
    ASSERT_NE(found, 0u);
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(found) + "/exe"), self);
    // With the test's own id as the second argument, the search must not return that id.
    EXPECT_NE(findProcessByPath(self, static_cast<std::uint32_t>(getpid())),
              static_cast<std::uint32_t>(getpid()));
    EXPECT_EQ(findProcessByPath("/nonexistent/studara", 0), 0u);
}

}  // namespace
