#pragma once
// The web API's settings: the base URL (test or production host), the bearer
// token with the header line and map made from it, the JSON header line and
// map, the keep-alive interval and the number of request threads.
//
// One instance per process, made on first use and never destroyed. The
// getters hand out copies; every member is guarded by the instance's lock,
// so a reader sees the old or the new token, never a mixture.
//
// Hosts come from <application root>/settings.ini, [portavo] TestHost and
// ProdHost; the test host is used when <application root>/test.environment
// exists at the first use (only its presence counts).
#include <QObject>
#include <mutex>
#include <string>

#include "base/webreport/api_client.h"
#include "webapi/portavo_api.h"

class PORTAVO_API ApiServiceConfig : public QObject {
    Q_OBJECT
public:
    static ApiServiceConfig* getInstance();

    std::string getBaseUrl();
    std::string getProductionUrl();
    std::string getAuthHeaderLine();
    ZelWebApi::HTTP_Header getAuthHeaders();
    std::string getJsonHeaderLine();
    ZelWebApi::HTTP_Header getJsonHeaders();
    std::string getToken();
    std::string getTolvexToken();
    int getKeepAliveSeconds();
    int getWorkerCount();

    void setToken(std::string token);
    void setAuthorization(std::string token);
    void setTolvexToken(std::string token);
    void setBaseUrl(std::string url);
    void setProductionUrl(std::string url);
    void setJsonHeaderLine(std::string line);

    // Chooses the base URL from the marker file and the settings; the
    // constructor runs it once (tests run it again).
    void _loadConfig();

private:
    ApiServiceConfig();
    void setAuthorizationLocked(const std::string& token);

    std::string token_;
    std::string authLine_;
    ZelWebApi::HTTP_Header authHeaders_;
    ZelWebApi::HTTP_Header jsonHeaders_;
    std::string baseUrl_;
    std::string jsonLine_;
    int keepAliveSeconds_ = 30;
    std::string tolvexToken_;
    std::string productionUrl_;
    std::mutex lock_;
};
