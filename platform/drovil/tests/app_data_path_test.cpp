// The client log folder under the application-data folder.
#include "platform/drovil/app_data_path.h"

#include <gtest/gtest.h>

#include "platform/win/folders.h"
#include "platform/win/strings.h"

TEST(AppDataPath, LogFolderUnderApplicationData) {
    EXPECT_EQ(win::utf16ToUtf8(AppDataPath::GetLogPath()),
              win::appDataFolder() + "Orvanto/clientsdk/log/");
}
