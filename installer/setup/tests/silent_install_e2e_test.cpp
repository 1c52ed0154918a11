// The packed installer of this build, run as a user would run it: a silent
// install into a scratch home with no display, then the installed launcher
// against the fake host frame.
#include <sys/prctl.h>
#include <sys/stat.h>

#include <map>
#include <sstream>

#include "installer/setup/setup_texts.h"
#include "installer/setup/tests/halvin_test_util.h"
#include "platform/win/instance_lock.h"
#include "platform/win/registry.h"
#include "platform/win/shortcut.h"

namespace {

using namespace halvintest;

class SilentInstall : public ::testing::Test {
protected:
    void SetUp() override {
        // Programs the installer starts without waiting come back here.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        root_ = scratch();
        for (const char* d : {"home", "data", "config", "cache", "tmp"})
            fs::create_directories(root_ + d);
        fs::create_directories(root_ + "run");
        chmod((root_ + "run").c_str(), 0700);
        env_ = {"HOME=" + root_ + "home",
                "XDG_DATA_HOME=" + root_ + "data",
                "XDG_CONFIG_HOME=" + root_ + "config",
                "XDG_CACHE_HOME=" + root_ + "cache",
                "XDG_RUNTIME_DIR=" + root_ + "run",
                "TMPDIR=" + root_ + "tmp",
                "FAKE_PAYLOAD_LOG=" + root_ + "payload.log",
                "DISPLAY",
                "WAYLAND_DISPLAY",
                "XDG_DESKTOP_DIR",
                "APPLICATION_ROOT_PATH"};
    }

    int halvin(const std::vector<std::string>& args, const std::string& program = kPackaged,
               std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), args.begin(), args.end());
        extra.insert(extra.begin(), env_.begin(), env_.end());
        const int code = run(argv, root_, extra);
        reapChildren();
        return code;
    }

    static constexpr const char* kPackaged = ORV_PACKAGE_DIR "/halvin";
    std::string root_;
    std::vector<std::string> env_;
};

TEST_F(SilentInstall, InstallsAndTheLauncherStarts) {
    const std::string install = root_ + "my apps/studara/";
    ASSERT_EQ(halvin({"-silence", install.substr(0, install.size() - 1)}), 0);

    for (const char* f :
         {"studara", "libplatwin.so", "Launcher.xml", "trevix", "2.0.0.20/libhostrel.so",
          "2.0.0.20/settings.ini", "2.0.0.20/kentrel", "2.0.0.20/solmer"})
        EXPECT_TRUE(fs::is_regular_file(install + f)) << f;
    struct stat st {};
    ASSERT_EQ(stat((install + "studara").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);

    win::UserRegistry reg(root_ + "config/orvanto/registry.ini");
    std::u16string value;
    ASSERT_TRUE(reg.getString(kProductKey, u"InstallDir", value));
    EXPECT_EQ(value, win::utf8ToUtf16(install));
    ASSERT_TRUE(reg.getString(kUninstallKey, u"DisplayName", value));
    EXPECT_EQ(value, u"Orvanto学生端");
    EXPECT_EQ(run({"python3", "-c",
                   "import configparser,sys; c=configparser.RawConfigParser(); c.optionxform=str; "
                   "c.read(sys.argv[1], encoding='utf-8'); "
                   "sys.exit(c['Software\\\\studara']['RootDir'] != sys.argv[2])",
                   root_ + "config/orvanto/registry.ini", install}),
              0);

    const std::vector<std::string> links = {
        root_ + "home/Desktop/Orvanto学生端.desktop",
        root_ + "data/applications/Orvanto学生端.desktop",
        root_ + "data/applications/Orvanto-一对一学生端-Orvanto学生端.desktop",
        root_ + "data/applications/Orvanto-一对一学生端-卸载Orvanto.desktop",
    };
    for (const auto& l : links) {
        EXPECT_EQ(run({"desktop-file-validate", l}), 0) << l;
        win::ShellLink link;
        EXPECT_TRUE(win::loadShellLink(l, link)) << l;
    }
    win::ShellLink link;
    ASSERT_TRUE(win::loadShellLink(links[0], link));
    EXPECT_EQ(link.target, install + "studara");

    // kentrel and solmer ran from the version folder.
    const std::string payloadLog = readFile(root_ + "payload.log");
    EXPECT_NE(payloadLog.find("argv0=" + install + "2.0.0.20/kentrel\nargv1=|2.0.0.20|9|i|\n"),
              std::string::npos);
    EXPECT_NE(payloadLog.find("argv0=" + install + "2.0.0.20/solmer\nargv1=-reg\n"),
              std::string::npos);

    // The installed launcher finds its version folder and enters the host.
    const int code =
        run({install + "studara", "--lesson", "7"}, root_,
            {"HOME=" + root_ + "home", "XDG_DATA_HOME=" + root_ + "data", "FAKE_HOSTREL_CODE=42",
             "FAKE_HOSTREL_LOG=" + root_ + "host.log", "APPLICATION_ROOT_PATH"});
    EXPECT_EQ(code, 42);
    const std::string host = readFile(root_ + "host.log");
    EXPECT_NE(host.find("argv1=--lesson\nargv2=7\n"), std::string::npos) << host;
    EXPECT_NE(host.find("root=" + install + "2.0.0.20/\n"), std::string::npos) << host;
}

TEST_F(SilentInstall, LinkedInstallFolderKeysAsTheLauncherDoes) {
    // The folder is typed through a link; the installed launcher knows itself
    // by its resolved path. Both must name the same per-user folders.
    fs::create_directories(root_ + "real");
    fs::create_directory_symlink(root_ + "real", root_ + "link");
    const std::string install = root_ + "link/studara/";
    ASSERT_EQ(halvin({"-silence", install.substr(0, install.size() - 1)}), 0);

    std::vector<std::string> keys;
    for (const auto& e : fs::directory_iterator(root_ + "data/studara/setup"))
        if (e.is_directory()) keys.push_back(e.path().filename().string());
    ASSERT_EQ(keys.size(), 1u);

    // A waiting update in the update folder of the installer's key: the
    // launcher hands it over only if it arrives at that key too.
    writeFile(root_ + "data/studara/update/" + keys[0] + "/updatefiles/dlstate.xml",
              "<version Silence=\"1\"><state flag=\"ok\"/></version>");
    fs::copy_file(install + "trevix", install + "runvel");  // logs its arguments
    fs::remove(root_ + "payload.log");
    const int code =
        run({install + "studara"}, root_,
            {"HOME=" + root_ + "home", "XDG_DATA_HOME=" + root_ + "data", "FAKE_HOSTREL_CODE=42",
             "FAKE_PAYLOAD_LOG=" + root_ + "payload.log", "APPLICATION_ROOT_PATH"});
    reapChildren();
    EXPECT_EQ(code, 1);
    EXPECT_NE(readFile(root_ + "payload.log").find("runvel\nargv1=-zq\n"), std::string::npos);
}

TEST_F(SilentInstall, FailuresEndWithTheirCodes) {
    // A folder that is not valid: nothing is unpacked.
    EXPECT_EQ(halvin({"-silence", root_ + "a*b"}), 253);
    EXPECT_FALSE(fs::exists(root_ + "a*b"));
    // A package cut short has no payload.
    const std::string bytes = readFile(kPackaged);
    writeFile(root_ + "cut", bytes.substr(0, bytes.size() - 1000));
    chmod((root_ + "cut").c_str(), 0755);
    EXPECT_EQ(halvin({"-silence", root_ + "cut-inst"}, root_ + "cut"), 251);
    // Another installer holds the single-instance lock.
    win::InstanceLock other(kSetupMutexName);
    ASSERT_TRUE(other.held());
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(halvin({"-silence", root_ + "second"}, kPackaged,
                     {std::string("XDG_RUNTIME_DIR=") + runtime}),
              255);
    EXPECT_FALSE(fs::exists(root_ + "second"));
}

}  // namespace
