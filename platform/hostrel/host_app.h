#pragma once
// HostApp: the host frame's road, from the launcher's entry to the end of
// the lesson, on the Qt UI thread (see README.md for the whole road):
//
//   1. the main-frame service is registered, the quit request watched
//   2. "components": pravis, stavlo and brenlo are created through the host's
//      component manager from their modules in the application root, stavlo
//      and brenlo started
//   3. "login": pravis logs the student in with the settings' account
//   4. "transport-ready" (status 0) and "web-login" (the web API session),
//      in either order
//   5. "classroom-loaded", or "lesson-skipped" when the application root
//      has no usable classroom plug-in: the road ends there
//   6. "lesson": the lesson, its teacher, channel, courseware and the
//      business configuration are fetched; "classroom-ready" on "app.readied";
//      the lesson's commands, then "app.canWorking"
//   7. the classroom's "wh2api" requests are answered, its kind-2 packets
//      relayed over pravis' service channel of the whiteboard service type
//   8. "closed" on the classroom's "app.closed": the class's log report is
//      let finish (see awaitReport); or "quit" on the installer's quit
//      request: "app.stopclass" when the class runs; then UnInit, the web API
//      and the account are logged out
//
// The classroom's window is its own top-level window, made by the host's
// create packet after "app.readied". The teacher's moments on it (see
// lesson_watch.h) are log lines "lesson NAME on screen" once the window has
// painted them, each with its picture; with [hostrel] ScriptedStudent the
// host's hand draws on the page and answers the stop notice.
//
// run() returns the exit code (kExit*): 0 for a road that ended as planned,
// also after a quit request.
#include <QObject>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/commgr/unk.h"
#include "platform/hostrel/host_settings.h"
#include "platform/hostrel/host_steps.h"
#include "platform/hostrel/lesson_watch.h"
#include "webapi/configinfo/configinfo.h"
#include "webapi/userinfo.h"

struct IPravis;
struct IStavlo;
struct IBrenlo;
class ClassroomChannel;
class MessageLoopPump;
class QuitWatcher;
class WebApiBridge;

class HostApp : public QObject {
    Q_OBJECT
public:
    static constexpr int kExitOk = 0;
    static constexpr int kExitNoComponent = 3;  // a plug-in module or component is missing
    static constexpr int kExitInitFailed = 4;   // the login library did not start
    static constexpr int kExitLoginFailed = 5;  // no account, refused or timed out
    static constexpr int kExitWebLoginFailed = 6;
    static constexpr int kExitNoLesson = 7;  // the web API named no lesson

    // The application root: the folder of the plug-ins and of settings.ini.
    explicit HostApp(std::string appRoot);
    ~HostApp() override;
    HostApp(const HostApp&) = delete;
    HostApp& operator=(const HostApp&) = delete;

    // Runs the road in the application's event loop; the exit code.
    int run();

    const HostSteps& steps() const { return *steps_; }

public slots:
    void onLogined(quint32 uid, const std::string& credit, const std::string& token,
                   bool isRelogin);
    void onLoginEvent(quint32 uid, qint32 code);
    void onServiceStatus(quint32 unused, qint32 status);
    void onServiceData(quint32 svcType, const std::string& data);

private:
    void start();
    bool createComponents();
    void onWebLogin(bool ok, const std::string& msg, const CUserInfo* user);
    void maybeStartLesson();
    void fetchLesson();
    void onLessonReady();
    void onClassroomMessage(const std::string& text);
    void onClassroomPacket(const std::string& packet);
    void sendLessonCommands();
    void onLessonMoment(int moment);
    void studentWrites(int tries);
    void studentStrokeDone();
    void answerStopNotice(int tries);
    void awaitReport();
    void finish(int code, const std::string& why);

    const std::string appRoot_;
    const HostSettings settings_;
    std::unique_ptr<HostSteps> steps_;
    std::unique_ptr<MessageLoopPump> pump_;
    std::unique_ptr<QuitWatcher> quit_;
    std::unique_ptr<ClassroomChannel> classroom_;
    std::unique_ptr<WebApiBridge> bridge_;
    QTimer loginTimer_;
    comptr<IPravis> pravis_;
    comptr<IStavlo> stavlo_;
    comptr<IBrenlo> brenlo_;

    struct Lesson;
    std::unique_ptr<Lesson> lesson_;
    std::uint32_t uid_ = 0;
    bool pravisStarted_ = false;
    bool loggedIn_ = false;
    bool transportReady_ = false;
    bool webLoggedIn_ = false;
    bool lessonStarted_ = false;
    bool classStarted_ = false;
    bool finishing_ = false;
    bool awaitingReport_ = false;
    bool studentDrew_ = false;
    // The server's packets held while the scripted student writes.
    std::vector<std::string> held_;
    StudentHand hand_;
    bool firstPaintShown_ = false;
    // Log reports the web API has posted, counted on its worker threads
    // (shared with them: the count outlives this object there).
    std::shared_ptr<std::atomic<unsigned>> reportPosts_ =
        std::make_shared<std::atomic<unsigned>>(0);
    int exitCode_ = kExitOk;
};
