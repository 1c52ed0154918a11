/*
 * Builds the client log folder path from the application-data folder and converts it to UTF-16.
 */
#include "platform/drovil/app_data_path.h"

#include "platform/win/folders.h"
#include "platform/win/strings.h"

namespace AppDataPath {

std::u16string GetLogPath() {
    return win::utf8ToUtf16(win::appDataFolder() + "Orvanto/clientsdk/log/");
}

}  // namespace AppDataPath
