/*
 * Tests folder paths taken from XDG_DATA_HOME, TMPDIR and XDG_RUNTIME_DIR, each ending in a slash.
 * Also checks that the runtime folder is created with mode 0700 and refused while others can open
 * it, and that settings are read from settings.ini under APPLICATION_ROOT_PATH, with defaults for
 * anything missing.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "platform/win/folders.h"
#include "platform/win/settings.h"

namespace {

TEST(Folders, FollowXdgAndEndInSlash) {
    // Relies on the test environment setting XDG_DATA_HOME and TMPDIR.
    EXPECT_EQ(win::appDataFolder(), std::string(std::getenv("XDG_DATA_HOME")) + "/");
    EXPECT_EQ(win::tempFolder(), std::string(std::getenv("TMPDIR")) + "/");
    const std::string rt = win::runtimeFolder();
    ASSERT_EQ(rt, std::string(std::getenv("XDG_RUNTIME_DIR")) + "/orvanto/");
    struct stat st {};
    ASSERT_EQ(stat(rt.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Folders, RuntimeFolderOpenToOthersIsRefused) {
    const std::string rt = win::runtimeFolder();
    chmod(rt.c_str(), 0777);
    // While the folder has mode 0777 the result is empty; restoring 0700 gives back the same path.
    EXPECT_EQ(win::runtimeFolder(), "");
    chmod(rt.c_str(), 0700);
    EXPECT_EQ(win::runtimeFolder(), rt);
}

TEST(Settings, ReadFromApplicationRootWithDefaults) {
    const std::string root = std::string(std::getenv("TMPDIR")) + "/approot";
    ASSERT_TRUE(win::createDirectories(root));
    setenv("APPLICATION_ROOT_PATH", root.c_str(), 1);
    EXPECT_EQ(win::applicationRoot(), root + "/");
    // The comment line is skipped, and spaces around the key and value are trimmed. 0x10 reads as
    // 16, 12x is not wholly a number so the default applies, and Key in [other] stays separate.
    std::ofstream(root + "/settings.ini") << "; comment\n[kornel]\n Key = value one \nNum=0x10\n"
                                             "Bad=12x\n[other]\nKey=x\n";
    win::reloadSettings();
    EXPECT_EQ(win::settingString("kornel", "Key", "d"), "value one");
    EXPECT_EQ(win::settingString("kornel", "Missing", "d"), "d");
    EXPECT_EQ(win::settingString("nosection", "Key", "d"), "d");
    EXPECT_EQ(win::settingInt("kornel", "Num", 1), 16);
    EXPECT_EQ(win::settingInt("kornel", "Bad", 1), 1);
    // With the root unset and settings reloaded, the earlier values are gone and defaults return.
    unsetenv("APPLICATION_ROOT_PATH");
    win::reloadSettings();
    EXPECT_EQ(win::settingString("kornel", "Key", "d"), "d");
}

}  // namespace
