#pragma once
// What the upload tests share: the process's one object-storage
// configuration, test credentials, the fixture wired into settings.ini and
// scratch files.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "platform/win/folders.h"
#include "plugins/upload/ossmgr.h"
#include "testing/loopback_tls.h"
#include "testing/oss_fixture.h"
#include "testing/qt_app.h"

namespace uptest {

inline const char* const kLogBucket = "log-bucket";
inline const char* const kPublicBucket = "pub-bucket";
inline const char* const kKeyId = "STS.NTestKeyId01";
inline const char* const kSecret = "Sec9-ret+VALUE/7x";
inline const char* const kToken = "CAIS-token+ABC/def==";

// The default expiry lies far ahead, within the stamps' 32-bit range.
inline apiconst::ALiYunAuthorizatio credentials(
    const std::string& expiration = "2037-01-01T00:00:00Z") {
    apiconst::ALiYunAuthorizatio a;
    a.AccessKeyId = kKeyId;
    a.AccessKeySecret = kSecret;
    a.SecurityToken = kToken;
    a.Expiration = expiration;
    a.StatusCode = 200;
    return a;
}

// The manager's configuration is accepted once per process: every test
// runs against this one.
inline void configureOnce() {
    orvtest::qtApp();
    static const bool done = ZelAli::OssMgr::instance().InitConfig(orvtest::OssFixture::kEndpoint,
                                                                   kLogBucket, kPublicBucket);
    (void)done;
}

// A fixture that knows the test credentials, with settings.ini pointing the
// client at it.
inline std::unique_ptr<orvtest::OssFixture> startFixture(bool tls = true) {
    auto f = std::make_unique<orvtest::OssFixture>(tls);
    f->addCredentials(kKeyId, kSecret, kToken);
    orvtest::trustLoopbackCert(f->settings());
    return f;
}

// A file of `size` bytes (a repeating pattern) in the scratch folder.
inline std::string scratchFile(const std::string& name, std::size_t size) {
    const std::string path = win::tempFolder() + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string block(64 * 1024, '\0');
    for (std::size_t k = 0; k < block.size(); ++k) block[k] = static_cast<char>('a' + k % 26);
    for (std::size_t left = size; left > 0;) {
        const std::size_t n = left < block.size() ? left : block.size();
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    return path;
}

}  // namespace uptest
