// The folder portal: the answer's URI to a folder, and no bus, no folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "installer/qvui/tests/gui_app.h"
#include "installer/setup/folder_portal.h"

namespace {

TEST(FolderPortal, UriToFolder) {
    const struct {
        const char* uri;
        bool ok;
        const char* folder;
    } cases[] = {
        {"file:///opt/apps", true, "/opt/apps/"},
        {"file:///opt/apps/", true, "/opt/apps/"},
        {"file:///home/u/%E5%AD%A6%20x", true, "/home/u/学 x/"},
        {"file://host/opt", false, ""},
        {"https://example.org/x", false, ""},
        {"/opt/apps", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        std::string folder = "unchanged";
        EXPECT_EQ(folderFromPortalUri(c.uri, &folder), c.ok) << c.uri;
        EXPECT_EQ(folder, c.ok ? c.folder : "unchanged") << c.uri;
    }
}

TEST(FolderPortal, NoBusChoosesNothing) {
    qvtest::guiApp();
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    std::string path = "/opt/x/";
    EXPECT_FALSE(portalBrowseForFolder(nullptr, "", path));
    EXPECT_EQ(path, "/opt/x/");
}

}  // namespace
