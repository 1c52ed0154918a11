// The whole client on one machine: orvanto-sim serving a copy of the build's
// client folder, and the launcher started from it as a student would start
// it (offscreen). The host's road as its log records it, what the servers
// saw, and no secret in any log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QColor>
#include <QImage>
#include <QString>
#include <cstdio>
#include <regex>

#include <nlohmann/json.hpp>

#include "base/log/zellog_record.h"
#include "platform/wexa/wexa.h"
#include "platform/win/endpoint.h"
#include "testing/test_util.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kVersion = "2.0.0.20";
constexpr const char* kPassword = "e2e-pass-7f3a";
constexpr const char* kMainFrame = "ORVANTO MAIN FRAME | A6EA34EF-5D98-4f8c-BCBB-9FDC606B6A99";
constexpr std::uint32_t kQuitRequest = 0x8000 + 601;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The client's libraries come in by dlopen, so their thread-local storage is
// dynamic; the leak checker's reading of it misjudges this glibc's blocks now
// and then and crashes at exit. Without that tracking the blocks are still
// found through the heap, and leaks still fail the run.
std::string asanOptions() {
    const char* own = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (own && *own ? std::string(own) + ":" : "") +
           "intercept_tls_get_addr=0";
}

// A program started with its output in a file (or, with a reader, a pipe
// read line by line on a thread of its own).
class Child {
public:
    Child(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
          const std::string& outFile, bool readLines = false) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string kv = *e;
            if (kv.rfind("APPLICATION_ROOT_PATH=", 0) == 0) continue;
            if (kv.rfind("ASAN_OPTIONS=", 0) == 0) continue;
            env.push_back(kv);
        }
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        env.push_back(asanOptions());
        std::vector<char*> argv, envp;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        int pipeFd[2] = {-1, -1};
        if (readLines && ::pipe2(pipeFd, O_CLOEXEC) == 0) {
            posix_spawn_file_actions_adddup2(&fa, pipeFd[1], 1);
        } else {
            posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
        }
        posix_spawn_file_actions_addopen(&fa, 2, (outFile + ".err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        if (pipeFd[1] >= 0) ::close(pipeFd[1]);
        if (pipeFd[0] >= 0) {
            reader_ = std::thread([this, fd = pipeFd[0], outFile] {
                std::ofstream copy(outFile);
                std::string pending;
                char buf[4096];
                for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
                    pending.append(buf, static_cast<std::size_t>(n));
                    copy.write(buf, n);
                    copy.flush();
                    for (std::size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
                        std::lock_guard<std::mutex> g(m_);
                        lines_.push_back(pending.substr(0, eol));
                        pending.erase(0, eol + 1);
                    }
                }
                ::close(fd);
            });
        }
    }
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            wait(std::chrono::seconds(10));
        }
        if (reader_.joinable()) reader_.join();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    void signal(int sig) {
        if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
    }
    // The exit code, 256 + the signal that ended it, or -1 when it was still
    // running at the limit (it is then killed).
    int wait(std::chrono::milliseconds limit) {
        if (reaped_) return code_;
        const bool ended = orvtest::waitFor(
            [&] {
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
                code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
                reaped_ = true;
                return true;
            },
            limit);
        if (!ended) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            reaped_ = true;
            code_ = -1;
        }
        return code_;
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> g(m_);
        return lines_;
    }
    bool hasLine(const std::string& text) {
        for (const auto& l : lines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int code_ = -1;
    std::thread reader_;
    std::mutex m_;
    std::vector<std::string> lines_;
};

enum class Classroom { none, fake, real };

class ClientE2E : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = std::string(std::getenv("TMPDIR")) + "/";
        client_ = scratch_ + "client/";
        // The build's client folder, through links: this test's own copy.
        fs::copy(ORV_CLIENT_DIR, client_,
                 fs::copy_options::recursive | fs::copy_options::create_hard_links);
        root_ = client_ + kVersion + "/";
        ASSERT_TRUE(fs::is_regular_file(root_ + "libhostrel.so"));
        settingsBefore_ = readFile(root_ + "settings.ini");
    }
    void TearDown() override {
        if (sim_) stopSim();
    }

    void useClassroom(Classroom c) {
        if (c == Classroom::real) return;
        fs::remove(root_ + "libdovadavov.so");
        if (c == Classroom::fake) fs::copy_file(ORV_FAKE_CLASSROOM, root_ + "libdovadavov.so");
    }

    void startSim(const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {ORV_SIM,      "--client",          client_,
                                         "--password", kPassword,           "--max-seconds",
                                         "120",        "--teacher-step-ms", "100"};
        args.insert(args.end(), more.begin(), more.end());
        sim_ =
            std::make_unique<Child>(args, std::vector<std::string>{}, scratch_ + "sim.out", true);
        ASSERT_TRUE(sim_->started());
        ASSERT_TRUE(orvtest::waitFor([&] { return sim_->hasLine("orvanto-sim: ready"); },
                                     std::chrono::seconds(30)))
            << readFile(scratch_ + "sim.out.err");
    }
    int stopSim() {
        sim_->signal(SIGTERM);
        return simEnded(std::chrono::seconds(30));
    }
    // The sim's exit code once it ended by itself (or -1 at the limit).
    int simEnded(std::chrono::milliseconds limit) {
        const int code = sim_->wait(limit);
        simLines_ = sim_->lines();
        sim_.reset();
        return code;
    }
    // What follows "orvanto-sim: <server>: <prefix>" in the sim's lines.
    std::vector<std::string> simSaid(const std::string& server, const std::string& prefix) {
        std::vector<std::string> out;
        const std::string head = "orvanto-sim: " + server + ": " + prefix;
        for (const auto& l : simLines_)
            if (l.rfind(head, 0) == 0) out.push_back(l.substr(head.size()));
        return out;
    }

    std::unique_ptr<Child> startClient(std::vector<std::string> env = {}) {
        env.push_back("QT_QPA_PLATFORM=offscreen");
        env.push_back("FAKE_CLASSROOM_LOG=" + scratch_ + "classroom.log");
        return std::make_unique<Child>(std::vector<std::string>{client_ + "studara"}, env,
                                       scratch_ + "client.out");
    }

    // The host's steps, in order, as its log file recorded them.
    std::vector<std::string> hostSteps() {
        std::vector<std::string> steps;
        for (const auto& m : logMessages()) {
            if (m.module != "Hostrel" || m.message.rfind("step ", 0) != 0) continue;
            const std::string rest = m.message.substr(5);
            steps.push_back(rest.substr(0, rest.find(' ')));
        }
        return steps;
    }
    std::vector<zellog::ParsedRecord> logMessages() {
        std::vector<zellog::ParsedRecord> out;
        std::uint32_t key[4];
        zellog::recordKey(key);
        for (const auto& e : fs::recursive_directory_iterator(std::getenv("XDG_DATA_HOME"))) {
            if (e.path().extension() != ".lg") continue;
            const std::string data = readFile(e.path());
            for (std::size_t at = 8; at < data.size();) {
                zellog::ParsedRecord r;
                if (!zellog::parseRecord(std::string_view(data).substr(at), key, r)) break;
                out.push_back(r);
                at += r.length;
            }
        }
        return out;
    }
    std::vector<json> classroomLog() {
        std::vector<json> out;
        std::istringstream in(readFile(scratch_ + "classroom.log"));
        for (std::string l; std::getline(in, l);) out.push_back(json::parse(l));
        return out;
    }
    bool simSaw(const std::string& text) {
        for (const auto& l : simLines_)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    // The password and its digest appear in no output and no log record.
    void expectNoSecret() {
        const std::vector<std::string> secrets = {kPassword, Wexa::encryption::SHA(kPassword)};
        std::string all;
        for (const char* f : {"sim.out", "sim.out.err", "client.out", "client.out.err"})
            all += readFile(scratch_ + f);
        for (const auto& m : logMessages()) all += m.module + ": " + m.message + "\n";
        // Values only: the logs name credentials in function names
        // ("ZelProto_GetHashPassword") without giving them.
        std::istringstream in(all);
        for (std::string l; std::getline(in, l);)
            for (const auto& v : secrets)
                if (l.find(v) != std::string::npos) ADD_FAILURE() << "a secret in: " << l;
    }

    // The sim and the client on client_ until the sim ends with the lesson;
    // then the client is asked to quit, as `make run` asks it.
    void playTheLesson() {
        startSim({"--scripted-student", "--stream-heartbeat-seconds", "1", "--screenshots",
                  scratch_ + "shots"});
        auto client = startClient();
        EXPECT_EQ(client->wait(std::chrono::seconds(90)), 0)
            << readFile(scratch_ + "client.out.err") << hostLog();
        ASSERT_EQ(simEnded(std::chrono::seconds(30)), 0) << readFile(scratch_ + "client.out.err");

        EXPECT_TRUE(simSaw("orvanto-sim: sim: the lesson ended"));
        for (const char* request : {"login", "user list"})
            EXPECT_EQ(simSaid("whiteboard", request).size(), 1u) << request;
        // Asked again when a keep-alive's answer falls in the lesson.
        EXPECT_GE(simSaid("whiteboard", "class breaks").size(), 1u);
        // The lesson names a whiteboard session of its own: the classroom
        // restores it.
        EXPECT_EQ(simSaid("whiteboard", "restore session").size(), 1u);
        const auto steps = hostSteps();
        ASSERT_GE(steps.size(), 4u) << ::testing::PrintToString(steps);
        EXPECT_EQ(steps[steps.size() - 3], "class-started");
        // The classroom's own end of the class: "app.closed", then the host's.
        EXPECT_EQ(steps[steps.size() - 2], "closed");
        EXPECT_EQ(steps.back(), "end");
        EXPECT_EQ(countLogged("step end the classroom closed, exit 0"), 1);
        EXPECT_EQ(countLogged("WHUiTransferCallback sendClosed app.closed"), 1);

        std::vector<std::string> whiteboard;
        for (const auto& m : logMessages())
            if (m.module == "ZelWhiteboard") whiteboard.push_back(m.message);
        const auto logged = [&](const std::string& text) {
            return std::count_if(whiteboard.begin(), whiteboard.end(), [&](const std::string& l) {
                return l.find(text) != std::string::npos;
            });
        };
        std::string session;
        for (const auto& l : whiteboard)
            if (l.find("setSession ") != std::string::npos)
                session = l.substr(l.find("setSession ") + 11);
        ASSERT_FALSE(session.empty());
        EXPECT_EQ(logged("s2c_BeginClassMulticast session_id=" + session), 1);
        // Each paint of the teacher's, by its id, and none left unread.
        std::vector<std::string> paints;
        for (const char* kind : {"stroke ", "text ", "shape "})
            for (const auto& rest : simSaid("teacher", kind))
                paints.push_back(rest.substr(0, rest.find(' ')));
        ASSERT_EQ(paints.size(), 5u);
        for (const auto& id : paints)
            EXPECT_EQ(logged("paint_id=" + id + " terminal_id=3001"), 1) << id;
        EXPECT_EQ(logged("ZIP fail"), 0);
        const auto pages = simSaid("teacher", "courseware pages ");
        ASSERT_EQ(pages.size(), 1u);
        const std::string first = pages[0].substr(0, pages[0].find(','));
        const std::string second = pages[0].substr(pages[0].find(", ") + 2);
        EXPECT_EQ(logged("s2c_AddFrameReq " + first + " opaque"), 1);
        EXPECT_EQ(logged("s2c_AddFrameReq " + second + " opaque"), 1);
        EXPECT_EQ(logged("s2c_GoFrameReq: " + second), 1);
        EXPECT_EQ(logged("s2c_UndoReq: packet.frame_id " + second), 1);
        EXPECT_EQ(
            logged("s2c_ClassStatusChangeBroadcast session_id=" + session + " class_status=0"), 1);
        EXPECT_EQ(
            logged("s2c_StopClassMulticast session_id=" + session + " subchannel_id=3 from_uid=9"),
            1);
        // Every teacher's packet was of the classroom's session.
        EXPECT_EQ(logged("session is !="), 0);
        EXPECT_EQ(logged("session err"), 0);

        expectTeacherStrokesOnScreen();
        // The student's stroke on the first page, by the paint id grammar
        // (the paint may be sent again as it is finished).
        const auto studentPaints = simSaid("whiteboard", "paint ");
        ASSERT_GE(studentPaints.size(), 1u);
        const std::regex grammar("wb_4242_[0-9]+_[0-9]+ on page " + first);
        for (const auto& p : studentPaints) EXPECT_TRUE(std::regex_match(p, grammar)) << p;
        EXPECT_EQ(countLogged("student answered the stop notice"), 1);

        // Media: joined on the engine the stream manager named, switched once.
        EXPECT_EQ(simSaid("stream manager", "login").size(), 1u);
        EXPECT_EQ(simSaid("stream manager", "engine switch 1 -> 0").size(), 1u);
        EXPECT_EQ(countLogged("joinGroup StreamMgr login successfully and get sdktype 1"), 1);
        EXPECT_EQ(countLogged("LSResultClk_eJoinGroupCallback callbackType:2 success"), 1);
        EXPECT_EQ(countLogged("switchSdk to zqsdk successfully,from 1 to 0"), 1);

        // Class stop: the log report zipped, uploaded, posted.
        EXPECT_EQ(countLogged("[Normal] onZipAll success"), 1);
        EXPECT_EQ(simSaid("web API", "GET /api/v2/misc/upload-fileList").size(), 1u);
        const auto puts = simSaid("object storage", "PUT orvanto-sim-logs/4242-");
        ASSERT_EQ(puts.size(), 1u);
        EXPECT_NE(puts[0].find(".zip, "), std::string::npos) << puts[0];
        EXPECT_NE(puts[0].find(", status 200"), std::string::npos) << puts[0];
        EXPECT_EQ(puts[0].find("signature not valid"), std::string::npos) << puts[0];
        // The report itself, not the volume statistics posted under its path
        // when a statistics window of the lesson ends.
        const auto posts = simSaid("web API", "POST /api/v2/misc/report");
        EXPECT_EQ(std::count(posts.begin(), posts.end(), std::string()), 1);
        expectNoSecret();
    }

    // The host's own log lines, for a failure's message.
    std::string hostLog() {
        std::string out = "\nthe host's log:\n";
        for (const auto& m : logMessages())
            if (m.module == "Hostrel") out += "  " + m.message + "\n";
        return out;
    }

    int countLogged(const std::string& text) {
        int n = 0;
        for (const auto& m : logMessages())
            if (m.message.find(text) != std::string::npos) ++n;
        return n;
    }

    QImage picture(const std::string& name) {
        for (const auto& e : fs::directory_iterator(scratch_ + "shots"))
            if (e.path().filename().string().find("-" + name + ".png") == 2)
                return QImage(QString::fromStdString(e.path().string()));
        return QImage();
    }

    // The pictures the host took of the classroom's window before and after
    // the student's stroke: the teacher's two strokes (blue) in the rows of
    // the page where the script drew them (a fifth and a third of the page
    // down, frame units 3000 and 5000 of 15000), nothing blue above the
    // first; then the student's stroke where the host's hand drew it (four
    // fifths down, from a fifth to three fifths across).
    void expectTeacherStrokesOnScreen() {
        const QImage image = picture("before-student-stroke");
        ASSERT_FALSE(image.isNull());
        const QImage after = picture("student-stroke");
        ASSERT_EQ(after.size(), image.size());
        int px = 0, py = 0, pw = 0, ph = 0;
        for (const auto& m : logMessages())
            if (std::sscanf(m.message.c_str(), "student stroke begun, page host at %d,%d %dx%d",
                            &px, &py, &pw, &ph) == 4)
                break;
        ASSERT_GT(pw, 0);
        ASSERT_GT(ph, 0);
        const auto blueIn = [&](double top, double bottom) {
            int n = 0;
            for (int y = py + static_cast<int>(ph * top); y <= py + static_cast<int>(ph * bottom);
                 ++y)
                for (int x = px; x < px + pw; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (c.blue() >= 150 && c.red() <= 90 && c.green() <= 140) ++n;
                }
            return n;
        };
        EXPECT_GT(blueIn(3000.0 / 15000 - 0.01, 3750.0 / 15000 + 0.01), 50);
        EXPECT_GT(blueIn(5000.0 / 15000 - 0.01, 5750.0 / 15000 + 0.01), 50);
        EXPECT_EQ(blueIn(0.02, 3000.0 / 15000 - 0.03), 0);
        int changed = 0;
        for (int y = py + ph * 76 / 100; y <= py + ph * 84 / 100; ++y)
            for (int x = px + pw * 18 / 100; x <= px + pw * 62 / 100; ++x)
                if (image.pixel(x, y) != after.pixel(x, y)) ++changed;
        EXPECT_GT(changed, 200);
    }

    std::string scratch_, client_, root_, settingsBefore_;
    std::unique_ptr<Child> sim_;
    std::vector<std::string> simLines_;
};

TEST_F(ClientE2E, TheLoginRoadWithoutAClassroom) {
    useClassroom(Classroom::none);
    startSim();
    auto client = startClient();
    EXPECT_EQ(client->wait(std::chrono::seconds(60)), 0) << readFile(scratch_ + "client.out.err");
    EXPECT_EQ(stopSim(), 0);

    const auto steps = hostSteps();
    ASSERT_EQ(steps.size(), 6u) << ::testing::PrintToString(steps);
    EXPECT_EQ(steps[0], "components");
    // The transport is ready before the account's login is told or after;
    // the web API session needs the login's token.
    const auto at = [&](const char* s) { return std::find(steps.begin(), steps.end(), s); };
    EXPECT_LT(at("login"), at("web-login"));
    EXPECT_LT(at("transport-ready") - steps.begin(), 4);
    EXPECT_EQ(steps[4], "lesson-skipped");
    EXPECT_EQ(steps[5], "end");

    EXPECT_TRUE(simSaw("account service: request 1, login accepted"));
    EXPECT_TRUE(simSaw("balancer: access point query"));
    EXPECT_TRUE(simSaw("access point: login"));
    EXPECT_TRUE(simSaw("web API: POST /api/v2/session"));
    EXPECT_TRUE(simSaw("web API: DELETE /api/v2/session")) << "logged out at the end";
    EXPECT_EQ(readFile(root_ + "settings.ini"), settingsBefore_) << "the sim put it back";
    expectNoSecret();
}

TEST_F(ClientE2E, TheLessonReachesTheClassroomAndItsRequestsAreAnswered) {
    useClassroom(Classroom::fake);
    startSim();
    auto client = startClient();
    EXPECT_EQ(client->wait(std::chrono::seconds(60)), 0) << readFile(scratch_ + "client.out.err");
    EXPECT_EQ(stopSim(), 0);

    const auto steps = hostSteps();
    const std::vector<std::string> tail = {"classroom-loaded", "lesson", "classroom-ready",
                                           "class-started",    "closed", "end"};
    ASSERT_GE(steps.size(), 4 + tail.size()) << ::testing::PrintToString(steps);
    EXPECT_EQ(std::vector<std::string>(steps.begin() + 4, steps.end()), tail);

    std::vector<std::string> seen;
    json user, lesson, channel, videoConfig;
    for (const json& e : classroomLog()) {
        if (e["event"] != "command") {
            seen.push_back(e["event"].get<std::string>());
            continue;
        }
        std::string cmd = e["cmd"].get<std::string>();
        if (cmd == "api2wh") cmd += " " + e["data"]["msg"]["cmd"].get<std::string>();
        seen.push_back(cmd);
        if (cmd == "user.UserInfo") user = e["data"];
        if (cmd == "user.SetCurrentClassInfo") lesson = e["data"];
        if (cmd == "channel.channelInfo") channel = e["data"];
        if (cmd == "api2wh getUserVideoConfig") videoConfig = e["data"]["msg"]["data"];
    }
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "init", "user.UserInfo", "user.SetPPTInfo", "user.SetCurrentClassInfo",
                        "channel.channelInfo", "component.info", "api2wh getConfigInfo",
                        "app.canWorking", "api2wh getUserVideoConfig", "uninit"}));
    EXPECT_EQ(user["uid"], 4242);
    EXPECT_EQ(user["teacherDisplayName"], "Teacher Wang");
    EXPECT_EQ(lesson["lessonId"], "L1");
    EXPECT_EQ(lesson["teacheruid"], 9);
    EXPECT_EQ(channel["topid"], 3);
    EXPECT_EQ(videoConfig["result"], true);
    // The classroom's whiteboard packet left over the service channel and
    // reached the whiteboard server (the fake's is no whiteboard frame).
    EXPECT_TRUE(simSaw("whiteboard: packet not readable, 21 bytes"));
    EXPECT_TRUE(simSaw("web API: GET /api/v2/lesson"));
    EXPECT_TRUE(simSaw("web API: GET /api/v2/channel"));
    expectNoSecret();
}

// The installer's quit request while the class runs: the message to the
// main frame, then SIGTERM; either ends the class and the client with 0.
TEST_F(ClientE2E, TheQuitRequestEndsTheClass) {
    useClassroom(Classroom::fake);
    startSim();
    for (const bool bySignal : {false, true}) {
        fs::remove(scratch_ + "classroom.log");
        auto client = startClient({"FAKE_CLASSROOM_MODE=stay"});
        ASSERT_TRUE(orvtest::waitFor(
            [&] {
                return readFile(scratch_ + "classroom.log").find("getUserVideoConfig") !=
                       std::string::npos;
            },
            std::chrono::seconds(60)))
            << readFile(scratch_ + "client.out.err");
        if (bySignal) {
            client->signal(SIGTERM);
        } else {
            ASSERT_TRUE(win::postLocalMessage(kMainFrame, kQuitRequest, 0, 0));
        }
        EXPECT_EQ(client->wait(std::chrono::seconds(30)), 0) << (bySignal ? "signal" : "message");
        const auto log = classroomLog();
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2]["cmd"], "app.stopclass");
        EXPECT_EQ(log.back()["event"], "uninit");
    }
    EXPECT_EQ(stopSim(), 0);
}

// The real classroom under the scripted teacher: its whiteboard login and
// session, every teacher's packet read by the classroom (its own log), the
// sim ending with the lesson and the client asked to quit then, as
// `make run` asks it.
TEST_F(ClientE2E, TheTeacherPlaysTheLessonInTheClassroom) {
    useClassroom(Classroom::real);
    playTheLesson();
}

// The installer's silent install, then the same lesson from the installed
// folder.
TEST_F(ClientE2E, TheLessonFromASilentInstall) {
    const std::string installed = scratch_ + "installed/";
    {
        Child setup({ORV_INSTALLER, "-silence", installed.substr(0, installed.size() - 1)}, {},
                    scratch_ + "setup.out");
        ASSERT_EQ(setup.wait(std::chrono::seconds(60)), 0) << readFile(scratch_ + "setup.out.err");
    }
    client_ = installed;
    root_ = client_ + kVersion + "/";
    ASSERT_TRUE(fs::is_regular_file(root_ + "libdovadavov.so"));
    settingsBefore_ = readFile(root_ + "settings.ini");
    playTheLesson();
    EXPECT_EQ(readFile(root_ + "settings.ini"), settingsBefore_) << "the sim put it back";
}

}  // namespace
