/*
 * Tests IniFile parsing under two rule sets, the writeProfileString editor and the profileInt
 * number reader. kText is one shared input, and each of its lines hits one parsing edge.
 * kProfileRules fold section and key names and keep the first duplicate key. kSettingsRules keep
 * names and quotes as written and let the last key win. File tests write under the directory named
 * by TMPDIR.
 */
#include "platform/win/ini_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace win {
namespace {

// "[broken" never closes, so its line and "lost=1" after it end up in no section either rule set
// finds. "[alpha ]" is trimmed to "alpha".
const char* const kText =
    "\xEF\xBB\xBF; comment\n"
    "top=before any section\n"
    "[Alpha]\r\n"
    "  Key = value one  \r\n"
    "key=second\n"
    "quoted=\" in quotes \"\n"
    "single='x'\n"
    "half=\"open\n"
    "empty=\n"
    "=no key\n"
    "no equals sign\n"
    "# hash comment\n"
    "[alpha ]\n"
    "late=yes\n"
    "[broken\n"
    "lost=1\n"
    "[Beta] trailing words\n"
    "k=v=w\n";

// "  Key = value one  " is trimmed on both sides and found by "KEY". The later "key=second" loses
// to it. "half" keeps its lone quote because only a matching pair is stripped. "k=v=w" splits at
// the first '='.
TEST(IniFile, ProfileRulesFoldNamesKeepTheFirstKeyAndStripOnePairOfQuotes) {
    const IniFile ini(kText, kProfileRules);
    struct Case {
        const char* section;
        const char* key;
        const char* want;  // null: missing
    } cases[] = {
        {"alpha", "KEY", "value one"},
        {"ALPHA", "quoted", " in quotes "},
        {"alpha", "single", "x"},
        {"alpha", "half", "\"open"},
        {"alpha", "empty", ""},
        {"alpha", "late", "yes"},  // a repeated section adds to the first
        {"alpha", "lost", nullptr},
        {"broken", "lost", nullptr},
        {"beta", "k", "v=w"},
        {"", "top", "before any section"},
        {"gamma", "k", nullptr},
    };
    for (const Case& c : cases) {
        const std::string* v = ini.find(c.section, c.key);
        if (!c.want) {
            EXPECT_EQ(v, nullptr) << c.section << "/" << c.key;
        } else {
            // ASSERT ends this case before *v could dereference null.
            ASSERT_NE(v, nullptr) << c.section << "/" << c.key;
            EXPECT_EQ(*v, c.want) << c.section << "/" << c.key;
        }
    }
}

// Names are case-sensitive here, so "Key" and "key" are separate keys of "Alpha". The trimmed
// "[alpha ]" stays its own section "alpha" rather than joining "Alpha".
TEST(IniFile, SettingsRulesKeepNamesAndValuesAsWrittenAndTheLastKey) {
    const IniFile ini(kText, kSettingsRules);
    ASSERT_NE(ini.find("Alpha", "Key"), nullptr);
    EXPECT_EQ(*ini.find("Alpha", "Key"), "value one");
    EXPECT_EQ(*ini.find("Alpha", "key"), "second");
    EXPECT_EQ(ini.find("alpha", "Key"), nullptr);
    EXPECT_EQ(*ini.find("Alpha", "quoted"), "\" in quotes \"");
    EXPECT_EQ(*ini.find("alpha", "late"), "yes");

    const IniFile dup("[s]\nk=1\nk=2\n", kSettingsRules);
    EXPECT_EQ(*dup.find("s", "k"), "2");
    EXPECT_EQ(*IniFile("[s]\nk=1\nk=2\n", kProfileRules).find("S", "K"), "1");
}

// A successful load drops the old contents. A failed one leaves no sections, not the previous
// ones.
TEST(IniFile, LoadReplacesWhatWasHeldAndFailsOnAMissingFile) {
    const std::string path = std::string(std::getenv("TMPDIR")) + "/ini_file_test.ini";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // load reads it.
    std::ofstream(path) << "[s]\nk=from file\n";
    IniFile ini("[old]\nk=1\n", kProfileRules);
    ASSERT_TRUE(ini.load(path));
    EXPECT_EQ(ini.find("old", "k"), nullptr);
    EXPECT_EQ(*ini.find("s", "k"), "from file");
    EXPECT_FALSE(ini.load(path + ".missing"));
    EXPECT_TRUE(ini.sections().empty());
}

TEST(IniFile, WriteProfileStringChangesOneValueAndKeepsTheRest) {
    const std::string path = std::string(std::getenv("TMPDIR")) + "/write_profile.ini";
    std::remove(path.c_str());
    const auto read = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // A missing file is made with the section.
    ASSERT_TRUE(writeProfileString(path, "Main", "a", "1"));
    EXPECT_EQ(read(), "[Main]\na=1\n");
    // "MAIN" and "main" both match "[main]" without regard to case. "A = old" becomes "a=new". c=3
    // goes after the section's last key, before its blank line, and [Third] is added at the end
    // after a blank line. The comment and [Other] are kept as they were.
    std::ofstream(path, std::ios::binary) << "; note\n[main]\nA = old\n\n[Other]\nb=2\n";
    ASSERT_TRUE(writeProfileString(path, "MAIN", "a", "new"));
    ASSERT_TRUE(writeProfileString(path, "main", "c", "3"));
    ASSERT_TRUE(writeProfileString(path, "Third", "d", "4"));
    EXPECT_EQ(read(), "; note\n[main]\na=new\nc=3\n\n[Other]\nb=2\n\n[Third]\nd=4\n");
    IniFile ini;
    ASSERT_TRUE(ini.load(path));
    EXPECT_EQ(*ini.find("Main", "C"), "3");
    // Nothing that would make another line or another name is written.
    for (const auto& bad : {std::array<const char*, 3>{"s", "k", "v\nx=1"},
                            {"s", "k\r", "v"},
                            {"s]", "k", "v"},
                            {"s", "k=j", "v"},
                            {"s", " ", "v"}})
        EXPECT_FALSE(writeProfileString(path, bad[0], bad[1], bad[2])) << bad[1];
    // The directory does not exist, so the file cannot be made and the write fails.
    EXPECT_FALSE(
        writeProfileString(std::string(std::getenv("TMPDIR")) + "/no/such/dir.ini", "s", "k", "v"));
}

// Empty text gives the default. Digits stop at the first non-digit. '-' wraps in unsigned
// arithmetic, so -1 becomes 0xFFFFFFFF. 0x, 0o and 0b choose base 16, 8 and 2, but a prefix with
// no digits gives 0. A lone leading 0 is not octal. 4294967296, one past 32 bits, gives 0.
TEST(IniFile, ProfileIntReadsLikeThePrivateProfileReader) {
    struct Case {
        const char* text;
        std::uint32_t want;
    } cases[] = {
        {"", 77},
        {"1400100", 1400100},
        {"12abc", 12},
        {"abc", 0},
        {"+5", 5},
        {"-1", 0xFFFFFFFFu},
        {"0x1F", 31},
        {"0o17", 15},
        {"0b101", 5},
        {"0x", 0},
        {"08", 8},
        {"4294967296", 0},
        {"4294967295", 0xFFFFFFFFu},
    };
    for (const Case& c : cases) EXPECT_EQ(profileInt(c.text, 77), c.want) << c.text;
}

}  // namespace
}  // namespace win
