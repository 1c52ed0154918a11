// The built plug-in module as the host frame drives it: loaded by path,
// a local lesson from start to stop with its sub-window, then unloaded.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <string>

#include "platform/win/module.h"
#include "platform/win/strings.h"
#include "testing/fake_classroom_host.h"
#include "testing/log_capture.h"

namespace {

using nlohmann::json;

bool moduleLoaded(const std::string& path) {
    for (const auto& m : win::moduleList())
        if (m.path == path) return true;
    return false;
}

TEST(PluginModule, ALocalLessonRunsFromLoadToUnload) {
    // The log capture starts before the host, so lines are recorded from loading onward.
    const std::string path = orvtest::ClassroomHost::builtLibrary();
    orvtest::LogCapture log;
    {
        orvtest::ClassroomHost host(path);
        ASSERT_TRUE(host.loaded()) << path;
        host.init();
        ASSERT_TRUE(host.waitFor("app.readied"));
        // app.readied must be the very first message, and its data must be an empty object.
        EXPECT_EQ(host.messages()[0].text, R"({"cmd":"app.readied","data":{}})");

        // User, class and channel info come before the window packets; the class info marks the
        // lesson as local.
        host.sendCommand("user.UserInfo", {{"uid", 7}, {"role", 1}});
        host.sendCommand("user.SetCurrentClassInfo", {{"lessonId", "L1"},
                                                      {"studentuid", 7},
                                                      {"teacheruid", 9},
                                                      {"local", 1},
                                                      {"beginTime", "1700000000"},
                                                      {"endTime", "1700003600"}});
        host.sendCommand("channel.channelInfo", {{"topid", 1}, {"channelid", 2}});
        orvtest::ClassroomHost::WindowFields w;
        w.width = 800;
        w.height = 600;
        // The first window packet must be answered with app.windowCreated carrying code 0.
        host.sendWindowPacket(0x80003, w);
        ASSERT_TRUE(host.waitFor("app.windowCreated"));
        EXPECT_EQ(host.messagesOf("app.windowCreated")[0].data, json({{"code", 0}}));
        host.sendWindowPacket(0x80004, w);
        host.sendWindowPacket(0x80006, w);

        // processEvents lets queued work from app.canWorking run before the next messages arrive.
        host.sendCommand("app.canWorking", json::object());
        QCoreApplication::processEvents();
        host.sendKind2(std::string(9, '\0'));  // dropped with a line
        host.sendCommand("app.stopclass", json::object());
        EXPECT_TRUE(host.kind2().empty());  // a local lesson sends the server nothing

        // uninit comes before unload, and unload must report success.
        host.uninit();
        EXPECT_TRUE(host.unload());
    }
    // Delivers events posted during teardown, then checks that the library no longer appears in
    // the process module list.
    QCoreApplication::processEvents();
    EXPECT_FALSE(moduleLoaded(path));
    // Each lifecycle step must have logged its line at least once.
    for (const char16_t* line :
         {u"WHObject app: init ok", u"WHCommHandler onComm app.canWorking -> api start",
          u"WHObject start -> zqclass start", u"WHCommHandler onComm app.stopclass -> api stop",
          u"WHObject stop -> zqclass stop", u"jvloginfo: WHSubWinCallback::destroy end",
          u" ~WHObject end : app: uninit ok"})
        EXPECT_GE(log.count(line), 1u) << win::utf16ToUtf8(line);
    // The nine-byte packet sent above must produce the short-packet line exactly once.
    EXPECT_EQ(log.countPrefix(u"WHPacketRegistry receive: packet shorter than its header"), 1u);
}

}  // namespace
