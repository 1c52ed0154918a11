// The client's settings with the simulation's values in, and back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sim/client_settings.h"

namespace {

// Whole file as one string, so tests can compare exact bytes, blank lines included.
std::string read(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// An existing key is replaced in place. A new key for an existing section goes after that
// section's last line. An unknown section is appended after a blank line. The header "[nerrit] "
// with its trailing space still counts as that section.
TEST(ClientSettingsTest, ValuesReplaceTheirKeysAndJoinTheirSections) {
    const std::string before =
        "; the client's own\n"
        "[kornel]\n"
        "LogRecordKey={1}\n"
        "WebCAFile=/old.pem\n"
        "\n"
        "[nerrit] \n"
        "ConnectTimeoutMs=10000\n";
    const std::string after = ClientSettings::merge(before, {{"kornel", "WebCAFile", "/new.pem"},
                                                             {"nerrit", "CAFile", "/new.pem"},
                                                             {"hostrel", "Account", "student"},
                                                             {"hostrel", "Password", "pw"}});
    EXPECT_EQ(after,
              "; the client's own\n"
              "[kornel]\n"
              "LogRecordKey={1}\n"
              "WebCAFile=/new.pem\n"
              "\n"
              "[nerrit] \n"
              "ConnectTimeoutMs=10000\n"
              "CAFile=/new.pem\n"
              "\n"
              "[hostrel]\n"
              "Account=student\n"
              "Password=pw\n");
    // Merging again changes nothing more.
    EXPECT_EQ(ClientSettings::merge(after, {{"hostrel", "Password", "pw"}}), after);
    // Empty input gets no blank line before its first section.
    EXPECT_EQ(ClientSettings::merge("", {{"a", "k", "v"}}), "[a]\nk=v\n");
}

// restore() brings back the content from before the first write, not the last one, and removes a
// file that did not exist before any write.
TEST(ClientSettingsTest, RestorePutsBackTheFileOrRemovesIt) {
    const std::string dir = std::getenv("TMPDIR");
    const std::string kept = dir + "/kept.ini";
    std::ofstream(kept) << "[x]\nk=1\n";
    ClientSettings a(kept);
    ASSERT_TRUE(a.write({{"x", "k", "2"}}));
    ASSERT_TRUE(a.write({{"y", "j", "3"}}));
    // The second write builds on the result of the first.
    EXPECT_EQ(read(kept), "[x]\nk=2\n\n[y]\nj=3\n");
    ASSERT_TRUE(a.restore());
    EXPECT_EQ(read(kept), "[x]\nk=1\n") << "the file before the first write";

    const std::string fresh = dir + "/fresh.ini";
    ClientSettings b(fresh);
    ASSERT_TRUE(b.write({{"x", "k", "2"}}));
    ASSERT_TRUE(b.restore());
    // A file created by write is gone after restore.
    EXPECT_FALSE(std::ifstream(fresh).good());
}

}  // namespace
