// Shell folders, the folder-browse hook, version blocks and network adapters.
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "platform/win/folder_dialog.h"
#include "platform/win/folders.h"
#include "platform/win/netadapter.h"
#include "platform/win/osversion.h"
#include "platform/win/version.h"

namespace {

TEST(UserDirs, DocumentsFromTheConfigFile) {
    const struct {
        const char* text;
        const char* dir;
    } cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/home/u/Dokumente"},
        {"# XDG_DOCUMENTS_DIR=\"$HOME/no\"\nXDG_DOCUMENTS_DIR=\"/srv/docs\"\n", "/srv/docs"},
        {"  XDG_DOCUMENTS_DIR=\"$HOME\"\r\n", "/home/u"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/a\"\nXDG_DOCUMENTS_DIR=\"$HOME/b\"\n", "/home/u/b"},
        {"XDG_DOCUMENTS_DIR=\"relative/path\"\n", ""},
        {"XDG_DOCUMENTS_DIR=\"$HOMEX/a\"\n", ""},
        {"XDG_DOCUMENTS_DIRS=\"/x\"\nXDG_MUSIC_DIR=\"/m\"\n", ""},
        {"XDG_DOCUMENTS_DIR=/unquoted\n", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(win::userDirFromConfig(c.text, "XDG_DOCUMENTS_DIR", "/home/u"), c.dir) << c.text;
}

TEST(UserDirs, DocumentsFolderFallsBackInOrder) {
    // The harness must set XDG_DOCUMENTS_DIR. The steps check in order: the variable first, then
    // HOME/Documents with the variable unset, then the config file.
    const std::string docs = std::getenv("XDG_DOCUMENTS_DIR");
    EXPECT_EQ(win::documentsFolder(), docs + "/");
    unsetenv("XDG_DOCUMENTS_DIR");
    const std::string home = std::getenv("HOME");
    EXPECT_EQ(win::documentsFolder(), home + "/Documents/");
    std::ofstream(win::configFolder() + "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
    EXPECT_EQ(win::documentsFolder(), home + "/Papers/");
    // Restores the variable and removes the config file, so later tests see the original setup.
    setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
    std::remove((win::configFolder() + "user-dirs.dirs").c_str());
}

TEST(FolderDialog, NoneChosenWithoutAHook) {
    std::string path = "/start";
    // With no hook set, nothing is chosen and path is left as it was.
    EXPECT_FALSE(win::browseForFolder(nullptr, "Pick", path));
    EXPECT_EQ(path, "/start");
    // The hook refuses when the title is "cancel" and otherwise appends "/chosen".
    win::setFolderBrowseHook([](win::MsgTarget*, const std::string& title, std::string& p) {
        if (title == "cancel") return false;
        p += "/chosen";
        return true;
    });
    EXPECT_FALSE(win::browseForFolder(nullptr, "cancel", path));
    EXPECT_EQ(path, "/start");
    EXPECT_TRUE(win::browseForFolder(nullptr, "Pick", path));
    EXPECT_EQ(path, "/start/chosen");
    // The hook is cleared so later tests run without it.
    win::setFolderBrowseHook(nullptr);
}

TEST(VersionInfo, BlockQueries) {
    // The block is lines of path=value. A value is split at the first '=', so "a=b" comes back
    // whole, and the trailing CR is dropped.
    const std::string block =
        "\\VarFileInfo\\Translation=080404b0\n"
        "\\StringFileInfo\\080404b0\\CompanyName=Orvanto\r\n"
        "\\StringFileInfo\\080404b0\\Comments=a=b\n";
    std::uint32_t tr = 0;
    ASSERT_TRUE(win::verQueryTranslation(block, &tr));
    // The translation's hex text is read as a 32-bit number.
    EXPECT_EQ(tr, 0x080404b0u);
    std::string v;
    EXPECT_TRUE(win::verQueryValue(block, "\\StringFileInfo\\080404b0\\CompanyName", v));
    EXPECT_EQ(v, "Orvanto");
    EXPECT_TRUE(win::verQueryValue(block, "\\StringFileInfo\\080404b0\\Comments", v));
    EXPECT_EQ(v, "a=b");
    EXPECT_FALSE(win::verQueryValue(block, "\\StringFileInfo\\080404b0\\ProductName", v));
    // A block without a Translation line has no translation.
    EXPECT_FALSE(win::verQueryTranslation("\\StringFileInfo\\x\\y=z\n", &tr));
    // A module that is not loaded, and one without a block, have no version information.
    EXPECT_EQ(win::getFileVersionInfoSize("/nonexistent/libnone.so"), 0u);
    EXPECT_EQ(win::getFileVersionInfoSize(""), 0u) << "the test program has no version block";
}

TEST(OsVersion, NoWindowsVersionHere) {
    // No Windows version is reported on this platform.
    EXPECT_FALSE(win::queryOsVersion().has_value());
}

// The adapters are the kernel's interfaces with a hardware address, loopback
// left out, in index order.
TEST(NetAdapters, TheKernelsInterfaceList) {
    const auto adapters = win::networkAdapters();
    std::set<std::string> names;
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        EXPECT_NE(adapters[i].name, "lo");
        EXPECT_FALSE(adapters[i].address.empty());
        // Each index matches the kernel's index for that name, and indices rise strictly.
        EXPECT_EQ(adapters[i].index, if_nametoindex(adapters[i].name.c_str()));
        if (i) {
            EXPECT_LT(adapters[i - 1].index, adapters[i].index);
        }
        names.insert(adapters[i].name);
    }
    // Every non-loopback interface of /sys/class/net with an address is listed.
    ifaddrs* list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // Only link-level entries are checked, and loopback is skipped.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || (a->ifa_flags & IFF_LOOPBACK))
            continue;
        std::ifstream f(std::string("/sys/class/net/") + a->ifa_name + "/address");
        std::string mac;
        // Interfaces whose sysfs address is all zero need not be listed.
        if (f >> mac && mac != "00:00:00:00:00:00") {
            EXPECT_TRUE(names.count(a->ifa_name)) << mac;
        }
    }
    freeifaddrs(list);
}

}  // namespace
