// orvanto-sim: the loopback lesson service for one client folder (see
// README.md). It starts every server, writes the client's settings.ini
// overrides that point at them, prints "orvanto-sim: ready", logs each
// exchange, plays the teacher's script once the classroom has its whiteboard
// session, and when the lesson is over, on SIGTERM or SIGINT, or after
// --max-seconds, puts the settings back and ends with 0.
//
//   orvanto-sim --client FOLDER [--account NAME] [--password TEXT]
//               [--screenshots FOLDER] [--max-seconds N] [--teacher-step-ms N]
//               [--stream-heartbeat-seconds N] [--scripted-student]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/common/version_folder.h"
#include "launcher/version_list.h"
#include "sim/client_settings.h"
#include "sim/lesson_service.h"
#include "sim/sim_log.h"

namespace {

namespace fs = std::filesystem;

struct Args {
    std::string client;
    std::string account = "student";
    std::string password = "orvanto-demo";  // the demo's; --password for another
    std::string screenshots;
    long maxSeconds = 1800;
    long teacherStepMs = 1500;
    long streamHeartbeatSeconds = 10;
    long uploadAnswerDelayMs = 0;
    bool scriptedStudent = false;
};

int usage(const char* why) {
    std::fprintf(stderr,
                 "orvanto-sim: %s\nusage: orvanto-sim --client FOLDER [--account NAME] "
                 "[--password TEXT] [--screenshots FOLDER] [--max-seconds N] "
                 "[--teacher-step-ms N] [--stream-heartbeat-seconds N] "
                 "[--upload-answer-delay-ms N] [--scripted-student]\n",
                 why);
    return 2;
}

bool parse(int argc, char** argv, Args& a, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        if (opt == "--scripted-student") {
            a.scriptedStudent = true;
            continue;
        }
        if (i + 1 >= argc) {
            error = "missing the value of " + opt;
            return false;
        }
        const std::string value = argv[++i];
        if (opt == "--client") {
            a.client = value;
        } else if (opt == "--account") {
            a.account = value;
        } else if (opt == "--password") {
            a.password = value;
        } else if (opt == "--screenshots") {
            a.screenshots = fs::absolute(value).string();
        } else if (opt == "--max-seconds") {
            char* end = nullptr;
            a.maxSeconds = std::strtol(value.c_str(), &end, 10);
            if (*end || a.maxSeconds <= 0) {
                error = "--max-seconds takes a positive number";
                return false;
            }
        } else if (opt == "--teacher-step-ms") {
            char* end = nullptr;
            a.teacherStepMs = std::strtol(value.c_str(), &end, 10);
            if (*end || a.teacherStepMs <= 0 || a.teacherStepMs > 600000) {
                error = "--teacher-step-ms takes a number of 1 to 600000";
                return false;
            }
        } else if (opt == "--stream-heartbeat-seconds") {
            char* end = nullptr;
            a.streamHeartbeatSeconds = std::strtol(value.c_str(), &end, 10);
            if (*end || a.streamHeartbeatSeconds <= 0 || a.streamHeartbeatSeconds > 3600) {
                error = "--stream-heartbeat-seconds takes a number of 1 to 3600";
                return false;
            }
        } else if (opt == "--upload-answer-delay-ms") {
            char* end = nullptr;
            a.uploadAnswerDelayMs = std::strtol(value.c_str(), &end, 10);
            if (*end || a.uploadAnswerDelayMs < 0 || a.uploadAnswerDelayMs > 60000) {
                error = "--upload-answer-delay-ms takes a number of 0 to 60000";
                return false;
            }
        } else {
            error = "unknown option " + opt;
            return false;
        }
    }
    if (a.client.empty()) {
        error = "--client is needed";
        return false;
    }
    if (a.account.empty() || a.password.empty()) {
        error = "the account and the password must not be empty";
        return false;
    }
    return true;
}

// The application root of the client folder: the version folder its
// Launcher.xml chooses, as the launcher chooses it, else the folder itself.
std::string applicationRoot(const std::string& client) {
    std::string folder = fs::absolute(client).lexically_normal().string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    VersionList versions;
    VersionEntry entry;
    if (versions.load(folder) && versions.choose(entry))
        return versionFolderPath(folder, entry.zqPath);
    return folder;
}

// The self-pipe of SIGTERM and SIGINT: libraries start threads before main,
// so the signals are caught wherever they land and read here.
int g_signalPipe[2] = {-1, -1};

extern "C" void onSignal(int sig) {
    const char byte = static_cast<char>(sig);
    (void)!::write(g_signalPipe[1], &byte, 1);
}

// A scratch folder of this run for the certificate and the fakes' own
// settings; the client reads the certificate from it while the sim runs.
std::string makeScratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvanto-sim.XXXXXX";
    if (!mkdtemp(tmpl.data())) return {};
    return tmpl;
}

}  // namespace

int main(int argc, char** argv) {
    Args args;
    std::string error;
    if (!parse(argc, argv, args, error)) return usage(error.c_str());
    const std::string root = applicationRoot(args.client);
    if (!fs::is_directory(root)) return usage(("no client folder at " + root).c_str());

    const std::string scratch = makeScratch();
    if (scratch.empty()) return usage("no scratch folder");
    setenv("TMPDIR", scratch.c_str(), 1);
    setenv("APPLICATION_ROOT_PATH", scratch.c_str(), 1);

    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return usage("no pipe");
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);

    int rc = 0;
    {
        LessonService::Options o;
        o.account = args.account;
        o.password = args.password;
        o.screenshotFolder = args.screenshots;
        o.teacherStepMs = static_cast<int>(args.teacherStepMs);
        o.streamHeartbeatSeconds = static_cast<int>(args.streamHeartbeatSeconds);
        o.uploadAnswerDelayMs = static_cast<int>(args.uploadAnswerDelayMs);
        o.scriptedStudent = args.scriptedStudent;
        LessonService service(o);
        ClientSettings settings(root + "settings.ini");
        if (!service.listening()) {
            std::fprintf(stderr, "orvanto-sim: a server could not bind its port\n");
            rc = 1;
        } else if (!settings.write(service.clientSettings())) {
            std::fprintf(stderr, "orvanto-sim: cannot write %s\n", settings.path().c_str());
            rc = 1;
        } else {
            simlog::line("settings", "written to " + settings.path());
            simlog::ready();
            const auto end =
                std::chrono::steady_clock::now() + std::chrono::seconds(args.maxSeconds);
            for (;;) {
                for (const std::string& l : service.takeExchanges()) {
                    const auto colon = l.find(": ");
                    simlog::line(l.substr(0, colon), l.substr(colon + 2));
                }
                pollfd p{g_signalPipe[0], POLLIN, 0};
                char sig = 0;
                // A faster teacher is looked after as often as it steps.
                const int wait = static_cast<int>(std::min(100L, args.teacherStepMs));
                if (::poll(&p, 1, wait) > 0 && ::read(g_signalPipe[0], &sig, 1) == 1) {
                    simlog::line("sim", std::string("stopped by ") + strsignal(sig));
                    break;
                }
                service.playTeacher();
                if (service.lessonEnded()) {
                    simlog::line("sim", "the lesson ended");
                    break;
                }
                if (std::chrono::steady_clock::now() >= end) {
                    simlog::line("sim", "time limit reached");
                    break;
                }
            }
            for (const std::string& l : service.takeExchanges()) {
                const auto colon = l.find(": ");
                simlog::line(l.substr(0, colon), l.substr(colon + 2));
            }
            if (!settings.restore())
                std::fprintf(stderr, "orvanto-sim: cannot restore %s\n", settings.path().c_str());
        }
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return rc;
}
