/*
 * Tests the installation-path key and the version-folder check. The normalisation cases come
 * first. The keys are then compared with Python's hashlib over the same UTF-8 text, and a set of
 * spellings of one installation must share a key. Last, versionFolderPath is run against real
 * folders, a file and symbolic links made under TMPDIR.
 */
#include "launcher/common/install_path.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/common/version_folder.h"

namespace {

// The MD5 of each text's UTF-8 bytes as Python's hashlib computes it; the
// texts go over as JSON so that any character survives the command line.
std::vector<std::string> pythonKeys(const std::vector<std::u16string>& texts) {
    // The script decodes each argument from JSON and prints one hex digest per line, in argument
    // order.
    std::string cmd =
        "python3 -c \"import hashlib,json,sys\n"
        "for a in sys.argv[1:]: print(hashlib.md5(json.loads(a).encode('utf-8')).hexdigest())\"";
    for (const auto& t : texts) {
        // Each argument is wrapped in single quotes for the shell and in double quotes as a JSON
        // string.
        std::string json = "'\"";
        for (char16_t c : t) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            json += buf;
        }
        cmd += " " + json + "\"'";
    }
    std::vector<std::string> keys;
    FILE* p = popen(cmd.c_str(), "r");
    // With no pipe the result is empty, and the size check in the test then fails.
    if (!p) return keys;
    char line[64];
    while (std::fgets(line, sizeof line, p)) keys.emplace_back(line, 32);
    pclose(p);
    return keys;
}

TEST(InstallPathTest, NormalisedForms) {
    const struct {
        std::u16string path;
        std::u16string normalised;
    } cases[] = {
        {u"/Home/User/Studara/", u"home/user/studara"},
        {u"//home\\\\user///studara\\", u"home/user/studara"},
        {u"\\\\\\a\\\\\\b///", u"a/b"},  // any run becomes one separator
        {u"/opt/\u0421\u0442\u0443\u0434\u0430\u0440\u0430/\u00DCn/",
         u"opt/\u0421\u0442\u0443\u0434\u0430\u0440\u0430/\u00DCn"},
        {u"\\\\//", u""},
        {u"", u""},
    };
    // The cases cover case folding, backslashes, runs of separators, non-ASCII left as it is, and
    // separators alone becoming empty.
    for (const auto& c : cases) EXPECT_EQ(normalizeInstallPath(c.path), c.normalised);
}

TEST(InstallPathTest, KeysAgreeWithHashlib) {
    // The test is skipped, not failed, when python3 or its hashlib cannot run.
    if (std::system("python3 -c 'import hashlib' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 not found";
    const std::vector<std::u16string> paths = {
        u"/home/user/.local/share/Studara/",
        u"/opt/\u0421\u0442\u0443\u0434\u0430\u0440\u0430/v\U0001F600",
        u"/srv/a b/c",
    };
    std::vector<std::u16string> normalised;
    // Python gets the normalised text, since the key is the MD5 of the normalised path, not of the
    // path as typed.
    for (const auto& p : paths) normalised.push_back(normalizeInstallPath(p));
    const auto expected = pythonKeys(normalised);
    // Stops before indexing if the pipe gave fewer digests than there are paths.
    ASSERT_EQ(expected.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const InstallPathKey key = makeInstallPathKey(paths[i]);
        // Every unit of the key is an ASCII hex digit, so narrowing one unit at a time gives a
        // string that compares with Python's.
        EXPECT_EQ(std::string(key.begin(), key.end()), expected[i]);
    }
}

TEST(InstallPathTest, KeyFormsOfOneInstallation) {
    const InstallPathKey key = makeInstallPathKey(u"/Opt/Studara/");
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(makeInstallPathKey(u"\\opt\\studara"), key);
    EXPECT_EQ(makeInstallPathKey(u"//opt//studara//"), key);
    EXPECT_NE(makeInstallPathKey(u"/opt/studara2"), key);
    // Separators alone normalise to empty and so give an empty key, not the MD5 of no bytes.
    EXPECT_EQ(makeInstallPathKey(u"///"), u"");
    EXPECT_EQ(makeInstallPathKey(u""), u"");
    // A lone surrogate has no UTF-8 form: the replacement character stands in.
    EXPECT_EQ(makeInstallPathKey(u"/a\xD800"), makeInstallPathKey(u"/a\uFFFD"));
}

TEST(VersionFolderTest, OnlyAPlainNameInsideTheBaseFolder) {
    namespace fs = std::filesystem;
    const fs::path base = fs::path(std::getenv("TMPDIR")) / "versions";
    const fs::path outside = fs::path(std::getenv("TMPDIR")) / "outside";
    fs::create_directories(base / "real");
    fs::create_directories(base / "sub" / "deep");
    fs::create_directories(outside);
    std::FILE* f = std::fopen((base / "file").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // The links cover a target outside the base, one that leads back to the base, one to itself,
    // and one to a nested folder inside the base.
    fs::create_directory_symlink(outside, base / "link_out");
    fs::create_directory_symlink("../versions", base / "link_back");
    fs::create_directory_symlink(".", base / "link_self");
    fs::create_directory_symlink("sub/deep", base / "link_in");
    const std::string b = base.string();
    const struct {
        std::u16string name;
        bool accepted;
    } cases[] = {
        {u"real", true},
        {u"link_in", true},
        {u"", false},
        {u".", false},
        {u"..", false},
        {u"../x", false},
        {u"sub/deep", false},
        {u"missing", false},
        {u"file", false},
        {u"link_out", false},
        {u"link_back", false},
        {u"link_self", false},
        {std::u16string(u"re\0al", 5), false},
    };
    // Each case checks only whether a path came back; the name is printed narrowed one unit at a
    // time when a case fails.
    for (const auto& c : cases) {
        const std::string got = versionFolderPath(b, c.name);
        EXPECT_EQ(got.empty(), !c.accepted) << std::string(c.name.begin(), c.name.end());
    }
    // An accepted name gives base/name/ with a trailing slash, and a trailing slash already on the
    // base is not doubled.
    EXPECT_EQ(versionFolderPath(b, u"real"), b + "/real/");
    EXPECT_EQ(versionFolderPath(b + "/", u"real"), b + "/real/");
}

}  // namespace
