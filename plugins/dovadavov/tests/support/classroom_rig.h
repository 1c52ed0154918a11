#pragma once
// The class controller over the real whiteboard client and class data,
// with a recording canvas host and a fake page download service: a
// classroom without its window.
//
// With a server the client talks to it over loopback TCP (one connection
// per rig); its requests are recorded, and replies are handed to the client
// on this thread by pump() and settle(), never by the event loop, so no
// timer of the client runs. Without a server the rig is a local lesson:
// nothing is sent.
//
//   orvtest::FakeWbServer server;
//   server.scriptLesson(roomLesson());
//   ClassroomRig a(&server);
//   ASSERT_TRUE(a.login());
//   a.zq->addBlankPage();
//   ASSERT_TRUE(a.settle());
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugins/dovadavov/canvas/zqclass.h"
#include "plugins/dovadavov/core/wh_data.h"
#include "plugins/dovadavov/tests/support/fake_updownload_policy.h"
#include "plugins/dovadavov/tests/support/recording_canvas_host.h"
#include "plugins/dovadavov/tests/support/wh_network_support.h"
#include "plugins/dovadavov/whiteboard/wh_network.h"
#include "testing/fake_wb_server.h"

namespace dovadavov_test {

// The page area and the frame the rig's pages use.
inline const QRect kPageRect(0, 0, 960, 720);
inline constexpr int kFrameWidth = 20000;
inline constexpr int kFrameHeight = 15000;
// A session whose second part is the uid kOwnUid: that student announces
// the default pages.
inline constexpr const char* kRoomSession = "a-7001-70";

// The scripted lesson of the rig's server, with kRoomSession.
orvtest::FakeWbServer::Lesson roomLesson();
// The room's requests (paint, add frame, go to frame, undo, redo, clear)
// are echoed to their sender and relayed to the newest connection, as the
// server does for every client of the room; the newest client only listens.
void scriptRoom(orvtest::FakeWbServer& server);

class ClassroomRig {
public:
    struct Options {
        std::uint32_t uid = kOwnUid;
        // The controller's canvas host; null: the recording host.
        WHCanvasHost* canvasHost = nullptr;
    };

    // A local lesson without server.
    ClassroomRig() : ClassroomRig(nullptr, Options()) {}
    explicit ClassroomRig(orvtest::FakeWbServer* server) : ClassroomRig(server, Options()) {}
    ClassroomRig(orvtest::FakeWbServer* server, Options options);
    ~ClassroomRig();
    ClassroomRig(const ClassroomRig&) = delete;
    ClassroomRig& operator=(const ClassroomRig&) = delete;

    bool local() const { return !server_; }
    // Starts the class and hands on the replies until the client is online
    // with a session and everything the server sent is in.
    bool login();
    // Sends a keep-alive and hands on what the server sends until its reply
    // came: every answer to earlier requests is in by then.
    bool settle();
    // A message the server pushes to this client (the newest connection):
    // handed on, then settle().
    bool receive(const std::string& frame);
    // Hands on the server's frames until done() (checked after each
    // delivery); false when it did not come within 20 s.
    bool pump(const std::function<bool()>& done);
    // Queued calls of this thread (the class start).
    void runQueued();

    // Message numbers of the requests sent, in order; clearSent() forgets.
    const std::vector<std::uint32_t>& sent() const { return sent_; }
    std::vector<orvtest::WbFrame> sentFrames(std::uint32_t number) const;
    void clearSent();

    // The canvas of a page (null when it has none).
    ZQCanvas* canvas(const QString& pageId) const;

    WHData data{nullptr};
    FakeUpDownloadPolicy downloads;
    RecordingCanvasHost host;
    std::unique_ptr<WHNetWork> net;
    std::unique_ptr<ZQClass> zq;

private:
    class Owner;
    class Road;
    class Channel;

    orvtest::FakeWbServer* server_;
    std::unique_ptr<Owner> owner_;
    std::unique_ptr<Road> road_;
    std::unique_ptr<Channel> channel_;
    std::unique_ptr<orvtest::WbClientLink> link_;
    std::vector<std::uint32_t> sent_;
    std::vector<std::string> sentBytes_;
    std::size_t heartbeatReplies_ = 0;
    std::vector<std::string> delivered_;
};

}  // namespace dovadavov_test
