/*
 * Runs every server the client talks to as in-process fakes on loopback, and scripts a lesson
 * through them. The constructor builds the servers, fills the web API's canned answers and
 * installs a router on the access point's uplink URI. The router sends stream-manager messages to
 * the stream fake, which switches its engine once, and hands whiteboard bytes to routeWhiteboard.
 * On server threads, routeWhiteboard records the clock-sync offset and creates the scripted
 * teacher once a session is created or restored; playTeacher, from the caller's loop, then pushes
 * one teacher step per interval down the access point. takeExchanges reads each fake's request log
 * incrementally and flags the web API logout that ends the lesson after class stop.
 */
#include "sim/lesson_service.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include <openssl/evp.h>
#include <nlohmann/json.hpp>

#include "platform/wexa/wexa.h"
#include "platform/win/strings.h"
#include "sim/courseware.h"
#include "sim/sim_log.h"
#include "testing/fake_account_service.h"
#include "testing/fake_service.h"
#include "testing/fake_stream_service.h"
#include "testing/fake_wb_server.h"
#include "testing/fake_wb_teacher.h"
#include "testing/fake_webapi.h"
#include "testing/loopback_tls.h"
#include "testing/oss_fixture.h"

namespace {

using nlohmann::json;
using orvtest::FakeAccessPoint;
using orvtest::FakeLoadBalancer;
using orvtest::FakeServiceServer;
using orvtest::FakeStreamService;

// Group the balancer names for the one access point it lists.
constexpr std::uint32_t kApGroup = 9;
// Bucket names are handed out twice, in the web API's configuration and in the client's settings,
// so both agree.
constexpr const char* kLogBucket = "orvanto-sim-logs";
constexpr const char* kPublicBucket = "orvanto-sim-public";
// The engines the stream manager names (1 and 0 are the media library's two):
// first, and after the switch.
constexpr int kFirstEngine = 1;
constexpr int kSecondEngine = 0;
// Values of the JSON "cmd" field the router watches in stream-manager payloads.
constexpr int kStreamLogin = 359;
constexpr int kStreamHeartbeat = 1127;

// Takes one byte per step from std::random_device, masked to 8 bits, and writes it as two
// lowercase hex digits, so the result has 2 * bytes characters; randomHex(6) gives 12, making
// ossKeyId_ 18 characters long with its prefix.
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

// Wall-clock milliseconds, not steady_clock, because the value stands for a server clock and
// lesson times that the client compares with real dates.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// GMT, "YYYY-MM-DDThh:mm:ssZ", seconds from now.
std::string gmtIn(int seconds) {
    // gmtime_r is the POSIX re-entrant form, so server threads calling this share no static tm;
    // the 32-byte buffer holds the 20-character result and its terminator, e.g. gmtIn(3600) is one
    // hour ahead for the credentials' Expiration.
    const std::time_t t = std::time(nullptr) + seconds;
    std::tm g{};
    gmtime_r(&t, &g);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &g);
    return buf;
}

// An answer with only the body set; the other fields keep LoopbackHttp::Answer's defaults.
orvtest::LoopbackHttp::Answer ok(std::string body) {
    orvtest::LoopbackHttp::Answer a;
    a.body = std::move(body);
    return a;
}

std::string port(std::uint16_t p) {
    return std::to_string(p);
}

// The whiteboard session and the requests worth a line of the sim's log
// (keep-alives and clock syncs are not).
constexpr const char* kWbSession = "orvanto-sim-1";
// After class stop: the client's closing road, its log report and its
// logout; the lesson ends with the logout, or at this limit.
constexpr auto kClosingLimit = std::chrono::seconds(30);
// Returns nullptr for any number not listed, which routeWhiteboard takes as "don't log this
// frame".
const char* whiteboardRequest(std::uint32_t number) {
    switch (number) {
        case 1856:
            return "login";
        case 1850:
            return "create session";
        case 1930:
            return "restore session";
        case 1991:
            return "user list";
        case 2029:
            return "class breaks";
        case 1865:
            return "go to page";
        case 1875:
            return "add page";
        case 1867:
            return "paint";
        case 1869:
            return "undo";
        case 1871:
            return "redo";
        case 1873:
            return "clear";
        case 1910:
            return "page info";
        case 2008:
            return "stop class";
        case 1858:
            return "logout";
        default:
            return nullptr;
    }
}

// Returns an empty string if the digest fails; otherwise MD5 gives 16 bytes, written as 32 hex
// digits.
std::string md5Hex(const std::string& text) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(text.data(), text.size(), d, &n, EVP_md5(), nullptr) != 1) return {};
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
        out += digits[d[i] >> 4];
        out += digits[d[i] & 15];
    }
    return out;
}

// A courseware page: its picture's URL, the page id of that picture and the
// frame JSON the classroom reads.
struct CoursewarePage {
    std::string id;
    std::string frameJson;
};

// Builds the page id as number_teacher_image_md5(url)_0_0_0, e.g. "1500000000000_9_image_" plus 32
// hex digits plus "_0_0_0" for teacher 9. The same arguments give the same id, which lets
// playTeacher rebuild both pages on every call and still name the pages it added at an earlier
// step.
CoursewarePage coursewarePage(const std::string& number, std::uint32_t teacher,
                              const std::string& url) {
    const json frame = {{"cmd", "frame"},
                        {"data",
                         {{"pageType", 1},
                          {"PakCrc", 0},
                          {"backgroundPakCrc", 0},
                          {"frameHeight", 15000},
                          {"frameWidth", 20000},
                          {"jpgUrl", url},
                          {"msec", 0},
                          {"pakUrl", ""},
                          {"backgroundPakUrl", ""}}}};
    return {number + "_" + std::to_string(teacher) + "_image_" + md5Hex(url) + "_0_0_0",
            frame.dump()};
}

}  // namespace

// The OSS key, secret and token are made in the initializer list so answerWebApi, called later in
// this body, can hand out the same values the OSS fixture checks signatures against.
LessonService::LessonService(Options options)
    : options_(std::move(options)),
      ossKeyId_("SIMKEY" + randomHex(6)),
      ossSecret_(randomHex(20)),
      ossToken_(randomHex(24)) {
    morvane::SimulatedAccount a;
    a.account = win::utf8ToUtf16(options_.account);
    // The stored password is the SHA digest of the plain text, so the fake account service
    // compares it with what the client sends rather than with the option itself.
    a.password = Wexa::encryption::SHA(options_.password);  // what the client's login carries
    a.uid = options_.uid;
    a.credit = randomHex(16);
    a.cookie = randomHex(16);
    a.passport = options_.account;
    a.token = randomHex(16);
    accounts_ = std::make_unique<orvtest::FakeAccountService>(a);

    balancer_ = std::make_unique<FakeLoadBalancer>();
    // The access point is made before the balancer's list is set because that list carries the
    // access point's port.
    ap_ = std::make_unique<FakeAccessPoint>();
    balancer_->setAps({{"127.0.0.1", kApGroup, {ap_->port()}}});

    // The stream service is built on the access point, so the router installed below runs after
    // its own script; login starts with the first engine.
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
        // Reads field 3 as the service type and field 7 as the payload of the uplink message.
        const auto svcType = static_cast<std::uint32_t>(m.u(3));
        const std::string payload = m.s(7);
        if (svcType == kStreamSvcType || svcType == kStreamTestSvcType) {
            // Parsing without exceptions yields a discarded value on bad JSON, which is_object
            // rejects, so a malformed or command-less payload gets cmd -1 and is only forwarded.
            const json j = json::parse(payload, nullptr, false);
            const int cmd = j.is_object() && j.contains("cmd") && j["cmd"].is_number_integer()
                                ? j["cmd"].get<int>()
                                : -1;
            if (cmd == kStreamLogin) simlog::line("stream manager", "login");
            // exchange(true) returns the old flag, so only the first heartbeat seen, even across
            // connection threads, changes the engine; later heartbeats find the flag already set.
            if (cmd == kStreamHeartbeat && !switched_.exchange(true)) {
                FakeStreamService::Login next = login;
                next.liveType = kSecondEngine;
                stream_->setLogin(next);
                simlog::line("stream manager", "engine switch " + std::to_string(kFirstEngine) +
                                                   " -> " + std::to_string(kSecondEngine));
            }
            return stream_->answer(up);
        }
        if (svcType == options_.whiteboardSvcType) return routeWhiteboard(payload);
        simlog::line("access point", "service message, type " + std::to_string(svcType) + ", " +
                                         std::to_string(payload.size()) + " bytes");
        // Messages of other service types get no downlink answer, only a log line.
        return std::vector<std::string>{};
    });

    webapi_ = std::make_unique<orvtest::FakeWebApi>();
    reports_ = std::make_unique<orvtest::LoopbackHttp>();
    // Each report path answers "{}" whatever the client posts.
    for (const auto& [method, path] :
         std::vector<std::pair<const char*, const char*>>{{"HEAD", "/lu"},
                                                          {"GET", "/lu"},
                                                          {"POST", "/lp"},
                                                          {"POST", "/api/log/put"},
                                                          {"POST", "/m"},
                                                          {"POST", "/report"}})
        reports_->set(method, path, ok("{}"));
    // The courseware's page pictures, which the classroom downloads.
    for (int page = 1; page <= 2; ++page) {
        orvtest::LoopbackHttp::Answer a;
        a.body = coursewarePicture(page);
        a.contentType = "image/png";
        reports_->set("GET",
                      "/courseware/" + options_.lessonId + "/" + std::to_string(page) + ".png", a);
    }
    oss_ = std::make_unique<orvtest::OssFixture>();
    oss_->addCredentials(ossKeyId_, ossSecret_, ossToken_);
    // The once_flag sits behind a shared_ptr because std::once_flag can't be copied, while the
    // observer lambda may be; every copy shares one flag, so only the first body observed sleeps,
    // on the thread that reports it.
    if (options_.uploadAnswerDelayMs > 0)
        oss_->setBodyObserver([delay = std::chrono::milliseconds(options_.uploadAnswerDelayMs),
                               once = std::make_shared<std::once_flag>()](std::uint64_t) {
            std::call_once(*once, [delay] { std::this_thread::sleep_for(delay); });
        });
    answerWebApi();

    wb_ = std::make_unique<orvtest::FakeWbServer>();
    orvtest::FakeWbServer::Lesson wbLesson;
    wbLesson.subchannelId = options_.channel;
    wbLesson.sessionId = kWbSession;
    // The server clock is this machine's at the start; the clock sync answers
    // with that value ever after (the break notice allows for it).
    wbClockMs_ = nowMs();
    wbLesson.serverTimeMs = static_cast<std::uint64_t>(wbClockMs_);
    wb_->scriptLesson(wbLesson);
}

// The classroom's whiteboard bytes, relayed by its host: answered by the
// server's script, the answers sent down the same service channel.
std::vector<std::string> LessonService::routeWhiteboard(const std::string& payload) {
    std::vector<orvtest::WbFrame> in;
    // One payload can hold several frames back to back; each decoded frame's length is cut off the
    // front. An unreadable rest stops the decoding, and the frames before it are still logged.
    for (std::string rest = payload; !rest.empty();) {
        orvtest::WbFrame f;
        if (!orvtest::decodeWbFrame(rest, f)) {
            simlog::line("whiteboard",
                         "packet not readable, " + std::to_string(rest.size()) + " bytes");
            break;
        }
        in.push_back(f);
        rest.erase(0, f.length);
    }
    // The whole payload goes to the server script, even when the local decode stopped early; only
    // the logging and teacher setup use the decoded frames.
    wb_->handle(payload);
    for (const orvtest::WbFrame& f : in) {
        // Skips a string and a u32, then reads the request's send time as seconds and
        // milliseconds. Example: sent at 1000 s 200 ms and answered at 1000300 ms gives half = 50;
        // with wbClockMs_ 990000 the offset is 990000 - 50 - 1000300 = -10350. A send time later
        // than now is clamped to a round trip of 0.
        if (f.number() == 1924) {
            // The classroom takes the answer's clock, less half the round
            // trip from the time its request carries, as the server's now.
            orvtest::WbReader r(f.body);
            r.str();
            r.u32();
            const std::int64_t sentSec = r.u32();
            const std::int64_t sentMs = r.u32();
            const std::int64_t answered = nowMs();
            const std::int64_t half =
                std::max<std::int64_t>(answered - (sentSec * 1000 + sentMs), 0) / 2;
            wbClockOffsetMs_ = wbClockMs_ - half - answered;
            wbSynced_ = true;
        }
        const char* name = whiteboardRequest(f.number());
        if (!name) continue;
        std::string line = name;
        // For a paint frame the log names the paint id and its page, read after a skipped string
        // and u32.
        if (f.number() == 1867) {
            orvtest::WbReader r(f.body);
            r.str();
            r.u32();
            const std::string frameId = r.str();
            const std::string paintId = r.str();
            line += " " + paintId + " on page " + frameId;
        }
        simlog::line("whiteboard", line);
        // The teacher's packets name the session the classroom holds: the
        // server's own, or the lesson's that the classroom restores.
        if (f.number() == 1850 || f.number() == 1930) {
            // A created session is the server's own name; a restored one takes the name in the
            // request, read after a u32 and a u64.
            std::string session = kWbSession;
            if (f.number() == 1930) {
                orvtest::WbReader r(f.body);
                r.u32();
                r.u64();
                session = r.str();
            }
            // Under m_ because playTeacher reads teacher_ from the caller's thread; the first
            // session seen makes the teacher, and later creates or restores keep it.
            std::lock_guard<std::mutex> g(m_);
            if (!teacher_)
                teacher_ = std::make_unique<orvtest::WbTeacher>(session, options_.channel,
                                                                options_.teacherUid);
        }
    }
    std::vector<std::string> down;
    // Every answer the script queued is wrapped as a down frame of the whiteboard type and
    // returned to the access point as the reply to this uplink message.
    for (const std::string& answer : wb_->takeOutbox())
        down.push_back(FakeAccessPoint::serviceDownFrame(options_.whiteboardSvcType, answer));
    return down;
}

void LessonService::playTeacher() {
    if (lessonEnded_) return;
    orvtest::WbTeacher* teacher = nullptr;
    {
        // Only the pointer is read under m_; once made, the teacher is never replaced, so using it
        // after the lock is released is this loop's alone.
        std::lock_guard<std::mutex> g(m_);
        teacher = teacher_.get();
    }
    if (!teacher) return;
    const auto now = std::chrono::steady_clock::now();
    // After class stop no more steps are sent; the lesson ends when takeExchanges has seen the
    // logout, or once kClosingLimit has passed since the stop.
    if (classStopped_) {
        if (loggedOut_ || now - stoppedAt_ >= kClosingLimit) {
            lessonEnded_ = true;
            simlog::line("teacher", "lesson over");
        }
        return;
    }
    // Step 0 runs as soon as the teacher exists; later steps wait for teacherNext_, which is set
    // before the step runs so a step's own time doesn't delay the next.
    if (teacherStep_ > 0 && now < teacherNext_) return;
    teacherNext_ = now + std::chrono::milliseconds(options_.teacherStepMs);
    orvtest::WbTeacher& t = *teacher;
    const std::string base =
        "http://127.0.0.1:" + port(reports_->port()) + "/courseware/" + options_.lessonId + "/";
    const CoursewarePage one = coursewarePage("1500000000000", options_.teacherUid, base + "1.png");
    const CoursewarePage two = coursewarePage("1600000000000", options_.teacherUid, base + "2.png");
    std::vector<std::string> frames;
    std::string what;
    // 41 points from x 2000 to 14000 in steps of 300; y zigzags between top and top + 1000. With
    // phase 0, i = 0..7 gives offsets 0, 250, 500, 750, 1000, 750, 500, 250.
    const auto wave = [](int top, int phase) {
        std::vector<orvtest::WbTeacher::Point> p;
        for (int i = 0; i <= 40; ++i)
            p.push_back({2000 + i * 300, top + ((i + phase) % 8 < 4 ? (i % 4) : 4 - i % 4) * 250});
        return p;
    };
    // Post-increment: inside a case teacherStep_ is already one past it, so step 2 draws at top
    // 3000 + 2000 * (3 - 3) = 3000 and step 3 at 5000.
    switch (teacherStep_++) {
        case 0:
            frames.push_back(t.beginClass("sim-begin"));
            what = "class start";
            break;
        case 1:
            // The second page first: adding a page goes to it.
            frames.push_back(t.addFrame(two.id, two.frameJson));
            frames.push_back(t.addFrame(one.id, one.frameJson));
            what = "courseware pages " + one.id + ", " + two.id;
            break;
        case 2:
        case 3: {
            lastPaint_ = t.nextPaintId();
            frames.push_back(
                t.stroke(one.id, lastPaint_, wave(3000 + 2000 * (teacherStep_ - 3), 0)));
            what = "stroke " + lastPaint_ + " on page " + one.id;
            break;
        }
        case 4: {
            lastPaint_ = t.nextPaintId();
            frames.push_back(t.text(one.id, lastPaint_, {2000, 8000}, 600, "1/2 + 1/4 = 3/4"));
            what = "text " + lastPaint_ + " on page " + one.id;
            break;
        }
        case 5: {
            lastPaint_ = t.nextPaintId();
            frames.push_back(t.rectangle(one.id, lastPaint_, {1500, 7500}, {9000, 10000}));
            what = "shape " + lastPaint_ + " on page " + one.id;
            break;
        }
        case 6:
            frames.push_back(t.goFrame(two.id));
            what = "page turn to " + two.id;
            break;
        case 7: {
            lastPaint_ = t.nextPaintId();
            frames.push_back(t.stroke(two.id, lastPaint_, wave(4000, 2)));
            what = "stroke " + lastPaint_ + " on page " + two.id;
            break;
        }
        case 8:
            // Undoes the paint of step 7, the only one on the second page.
            frames.push_back(t.undo(two.id, {lastPaint_}));
            what = "undo " + lastPaint_ + " on page " + two.id;
            break;
        case 9: {
            // In the server's clock as the classroom reckons it from the
            // sync answer, which lags this machine's by about the time from
            // the sim's start to that answer. A five-minute break begun some
            // seconds ago, so that the student sees its countdown run (a
            // break yet to begin shows "0分0秒").
            const std::int64_t serverNowMs = nowMs() + (wbSynced_ ? wbClockOffsetMs_.load() : 0);
            const auto sec = static_cast<std::uint64_t>(serverNowMs / 1000);
            constexpr std::uint64_t kBegunSeconds = 10;
            // The break spans from 10 s before the reckoned now to 290 s after it, 300 s in all.
            frames.push_back(t.breakNotice(sec - kBegunSeconds, sec - kBegunSeconds + 300));
            what = "break notice";
            break;
        }
        case 10:
            frames.push_back(t.stopClass("sim-stop", "class over"));
            what = "class stop";
            // From here every call takes the stopped branch, so the default case below is reached
            // only if steps are added past 10.
            classStopped_ = true;
            stoppedAt_ = now;
            // Logged out before: the class is over, not the client's road.
            loggedOut_ = false;
            break;
        default:
            return;
    }
    // Frames go down in the order built, so at step 1 the second page is added before the first.
    for (const std::string& f : frames)
        ap_->push(FakeAccessPoint::serviceDownFrame(options_.whiteboardSvcType, f));
    simlog::line("teacher", what);
}

LessonService::~LessonService() {
    // The access point's script reads the stream service and the whiteboard
    // server: it goes first; the stream service then takes its own answers
    // off the access point, and the access point goes with the connection
    // threads that ran them, before what they read.
    if (ap_) ap_->on(FakeAccessPoint::kUpMsgUri, {});
    // The router is cleared before this, so no message reaches the stream service while it is
    // being destroyed.
    stream_.reset();
    ap_.reset();
    wb_.reset();
    // The remaining servers read nothing of each other through this class, so their order matters
    // less.
    oss_.reset();
    reports_.reset();
    webapi_.reset();
    balancer_.reset();
    accounts_.reset();
}

void LessonService::answerWebApi() {
    orvtest::LoopbackHttp& http = webapi_->http();
    const auto set = [&](const char* method, const char* path, const json& body) {
        http.set(method, path, ok(body.dump()));
    };
    // Lesson times in seconds: the classroom formats them as such and sends
    // its whiteboard server milliseconds of them.
    const std::int64_t begin = nowMs() / 1000;
    const json lesson = {{"id", options_.lessonId},
                         {"state", 1},
                         {"type", 1},
                         {"student", options_.uid},
                         {"teacher", options_.teacherUid},
                         {"subject", 2},
                         {"title", "Fractions"},
                         {"beginTime", begin},
                         {"endTime", begin + 30 * 60},
                         {"ppt", "K1"},
                         {"lessonFrom", 1}};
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
        {{"fileList", json::array({std::to_string(options_.uid) + "-" + randomHex(4) + ".zip"})}});
}

bool LessonService::listening() const {
    // True only when each of the six listed servers reports a nonzero port; the stream service and
    // the whiteboard server are not checked here.
    return accounts_->port() && balancer_->port() && ap_->port() && webapi_->port() &&
           reports_->port() && oss_->port();
}

std::vector<SettingValue> LessonService::clientSettings() const {
    // The one loopback certificate is given as the CA in every section that makes TLS connections
    // to these fakes.
    const std::string cert = orvtest::loopbackCert().certFile;
    // Host and port of the plain-HTTP report server, used for the metrics, cloud log and quality
    // report settings.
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
        {"hostrel", "ScriptedStudent", options_.scriptedStudent ? "1" : "0"},
    };
    return v;
}

std::vector<std::string> LessonService::takeExchanges() {
    std::vector<std::string> out;
    // One lock over all six reads, so two callers can't both report the same entries; each fake's
    // list is copied and read from the count the last call stopped at.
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
    for (std::size_t i = seen_.web; i < web.size(); ++i) {
        out.push_back("web API: " + web[i].method + " " + web[i].path());
        // The logout that playTeacher waits for after class stop; a logout seen before the stop is
        // cleared when the class stops.
        if (web[i].method == "DELETE" && web[i].path() == "/api/v2/session") loggedOut_ = true;
    }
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
