#pragma once
// Points the statistics senders' hosts at a loopback server: writes the
// settings file of a scratch application root and makes it the process's.
// Call before any thread of the test starts.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win/settings.h"

namespace reporttest {

inline void pointReportsAt(const std::string& hostPort) {
    const std::string root = std::string(std::getenv("TMPDIR")) + "/report-root";
    std::filesystem::create_directories(root);
    std::ofstream(root + "/settings.ini")
        << "[linkora]\nMetricsHost=" << hostPort << "\nCloudLogHost=" << hostPort
        << "\nCloudRegion=test-region\nRefererHost=web.test\n";
    setenv("APPLICATION_ROOT_PATH", root.c_str(), 1);
    win::reloadSettings();
}

// The body of an HTTP request text (after the blank line).
inline std::string bodyOf(const std::string& request) {
    const auto at = request.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : request.substr(at + 4);
}

}  // namespace reporttest
