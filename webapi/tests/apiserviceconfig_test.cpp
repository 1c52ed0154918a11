/*
 * Checks the process-wide ApiServiceConfig against a settings file written into a temporary
 * application root. Each reload picks the production host unless a test.environment marker file
 * sits in that root. Setting a token feeds the stored token, the auth header line and the auth
 * header map together.
 */
#include "webapi/apiservice/apiserviceConfig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/win/folders.h"
#include "platform/win/settings.h"

namespace {

class ApiServiceConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::string(std::getenv("TMPDIR")) + "/config-root/";
        std::filesystem::create_directories(root_);
        setenv("APPLICATION_ROOT_PATH", root_.c_str(), 1);
        // The settings file is rewritten before every test, so each test starts from the same two
        // hosts.
        std::ofstream(root_ + "settings.ini")
            << "[portavo]\nTestHost=test.host:1\nProdHost=prod.host\n";
        // Settings are read again so the newly written file replaces whatever an earlier test left
        // behind.
        win::reloadSettings();
    }
    void TearDown() override {
        // Removing the marker and reloading restores the production choice for later tests that
        // share the singleton.
        std::filesystem::remove(root_ + "test.environment");
        unsetenv("APPLICATION_ROOT_PATH");
        win::reloadSettings();
    }
    std::string root_;
};

TEST_F(ApiServiceConfigTest, TheMarkerFileChoosesTheTestHost) {
    ApiServiceConfig* c = ApiServiceConfig::getInstance();
    // The singleton keeps its state across tests, so the config is reloaded explicitly before the
    // first checks.
    c->_loadConfig();
    EXPECT_EQ(c->getBaseUrl(), "https://prod.host");
    EXPECT_EQ(c->getProductionUrl(), "https://prod.host");
    std::ofstream(root_ + "test.environment");  // empty: only its presence counts
    c->_loadConfig();
    EXPECT_EQ(c->getBaseUrl(), "https://test.host:1");
    EXPECT_EQ(c->getProductionUrl(), "https://prod.host");
    EXPECT_EQ(c->getJsonHeaderLine(), "Content-Type:application/json");
    EXPECT_EQ(c->getJsonHeaders(), (ZelWebApi::HTTP_Header{{"Content-Type", "application/json"}}));
    EXPECT_EQ(c->getKeepAliveSeconds(), 30);
    EXPECT_EQ(c->getWorkerCount(), 10);
}

TEST_F(ApiServiceConfigTest, TheLastTokenWinsInLineAndMap) {
    ApiServiceConfig* c = ApiServiceConfig::getInstance();
    // The second value replaces the first in the stored token and in both header forms, rather
    // than being appended.
    c->setToken("first");
    c->setToken("second");
    EXPECT_EQ(c->getToken(), "second");
    EXPECT_EQ(c->getAuthHeaderLine(), "Authorization:Bearer second");
    EXPECT_EQ(c->getAuthHeaders(), (ZelWebApi::HTTP_Header{{"Authorization", "Bearer second"}}));
}

}  // namespace
