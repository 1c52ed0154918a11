#include "platform/hostrel/host_app.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QRect>
#include <QWidget>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/log/zellog.h"
#include "platform/hostrel/classroom_channel.h"
#include "platform/hostrel/host_commands.h"
#include "platform/hostrel/lesson_watch.h"
#include "platform/hostrel/mainframe_service.h"
#include "platform/hostrel/message_loop_pump.h"
#include "platform/hostrel/quit_watcher.h"
#include "platform/hostrel/webapi_bridge.h"
#include "platform/kavrin/kavrin.h"
#include "platform/win/strings.h"
#include "plugins/protoservice/ipravis.h"
#include "plugins/upload/ibrenlo.h"
#include "wbcommon/istavlo.h"
#include "webapi/apiservice/apiservice.h"
#include "webapi/apiservice/apiserviceManager.h"
#include "webapi/httptaskpool.h"

namespace {

constexpr const char* kClassroomModule = "libdovadavov.so";
// The longest wait at the end for the web API's requests under way.
constexpr qint64 kDrainMs = 5000;
// The classroom's window: within a 1280 x 800 screen.
constexpr int kWindowX = 40;
constexpr int kWindowY = 20;
constexpr unsigned kWindowWidth = 1200;
constexpr unsigned kWindowHeight = 750;
// After "app.closed": the log report is taken as done once the web API has
// posted it, its last step; the wait ends at the limit anyway.
constexpr char kReportPostPath[] = "/api/v2/misc/report";
constexpr qint64 kReportLimitMs = 20000;
// The scripted student reads the stop notice before answering it.
constexpr int kAnswerDelayMs = 400;
constexpr int kAnswerTries = 50;
// How long the scripted student waits for a sliding page: 20 ms steps, 3 s.
constexpr int kSettleStepMs = 20;
constexpr int kSettleTries = 150;
// A hand's pace between two points of the stroke.
constexpr int kPenStepMs = 15;

std::string narrow(const std::u16string& s) {
    return win::utf16ToUtf8(s);
}

// A user's name as the classroom shows it.
std::string displayName(const CUserInfo& u) {
    if (!u.displayName.empty()) return narrow(u.displayName);
    return u.name.empty() ? u.nick : u.name;
}

}  // namespace

// What the web API told about the lesson, gathered before the classroom
// starts.
struct HostApp::Lesson {
    CUserInfo student;
    CUserInfo teacher;
    CLesson lesson;
    apiconst::ChannelDistributedInfo channel;
    apiconst::_ZQPpt ppt;
    CConfigInfo config;
};

HostApp::HostApp(std::string appRoot)
    : appRoot_(std::move(appRoot)),
      settings_(HostSettings::fromSettings()),
      steps_(std::make_unique<HostSteps>(settings_.screenshotFolder)),
      lesson_(std::make_unique<Lesson>()) {
    loginTimer_.setSingleShot(true);
    QObject::connect(&loginTimer_, &QTimer::timeout, this,
                     [this] { finish(kExitLoginFailed, "login timed out"); });
}

HostApp::~HostApp() = default;

int HostApp::run() {
    mainframe::registerService();
    quit_ = std::make_unique<QuitWatcher>(
        [this](const std::string& why) { finish(kExitOk, "quit requested by " + why); });
    QTimer::singleShot(0, this, [this] { start(); });
    QCoreApplication::exec();
    pravis_.reset();
    stavlo_.reset();
    brenlo_.reset();
    quit_.reset();
    mainframe::unregisterService();
    return exitCode_;
}

void HostApp::start() {
    if (!createComponents()) {
        finish(kExitNoComponent, "components missing");
        return;
    }
    steps_->pass("components");
    // The web API's exchanges, as they are, with the log report's post
    // counted: how the host sees the class's report end.
    Portavo::https::ApiService::getInstance()->setRequestFunction(
        [posts = reportPosts_](std::string scheme, std::string host, const std::string& method,
                               const std::string& path, const std::string& body,
                               const ZelWebApi::HTTP_Header& headers, bool verify) {
            ZelWebApi::RES res = ZelWebApi::SyncRequest(std::move(scheme), std::move(host), method,
                                                        path, body, headers, verify);
            if (method == "POST" && path == kReportPostPath) posts->fetch_add(1);
            return res;
        });
    stavlo_->init();
    stavlo_->OnStartUp();
    const OssConfig oss = brenlo_->GetConfig();
    brenlo_->Init(oss.endpoint, oss.logBucket, oss.publicBucket);

    // The login library takes the UI thread as its own: its loop runs here.
    pump_ = std::make_unique<MessageLoopPump>();
    const struct {
        const char* signal;
        const char* slot;
    } wires[] = {
        {"2sig_KXBLogined(quint32,std::string,std::string,bool)",
         "1onLogined(quint32,std::string,std::string,bool)"},
        {"2sig_KXBLoginEventCallback(quint32,qint32)", "1onLoginEvent(quint32,qint32)"},
        {"2sig_ServiceStatusCallback(quint32,qint32)", "1onServiceStatus(quint32,qint32)"},
        {"2sig_ServiceDataCallback(quint32,std::string)", "1onServiceData(quint32,std::string)"},
    };
    for (const auto& w : wires)
        if (!pravis_->connect(w.signal, this, w.slot, Qt::AutoConnection))
            ZELLOG("Hostrel", 1) << "pravis signal not connected: " << w.signal;
    // pravis hands its version number on as the library's language id and its
    // language text as the library's version text.
    const int rc = pravis_->Init(settings_.appId.c_str(), "", settings_.appKey.c_str(),
                                 settings_.lcid, settings_.versionNum, settings_.version.c_str());
    if (rc != 0) {
        finish(kExitInitFailed, "login library not started, code " + std::to_string(rc));
        return;
    }
    pravisStarted_ = true;
    if (settings_.account.empty()) {
        finish(kExitLoginFailed, "no account in the settings");
        return;
    }
    // The library's digest buffer is shared: copied at once.
    const std::string digest = pravis_->GetHashPassword(settings_.password.c_str());
    const int login =
        pravis_->LoginWithPwdEncrypt(win::utf8ToUtf16(settings_.account).c_str(), digest.c_str());
    if (login != 0) {
        finish(kExitLoginFailed, "login not started, code " + std::to_string(login));
        return;
    }
    loginTimer_.start(settings_.loginTimeoutMs);
}

bool HostApp::createComponents() {
    kavrin::HostComMgr* mgr = kavrin::comMgr();
    for (const char* module : {"libpravis.so", "libstavlo.so", "libbrenlo.so"})
        if (!mgr->loadPlugin(appRoot_ + module))
            ZELLOG("Hostrel", 1) << "plug-in not loaded: " << module;
    pravis_ = mgr->find<IPravis>("com.zq.pravis");
    stavlo_ = mgr->find<IStavlo>("com.zq.stavlo");
    brenlo_ = mgr->find<IBrenlo>("com.zq.brenlo");
    return pravis_ && stavlo_ && brenlo_;
}

void HostApp::onLogined(quint32 uid, const std::string&, const std::string& token, bool isRelogin) {
    if (finishing_) return;
    if (isRelogin) {
        ZELLOG("Hostrel", 1) << "logged in again, uid " << uid;
        return;
    }
    loggedIn_ = true;
    uid_ = uid;
    steps_->pass("login", "uid " + std::to_string(uid));
    ApiServiceManager* api = ApiServiceManager::getInstance();
    const int rc = api->login(uid, token, lesson_->student,
                              [this](bool ok, const std::string& msg, void* data) {
                                  onWebLogin(ok, msg, static_cast<const CUserInfo*>(data));
                              });
    if (rc == 2) onWebLogin(true, {}, &lesson_->student);
}

void HostApp::onWebLogin(bool ok, const std::string& msg, const CUserInfo* user) {
    if (finishing_ || webLoggedIn_) return;
    if (!ok) {
        finish(kExitWebLoginFailed, "web API login failed: " + msg);
        return;
    }
    if (user) lesson_->student = *user;
    webLoggedIn_ = true;
    steps_->pass("web-login");
    // The upload component's first credentials for the object storage; it
    // renews them itself from then on.
    brenlo_->getAliAuth(AliAuthCb());
    maybeStartLesson();
}

void HostApp::onLoginEvent(quint32 uid, qint32 code) {
    if (finishing_) return;
    if (!loggedIn_) {
        finish(kExitLoginFailed, "login refused, code " + std::to_string(code));
        return;
    }
    ZELLOG("Hostrel", 1) << "login event, uid " << uid << " code " << code;
}

void HostApp::onServiceStatus(quint32, qint32 status) {
    if (finishing_) return;
    if (status != 0) {
        transportReady_ = false;
        ZELLOG("Hostrel", 1) << "transport not ready, status " << status;
        return;
    }
    if (transportReady_) return;
    transportReady_ = true;
    steps_->pass("transport-ready");
    maybeStartLesson();
}

void HostApp::onServiceData(quint32 svcType, const std::string& data) {
    if (finishing_ || svcType != settings_.whiteboardSvcType) return;
    if (!classroom_ || !classroom_->started()) return;
    if (!held_.empty()) {
        held_.push_back(data);
        return;
    }
    const lesson::Moment moment = lesson::lessonMoment(data);
    if (moment == lesson::Moment::pageTurn && settings_.scriptedStudent && !studentDrew_) {
        // The student writes on the page before the teacher turns it; the
        // teacher's packets wait meanwhile.
        studentDrew_ = true;
        held_.push_back(data);
        studentWrites(kSettleTries);
        return;
    }
    classroom_->sendPacket(data);
    if (moment == lesson::Moment::none) return;
    // Once the classroom's queued work for the packet is done.
    QTimer::singleShot(0, this, [this, moment] { onLessonMoment(static_cast<int>(moment)); });
}

// Once the page has settled (no page sliding in): a picture, the stroke, a
// picture, then the held packets in their order.
void HostApp::studentWrites(int tries) {
    if (finishing_) return;
    if (lesson::animating() && tries > 1) {
        QTimer::singleShot(kSettleStepMs, this, [this, tries] { studentWrites(tries - 1); });
        return;
    }
    steps_->picture("before-student-stroke");
    QRect page;
    if (!hand_.beginStroke(&page)) {
        ZELLOG("Hostrel", 1) << "student stroke not drawn: no page";
        studentStrokeDone();
        return;
    }
    ZELLOG("Hostrel", 1) << "student stroke begun, page host at " << page.x() << "," << page.y()
                         << " " << page.width() << "x" << page.height();
    auto* pen = new QTimer(this);
    QObject::connect(pen, &QTimer::timeout, this, [this, pen] {
        if (!finishing_ && hand_.nextPoint()) return;
        pen->stop();
        pen->deleteLater();
        if (finishing_) return;
        ZELLOG("Hostrel", 1) << "student stroke drawn";
        // After the classroom's queued work for the release.
        QTimer::singleShot(0, this, [this] {
            steps_->picture("student-stroke");
            studentStrokeDone();
        });
    });
    pen->start(kPenStepMs);
}

void HostApp::studentStrokeDone() {
    std::vector<std::string> held;
    held.swap(held_);
    for (const std::string& packet : held) onServiceData(settings_.whiteboardSvcType, packet);
}

void HostApp::onLessonMoment(int value) {
    if (finishing_) return;
    const auto moment = static_cast<lesson::Moment>(value);
    QWidget* window = lesson::classroomWindow();
    if (!window) return;
    window->repaint();
    const std::string name = lesson::momentName(moment);
    if (moment == lesson::Moment::paint && !firstPaintShown_) {
        firstPaintShown_ = true;
        ZELLOG("Hostrel", 1) << "lesson first paint on screen";
    }
    ZELLOG("Hostrel", 1) << "lesson " << name << " on screen";
    steps_->picture(name);
    if (moment == lesson::Moment::classStop && settings_.scriptedStudent)
        QTimer::singleShot(kAnswerDelayMs, this, [this] { answerStopNotice(kAnswerTries); });
}

// The stop notice's second button ("确定下课"): the class ends without a
// complaint. Tried again while the notice is not up yet.
void HostApp::answerStopNotice(int tries) {
    if (finishing_ || awaitingReport_) return;
    if (StudentHand::clickPromptButton(QStringLiteral("whYeahPrompt2"), QStringLiteral("btn2"))) {
        ZELLOG("Hostrel", 1) << "student answered the stop notice";
        // The goodbye card, once it is up.
        QTimer::singleShot(kAnswerDelayMs, this, [this] {
            if (!finishing_ && !awaitingReport_) steps_->picture("goodbye");
        });
        return;
    }
    if (tries > 1)
        QTimer::singleShot(kAnswerDelayMs, this, [this, tries] { answerStopNotice(tries - 1); });
    else
        ZELLOG("Hostrel", 1) << "student found no stop notice";
}

void HostApp::maybeStartLesson() {
    if (lessonStarted_ || !transportReady_ || !webLoggedIn_) return;
    lessonStarted_ = true;
    loginTimer_.stop();
    classroom_ = std::make_unique<ClassroomChannel>();
    const std::string path = appRoot_ + kClassroomModule;
    switch (classroom_->load(path)) {
        case ClassroomChannel::Load::ok:
            break;
        case ClassroomChannel::Load::missing:
            steps_->pass("lesson-skipped", "no classroom plug-in");
            finish(kExitOk, "road done without a classroom");
            return;
        case ClassroomChannel::Load::notLoadable:
            steps_->pass("lesson-skipped", "classroom plug-in not usable");
            finish(kExitOk, "road done without a classroom");
            return;
    }
    steps_->pass("classroom-loaded");
    classroom_->setMessageHandler([this](const std::string& t) { onClassroomMessage(t); });
    classroom_->setPacketHandler([this](const std::string& p) { onClassroomPacket(p); });
    bridge_ = std::make_unique<WebApiBridge>(
        [this](const std::string& command) { classroom_->sendCommand(command); });
    fetchLesson();
}

// The lesson's records, one request after the other; only the lesson and its
// channel are needed, the rest may fail.
void HostApp::fetchLesson() {
    ApiServiceManager* api = ApiServiceManager::getInstance();
    apiconst::_ZQQueryLessonParam query;
    query.student = uid_;
    query.limit = 10;
    api->getAllLessons(query, [this, api](bool ok, const std::string& msg, void* data) {
        if (finishing_) return;
        const auto* list = static_cast<const QList<CLesson>*>(data);
        if (!ok || !list || list->isEmpty()) {
            finish(kExitNoLesson, "no lesson: " + msg);
            return;
        }
        lesson_->lesson = list->front();
        steps_->pass("lesson", lesson_->lesson.id);
        api->getUserByUid(lesson_->lesson.teacher, [this, api](bool ok, const std::string&,
                                                               void* data) {
            if (finishing_) return;
            if (ok && data) lesson_->teacher = *static_cast<const CUserInfo*>(data);
            api->getChannelByLessonid(
                lesson_->lesson.id, [this, api](bool ok, const std::string& msg, void* data) {
                    if (finishing_) return;
                    if (!ok || !data) {
                        finish(kExitNoLesson, "no channel for the lesson: " + msg);
                        return;
                    }
                    lesson_->channel = *static_cast<const apiconst::ChannelDistributedInfo*>(data);
                    auto config = [this, api] {
                        api->getConfig([this](bool ok, const std::string&, void* data) {
                            if (finishing_) return;
                            if (ok && data)
                                lesson_->config = *static_cast<const CConfigInfo*>(data);
                            onLessonReady();
                        });
                    };
                    if (lesson_->lesson.ppt.empty()) {
                        config();
                        return;
                    }
                    api->getPpt(lesson_->lesson.ppt, "", lesson_->lesson.id,
                                [this, config](bool ok, const std::string&, void* data) {
                                    if (finishing_) return;
                                    if (ok && data)
                                        lesson_->ppt = *static_cast<const apiconst::_ZQPpt*>(data);
                                    config();
                                });
                });
        });
    });
}

void HostApp::onLessonReady() {
    // Opened before the classroom may send its first whiteboard packet.
    const int rc = pravis_->OpenService(settings_.whiteboardSvcType);
    if (rc != 0) ZELLOG("Hostrel", 1) << "whiteboard service not opened, code " << rc;
    classroom_->init();
}

void HostApp::onClassroomMessage(const std::string& text) {
    if (finishing_) return;
    const nlohmann::json m = nlohmann::json::parse(text, nullptr, false);
    if (!m.is_object() || !m.contains("cmd") || !m["cmd"].is_string()) {
        ZELLOG("Hostrel", 1) << "classroom message not a command";
        return;
    }
    const std::string cmd = m["cmd"].get<std::string>();
    if (cmd == "app.readied") {
        if (classStarted_) return;  // the classroom made a new root: the class runs on
        steps_->pass("classroom-ready");
        classroom_->sendWindowPacket(
            hostcmd::createWindow(kWindowX, kWindowY, kWindowWidth, kWindowHeight));
        sendLessonCommands();
    } else if (cmd == "wh2api") {
        const auto d = m.find("data");
        if (d != m.end() && d->is_object() && d->contains("msg")) bridge_->wh2api((*d)["msg"]);
    } else if (cmd == "app.closed") {
        if (awaitingReport_) return;
        classStarted_ = false;  // the classroom ended the class itself
        steps_->pass("closed");
        awaitReport();
    } else if (cmd == "app.windowCreated") {
        const auto d = m.find("data");
        const int code = d != m.end() && d->is_object() && d->contains("code") &&
                                 (*d)["code"].is_number_integer()
                             ? (*d)["code"].get<int>()
                             : -1;
        ZELLOG("Hostrel", 1) << "classroom window created, code " << code;
    } else {
        ZELLOG("Hostrel", 1) << "classroom message " << cmd;
    }
}

void HostApp::onClassroomPacket(const std::string& packet) {
    if (finishing_) return;
    const auto channel = static_cast<std::uint32_t>(lesson_->channel.channel);
    const int rc = pravis_->Send(settings_.whiteboardSvcType, channel, channel, packet.data(),
                                 static_cast<int>(packet.size()));
    if (rc != 0) ZELLOG("Hostrel", 1) << "whiteboard packet not sent, code " << rc;
}

void HostApp::sendLessonCommands() {
    const Lesson& l = *lesson_;
    hostcmd::UserInfo u;
    u.uid = uid_;
    u.role = static_cast<std::uint32_t>(l.student.role);
    u.studentDisplayName = displayName(l.student);
    u.studentAvatar = l.student.avatar;
    u.teacherDisplayName = displayName(l.teacher);
    u.teacherAvatar = l.teacher.avatar;
    classroom_->sendCommand(hostcmd::userInfo(u));
    if (!l.ppt.pages.isEmpty()) {
        std::vector<std::string> pages;
        for (const auto& p : l.ppt.pages) pages.push_back(p.url);
        classroom_->sendCommand(hostcmd::pptInfo(l.ppt.pptKey, pages));
    }
    hostcmd::ClassInfo c;
    c.teacherUid = static_cast<std::uint32_t>(l.lesson.teacher);
    c.studentUid = uid_;
    c.lessonSubject = static_cast<std::uint32_t>(l.lesson.subject);
    c.topic = l.lesson.title;
    c.beginTime = l.lesson.beginTime;
    c.endTime = l.lesson.endTime;
    c.sessionId = l.ppt.sessionid;
    c.lessonId = l.lesson.id;
    c.lessonTitle = l.lesson.title;
    c.lessonFrom = l.lesson.lessonFrom;
    classroom_->sendCommand(hostcmd::currentClassInfo(c));
    const auto channel = static_cast<std::uint32_t>(l.channel.channel);
    classroom_->sendCommand(hostcmd::channelInfo(channel, channel));
    classroom_->sendCommand(hostcmd::componentInfo(settings_.versionNum));
    if (!l.config.isNull()) bridge_->sendConfigInfo(l.config);
    classroom_->sendCommand(hostcmd::canWorking());
    classStarted_ = true;
    steps_->pass("class-started");
}

// The classroom's closing road asked the reporting component for the class's
// log report: upload names from the web API, the archive, its upload, the
// post. The host ends once the post is done, however long the archive and
// its upload took, at the limit anyway (a report that failed posts nothing);
// a quit request ends the wait. The report's first answer comes to this
// thread after "app.closed", which was queued before it, so its post is not
// in the count taken now (were it, the wait would only last to the limit).
void HostApp::awaitReport() {
    awaitingReport_ = true;
    auto* poll = new QTimer(this);
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    QObject::connect(poll, &QTimer::timeout, this,
                     [this, poll, since, before = reportPosts_->load()] {
                         const bool done = reportPosts_->load() != before;
                         if (!done && since->elapsed() < kReportLimitMs && !finishing_) return;
                         poll->stop();
                         ZELLOG("Hostrel", 1) << "report wait over after " << since->elapsed()
                                              << " ms" << (done ? "" : ", at the limit");
                         finish(kExitOk, "the classroom closed");
                     });
    poll->start(20);
}

void HostApp::finish(int code, const std::string& why) {
    if (finishing_) return;
    finishing_ = true;
    exitCode_ = code;
    loginTimer_.stop();
    steps_->pass("end", why + ", exit " + std::to_string(code));
    if (classroom_ && classroom_->started()) {
        if (classStarted_) classroom_->sendCommand(hostcmd::stopClass());
        classroom_->uninit();
    }
    bridge_.reset();
    if (webLoggedIn_) ApiServiceManager::getInstance()->quit();
    if (pravis_ && pravisStarted_) {
        if (loggedIn_) pravis_->Logout();
        pravis_->ReleaseSdk();
    }
    if (brenlo_) brenlo_->DeInit();
    // Web API requests still under way (the logout among them) are let
    // finish, then the web API's workers are stopped: their threads must not
    // meet the process's exit.
    auto* drain = new QTimer(this);
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    QObject::connect(drain, &QTimer::timeout, this, [this, drain, since] {
        if (Portavo::https::ApiService::getInstance()->pendingTaskCount() != 0 &&
            since->elapsed() < kDrainMs)
            return;
        drain->stop();
        // A request still running past the limit is waited for here: a
        // worker inside the TLS library must not meet the exit's clean-up.
        if (HttpTaskPool* pool = Portavo::https::ApiService::getInstance()->taskPool())
            pool->release();
        QCoreApplication::exit(exitCode_);
    });
    drain->start(10);
}
