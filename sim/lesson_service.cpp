#include "sim/lesson_service.h"

#include <chrono>
#include <ctime>
#include <random>

#include <nlohmann/json.hpp>

#include "platform/wexa/wexa.h"
#include "platform/win/strings.h"
#include "sim/sim_log.h"
#include "testing/fake_account_service.h"
#include "testing/fake_service.h"
#include "testing/fake_stream_service.h"
#include "testing/fake_webapi.h"
#include "testing/loopback_tls.h"
#include "testing/oss_fixture.h"

namespace {

using nlohmann::json;
using orvtest::FakeAccessPoint;
using orvtest::FakeLoadBalancer;
using orvtest::FakeServiceServer;
using orvtest::FakeStreamService;

constexpr std::uint32_t kApGroup = 9;
constexpr const char* kLogBucket = "orvanto-sim-logs";
constexpr const char* kPublicBucket = "orvanto-sim-public";
// The engines the stream manager names: first, and after the switch.
constexpr int kFirstEngine = 1;
constexpr int kSecondEngine = 2;
constexpr int kStreamLogin = 359;
constexpr int kStreamHeartbeat = 1127;

std::string randomHex(std::size_t bytes) {
    std::random_device rd;
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) {
        const unsigned v = rd() & 0xFF;
        out += digits[v >> 4];
        out += digits[v & 15];
    }
    return out;
}

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// GMT, "YYYY-MM-DDThh:mm:ssZ", seconds from now.
std::string gmtIn(int seconds) {
    const std::time_t t = std::time(nullptr) + seconds;
    std::tm g{};
    gmtime_r(&t, &g);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &g);
    return buf;
}

orvtest::LoopbackHttp::Answer ok(std::string body) {
    orvtest::LoopbackHttp::Answer a;
    a.body = std::move(body);
    return a;
}

std::string port(std::uint16_t p) {
    return std::to_string(p);
}

}  // namespace

LessonService::LessonService(Options options)
    : options_(std::move(options)),
      ossKeyId_("SIMKEY" + randomHex(6)),
      ossSecret_(randomHex(20)),
      ossToken_(randomHex(24)) {
    morvane::SimulatedAccount a;
    a.account = win::utf8ToUtf16(options_.account);
    a.password = Wexa::encryption::SHA(options_.password);  // what the client's login carries
    a.uid = options_.uid;
    a.credit = randomHex(16);
    a.cookie = randomHex(16);
    a.passport = options_.account;
    a.token = randomHex(16);
    accounts_ = std::make_unique<orvtest::FakeAccountService>(a);

    balancer_ = std::make_unique<FakeLoadBalancer>();
    ap_ = std::make_unique<FakeAccessPoint>();
    balancer_->setAps({{"127.0.0.1", kApGroup, {ap_->port()}}});

    stream_ = std::make_unique<FakeStreamService>(*ap_);
    FakeStreamService::Login login;
    login.liveType = kFirstEngine;
    login.heartBeat = options_.streamHeartbeatSeconds;
    login.channelId = options_.channel;
    stream_->setLogin(login);
    // The router takes the uplink messages after the stream service's own
    // script: each goes to the service of its type.
    ap_->on(FakeAccessPoint::kUpMsgUri, [this, login](const FakeServiceServer::Request& up) {
        const orvtest::wire::PbMessage m(up.body);
        const auto svcType = static_cast<std::uint32_t>(m.u(3));
        const std::string payload = m.s(7);
        if (svcType == kStreamSvcType || svcType == kStreamTestSvcType) {
            const json j = json::parse(payload, nullptr, false);
            const int cmd = j.is_object() && j.contains("cmd") && j["cmd"].is_number_integer()
                                ? j["cmd"].get<int>()
                                : -1;
            if (cmd == kStreamLogin) simlog::line("stream manager", "login");
            if (cmd == kStreamHeartbeat && !switched_.exchange(true)) {
                FakeStreamService::Login next = login;
                next.liveType = kSecondEngine;
                stream_->setLogin(next);
                simlog::line("stream manager", "engine switch " + std::to_string(kFirstEngine) +
                                                   " -> " + std::to_string(kSecondEngine));
            }
            return stream_->answer(up);
        }
        // routeUp: the whiteboard server's uplink joins here.
        simlog::line("access point", "service message, type " + std::to_string(svcType) + ", " +
                                         std::to_string(payload.size()) + " bytes");
        return std::vector<std::string>{};
    });

    webapi_ = std::make_unique<orvtest::FakeWebApi>();
    reports_ = std::make_unique<orvtest::LoopbackHttp>();
    for (const auto& [method, path] :
         std::vector<std::pair<const char*, const char*>>{{"HEAD", "/lu"},
                                                          {"GET", "/lu"},
                                                          {"POST", "/lp"},
                                                          {"POST", "/api/log/put"},
                                                          {"POST", "/m"},
                                                          {"POST", "/report"}})
        reports_->set(method, path, ok("{}"));
    oss_ = std::make_unique<orvtest::OssFixture>();
    oss_->addCredentials(ossKeyId_, ossSecret_, ossToken_);
    answerWebApi();
}

LessonService::~LessonService() {
    // The access point's script reads the stream service: it goes first.
    if (ap_) ap_->on(FakeAccessPoint::kUpMsgUri, {});
    oss_.reset();
    reports_.reset();
    webapi_.reset();
    stream_.reset();
    ap_.reset();
    balancer_.reset();
    accounts_.reset();
}

void LessonService::answerWebApi() {
    orvtest::LoopbackHttp& http = webapi_->http();
    const auto set = [&](const char* method, const char* path, const json& body) {
        http.set(method, path, ok(body.dump()));
    };
    const std::int64_t begin = nowMs();
    const json lesson = {{"id", options_.lessonId},
                         {"state", 1},
                         {"type", 1},
                         {"student", options_.uid},
                         {"teacher", options_.teacherUid},
                         {"subject", 2},
                         {"title", "Fractions"},
                         {"beginTime", begin},
                         {"endTime", begin + 30 * 60 * 1000},
                         {"ppt", "K1"}};
    set("POST", "/api/v2/session",
        {{"sid", randomHex(8)},
         {"user",
          {{"role", 2}, {"uid", options_.uid}, {"name", options_.account}, {"nick", "student"}}}});
    set("GET", "/api/v2/lesson", {{"lessons", json::array({lesson})}});
    set("GET", "/api/v2/lesson/*", lesson);
    set("GET", "/api/v2/user/*",
        {{"role", 3},
         {"uid", options_.teacherUid},
         {"name", "Teacher Wang"},
         {"nick", "wang"},
         {"subject", 2}});
    set("GET", "/api/v2/channel",
        {{"type", 1},
         {"channel", options_.channel},
         {"originalTargetUid", options_.uid},
         {"targetUid", options_.teacherUid},
         {"svrvivalTime", 600},
         {"value", options_.lessonId}});
    set("GET", "/api/v2/deploy/bizconfigs.json",
        {{"EarlyLessonMinutes", 15},
         {"HeartbeatIntervalMillis", 5000},
         {"ReportAfterLessonEnabled", true},
         {"LogBucket", kLogBucket},
         {"PublicBucket", kPublicBucket},
         {"EndPoint", orvtest::OssFixture::kEndpoint}});
    set("GET", "/api/v2/misc/aliyun-oss-authorization-data",
        {{"StatusCode", 200},
         {"AccessKeyId", ossKeyId_},
         {"AccessKeySecret", ossSecret_},
         {"SecurityToken", ossToken_},
         {"Expiration", gmtIn(3600)}});
    set("GET", "/api/v2/misc/upload-fileList",
        {{"fileList", json::array({"client-log/" + std::to_string(options_.uid) + "-" +
                                   randomHex(4) + ".zip"})}});
}

bool LessonService::listening() const {
    return accounts_->port() && balancer_->port() && ap_->port() && webapi_->port() &&
           reports_->port() && oss_->port();
}

std::vector<SettingValue> LessonService::clientSettings() const {
    const std::string cert = orvtest::loopbackCert().certFile;
    const std::string reports = "127.0.0.1:" + port(reports_->port());
    std::vector<SettingValue> v = {
        {"nerrit", "CAFile", cert},
        {"linkora", "ApLbsDomain", ""},
        {"linkora", "HardApDomain", ""},
        {"linkora", "ApLbsBackupIps", "127.0.0.1"},
        {"linkora", "ApLbsBackupIpsIsp2", "127.0.0.1"},
        {"linkora", "ApLbsPorts", port(balancer_->port())},
        {"linkora", "HardApIps", "127.0.0.1"},
        {"linkora", "HardApPorts", port(ap_->port())},
        {"linkora", "MetricsHost", reports},
        {"linkora", "CloudLogHost", reports},
        {"morvane", "AccountService", accounts_->hostPort()},
        {"kornel", "WebCAFile", cert},
        {"kornel", "ElkHost", "127.0.0.1"},
        {"kornel", "ElkTestHost", "127.0.0.1"},
        {"kornel", "ElkPort", port(reports_->port())},
        {"kornel", "CloudLogHost", "127.0.0.1"},
        {"kornel", "CloudLogPort", port(reports_->port())},
        {"portavo", "TestHost", webapi_->host()},
        {"portavo", "ProdHost", webapi_->host()},
        {"mediora", "QualityReportHost", "http://" + reports},
        {"mediora", "QualityReportTestHost", "http://" + reports},
        {"brenlo", "Endpoint", orvtest::OssFixture::kEndpoint},
        {"brenlo", "LogBucket", kLogBucket},
        {"brenlo", "PublicBucket", kPublicBucket},
        {"oss", "ca_file", cert},
        {"oss", "connect_to", "::127.0.0.1:" + port(oss_->port())},
        {"hostrel", "Account", options_.account},
        {"hostrel", "Password", options_.password},
        {"hostrel", "WhiteboardSvcType", std::to_string(options_.whiteboardSvcType)},
        {"hostrel", "ScreenshotFolder", options_.screenshotFolder},
    };
    return v;
}

std::vector<std::string> LessonService::takeExchanges() {
    std::vector<std::string> out;
    std::lock_guard<std::mutex> g(m_);
    const auto requests = accounts_->requests();
    for (std::size_t i = seen_.accounts; i < requests.size(); ++i) {
        const auto& r = requests[i];
        out.push_back("account service: request " + (r.command.empty() ? "?" : r.command) +
                      (r.command == "1" || r.command == "2" || r.command == "5"
                           ? (r.accepted ? ", login accepted" : ", login refused")
                           : ""));
    }
    seen_.accounts = requests.size();
    const auto queries = balancer_->queries();
    for (std::size_t i = seen_.queries; i < queries.size(); ++i)
        out.push_back("balancer: access point query, uid " + std::to_string(queries[i].uid));
    seen_.queries = queries.size();
    const auto logins = ap_->loginRequests();
    for (std::size_t i = seen_.logins; i < logins.size(); ++i)
        out.push_back("access point: login, uid " + std::to_string(logins[i].uid));
    seen_.logins = logins.size();
    const auto web = webapi_->http().requests();
    for (std::size_t i = seen_.web; i < web.size(); ++i)
        out.push_back("web API: " + web[i].method + " " + web[i].path());
    seen_.web = web.size();
    const auto reports = reports_->requests();
    for (std::size_t i = seen_.reports; i < reports.size(); ++i)
        out.push_back("reports: " + reports[i].method + " " + reports[i].path());
    seen_.reports = reports.size();
    const auto puts = oss_->requests();
    for (std::size_t i = seen_.oss; i < puts.size(); ++i)
        out.push_back("object storage: " + puts[i].method + " " + puts[i].bucket + "/" +
                      puts[i].key + ", " + std::to_string(puts[i].bodySize) + " bytes, status " +
                      std::to_string(puts[i].status) +
                      (puts[i].signatureOk ? "" : ", signature not valid"));
    seen_.oss = puts.size();
    return out;
}
