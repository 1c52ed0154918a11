#pragma once
// The loopback lesson service: every server the client talks to, built from
// testing/'s fakes, on 127.0.0.1 with ports chosen at start.
//
//   accounts   the login core's account service, for the sim's one account
//   balancer   the access-point load balancer (TLS), naming the access point
//   ap         the access point (TLS) with its logins and heartbeats; the
//              uplink service messages go through a router by service type
//   stream     the stream-manager service behind the access point: login,
//              heartbeats, and one engine switch at the first heartbeat
//   webapi     the web API (TLS): the account's session and user, its lesson,
//              the teacher, the channel, the configuration, the upload names
//              and credentials, the reports (canned answers otherwise)
//   reports    plain HTTP: ELK (/lu, /lp), the cloud log (/api/log/put),
//              the link metrics (/m) and the media quality report (/report)
//   oss        the object storage (TLS), taking puts signed with the
//              credentials the web API hands out
//
//   whiteboard the whiteboard server (FakeWbServer's lesson script) behind
//              the router: the uplink messages of the whiteboard service
//              type are its client bytes, its answers go down as service
//              messages of that type; the scripted teacher's packets too
//
// The teacher (playTeacher, from the caller's loop) starts once the
// classroom has its whiteboard session: class start, two courseware pages,
// strokes, a text and a rectangle on the first, a page turn, a stroke undone
// on the second, a break notice, class stop; one step every teacherStepMs.
// lessonEnded() is true once the client logged out of the web API after
// class stop (its log report is posted before), or 30 s after class stop.
//
// clientSettings() are the values of the client's settings.ini that send it
// here and trust the loopback certificate; takeExchanges() the exchanges
// since the last call, one log line each. Servers answer on their own
// threads; the members are safe from any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sim/client_settings.h"

namespace orvtest {
class FakeAccountService;
class FakeLoadBalancer;
class FakeAccessPoint;
class FakeStreamService;
class FakeWebApi;
class FakeWbServer;
class LoopbackHttp;
class OssFixture;
class WbTeacher;
}  // namespace orvtest

class LessonService {
public:
    struct Options {
        std::string account = "student";
        std::string password;  // the plain text; the client sends its digest
        std::uint32_t uid = 4242;
        std::uint32_t teacherUid = 9;
        std::string lessonId = "L1";
        std::uint32_t channel = 3;
        std::uint16_t whiteboardSvcType = 88;
        int streamHeartbeatSeconds = 10;
        std::string screenshotFolder;  // handed to the client's settings
        int teacherStepMs = 1500;
        // The object storage reads the first upload's body this much later
        // (a slow upload).
        int uploadAnswerDelayMs = 0;
        // The client's host plays the student ([hostrel] ScriptedStudent).
        bool scriptedStudent = false;
    };
    // The stream manager's service types (normal and test environment).
    static constexpr std::uint32_t kStreamSvcType = 10607;
    static constexpr std::uint32_t kStreamTestSvcType = 60388;

    explicit LessonService(Options options);
    ~LessonService();
    LessonService(const LessonService&) = delete;
    LessonService& operator=(const LessonService&) = delete;

    // Whether every server got its port.
    bool listening() const;
    std::vector<SettingValue> clientSettings() const;
    std::vector<std::string> takeExchanges();

    // The engine switch happened (the stream manager named a second engine).
    bool switched() const { return switched_; }

    // The teacher's next step when it is due; call it often (every 100 ms,
    // or every step when steps are shorter).
    void playTeacher();
    bool lessonEnded() const { return lessonEnded_; }

private:
    void answerWebApi();
    std::vector<std::string> routeWhiteboard(const std::string& payload);

    const Options options_;
    const std::string ossKeyId_;
    const std::string ossSecret_;
    const std::string ossToken_;
    std::unique_ptr<orvtest::FakeAccountService> accounts_;
    std::unique_ptr<orvtest::FakeLoadBalancer> balancer_;
    std::unique_ptr<orvtest::FakeAccessPoint> ap_;
    std::unique_ptr<orvtest::FakeStreamService> stream_;
    std::unique_ptr<orvtest::FakeWebApi> webapi_;
    std::unique_ptr<orvtest::LoopbackHttp> reports_;
    std::unique_ptr<orvtest::OssFixture> oss_;
    std::unique_ptr<orvtest::FakeWbServer> wb_;
    // The whiteboard server's clock (this machine's at the start, as every
    // sync answer gives it), and how far the classroom's reckoning of it
    // from the last answer lies from this machine's clock.
    std::int64_t wbClockMs_ = 0;
    std::atomic<std::int64_t> wbClockOffsetMs_{0};
    std::atomic<bool> wbSynced_{false};
    std::atomic<bool> switched_{false};

    // The teacher, made (under m_) by the router when the classroom has its
    // whiteboard session, then played from the caller's loop only.
    std::unique_ptr<orvtest::WbTeacher> teacher_;
    std::atomic<bool> lessonEnded_{false};
    std::size_t teacherStep_ = 0;
    std::string lastPaint_;
    std::chrono::steady_clock::time_point teacherNext_{};
    std::chrono::steady_clock::time_point stoppedAt_{};
    bool classStopped_ = false;
    std::atomic<bool> loggedOut_{false};

    std::mutex m_;
    struct Seen {
        std::size_t accounts = 0, queries = 0, logins = 0, web = 0, reports = 0, oss = 0;
    } seen_;
};
