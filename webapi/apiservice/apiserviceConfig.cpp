/*
 * Holds the web API settings in one process-wide instance, set up when it is first used. The base
 * URL uses the test host or the production host, depending on whether a marker file exists. Both
 * host names come from the settings store, with built-in defaults. Every getter locks the
 * instance's mutex and returns a copy. The token setters rebuild the bearer header line and the
 * header map together under that lock.
 */
#include "webapi/apiservice/apiserviceConfig.h"

#include <filesystem>

#include "base/log/zellog.h"
#include "platform/win/folders.h"
#include "platform/win/settings.h"

namespace {

std::string testUrl() {
    return "https://" + win::settingString("portavo", "TestHost", "api-test.orvanto.example");
}

std::string productionUrl() {
    return "https://" + win::settingString("portavo", "ProdHost", "api.orvanto.example");
}

}  // namespace

ApiServiceConfig* ApiServiceConfig::getInstance() {
    // The instance is built on the first call, which the language makes thread-safe, and is never
    // deleted, so it outlives every caller.
    static ApiServiceConfig* const instance = new ApiServiceConfig();
    return instance;
}

ApiServiceConfig::ApiServiceConfig() : QObject(nullptr) {
    _loadConfig();
}

void ApiServiceConfig::_loadConfig() {
    // The marker path is the application root text followed directly by the file name.
    const std::string marker = win::applicationRoot() + "test.environment";
    std::error_code ec;
    std::string base;
    // The error_code overload reports failures in ec instead of throwing, and exists then returns
    // false. So a root that cannot be read falls back to production.
    if (std::filesystem::exists(marker, ec)) {
        base = testUrl();
        ZELLOG("Portavo", 1) << "正式版本，找到test.environment，api服务配置测试环境：" << base;
    } else {
        base = productionUrl();
        ZELLOG("Portavo", 1) << "正式版本，api服务配置正式环境：" << base;
    }
    setBaseUrl(base);
    // The production URL is stored whichever host the base URL uses.
    setProductionUrl(productionUrl());
    setJsonHeaderLine("Content-Type:application/json");
}

std::string ApiServiceConfig::getBaseUrl() {
    std::lock_guard<std::mutex> lk(lock_);
    return baseUrl_;
}

std::string ApiServiceConfig::getProductionUrl() {
    std::lock_guard<std::mutex> lk(lock_);
    return productionUrl_;
}

std::string ApiServiceConfig::getAuthHeaderLine() {
    std::lock_guard<std::mutex> lk(lock_);
    return authLine_;
}

ZelWebApi::HTTP_Header ApiServiceConfig::getAuthHeaders() {
    std::lock_guard<std::mutex> lk(lock_);
    return authHeaders_;
}

std::string ApiServiceConfig::getJsonHeaderLine() {
    std::lock_guard<std::mutex> lk(lock_);
    return jsonLine_;
}

ZelWebApi::HTTP_Header ApiServiceConfig::getJsonHeaders() {
    std::lock_guard<std::mutex> lk(lock_);
    return jsonHeaders_;
}

std::string ApiServiceConfig::getToken() {
    std::lock_guard<std::mutex> lk(lock_);
    return token_;
}

std::string ApiServiceConfig::getTolvexToken() {
    std::lock_guard<std::mutex> lk(lock_);
    return tolvexToken_;
}

int ApiServiceConfig::getKeepAliveSeconds() {
    std::lock_guard<std::mutex> lk(lock_);
    return keepAliveSeconds_;
}

// This reads no member, so it takes no lock; the value is always 10.
int ApiServiceConfig::getWorkerCount() {
    return 10;
}

void ApiServiceConfig::setToken(std::string token) {
    std::lock_guard<std::mutex> lk(lock_);
    token_ = token;
    // The token and both header forms change within one lock hold. Example: token abc gives the
    // line "Authorization:Bearer abc" and the map entry Authorization -> "Bearer abc".
    setAuthorizationLocked(token);
}

void ApiServiceConfig::setAuthorization(std::string token) {
    std::lock_guard<std::mutex> lk(lock_);
    // Unlike setToken, this changes only the header line and the map; getToken keeps returning the
    // previous token.
    setAuthorizationLocked(token);
}

// The caller must already hold lock_. std::mutex is not recursive, so locking it again here would
// deadlock.
void ApiServiceConfig::setAuthorizationLocked(const std::string& token) {
    authLine_ = "Authorization:Bearer " + token;
    authHeaders_["Authorization"] = "Bearer " + token;
}

void ApiServiceConfig::setTolvexToken(std::string token) {
    std::lock_guard<std::mutex> lk(lock_);
    tolvexToken_ = std::move(token);
}

void ApiServiceConfig::setBaseUrl(std::string url) {
    std::lock_guard<std::mutex> lk(lock_);
    baseUrl_ = std::move(url);
}

void ApiServiceConfig::setProductionUrl(std::string url) {
    std::lock_guard<std::mutex> lk(lock_);
    productionUrl_ = std::move(url);
}

void ApiServiceConfig::setJsonHeaderLine(std::string line) {
    std::lock_guard<std::mutex> lk(lock_);
    jsonLine_ = std::move(line);
    // The map entry is set to the fixed JSON content type, whatever line is passed.
    jsonHeaders_["Content-Type"] = "application/json";
}
