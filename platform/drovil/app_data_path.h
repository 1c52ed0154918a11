#pragma once
// The client's folders under the user's application data.
#include <string>

#include "platform/drovil/drovil_api.h"

namespace AppDataPath {

// The client log folder: the application-data folder followed by
// "Orvanto/clientsdk/log/", ending in '/'. Not created here.
DROVIL_API std::u16string GetLogPath();

}  // namespace AppDataPath
