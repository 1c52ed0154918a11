/*
 * Sets up a classroom for tests: the real network client and class controller run over in-memory
 * class data, a recording canvas host and a fake download policy, and, when a fake server is
 * given, over a loopback link. Outgoing packets pass through Channel, which records each one and
 * forwards it on the link. pump takes incoming frames off the link and hands them to the client on
 * the calling thread, and settle uses a keep-alive round trip as a barrier. Owner and Road adapt
 * the rig's data and controller for the client and controller. The constructor builds owner_
 * before net and net before zq, because each later object takes a pointer to the earlier one.
 */
#include "plugins/dovadavov/tests/support/classroom_rig.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>

#include "plugins/dovadavov/canvas/wh_class_container.h"
#include "plugins/dovadavov/canvas/wh_scale_helper.h"
#include "plugins/dovadavov/canvas/zq_page_item.h"

namespace dovadavov_test {

namespace {

// pump counts frames with this number as keep-alive replies, and settle waits for that count to
// grow.
constexpr std::uint32_t kHeartbeatReply = 2022;

}  // namespace

orvtest::FakeWbServer::Lesson roomLesson() {
    orvtest::FakeWbServer::Lesson lesson;
    lesson.sessionId = kRoomSession;
    return lesson;
}

void scriptRoom(orvtest::FakeWbServer& server) {
    // The reply of a request that names a frame: code, session, frame id.
    const auto frameResp = [](const orvtest::WbFrame& req, std::uint32_t replyNumber) {
        orvtest::WbReader r(req.body);
        const std::string session = r.str();
        r.u32();
        const std::string frameId = r.str();
        orvtest::WbWriter w;
        w.u16(0).str(session).str(frameId);
        // A paint's reply names the paint as well.
        if (replyNumber == 1868) w.str(r.str());
        w.u64(0);
        return w.frame(replyNumber);
    };
    const struct {
        std::uint32_t request;
        std::uint32_t reply;
        bool echo;
    } room[] = {
        {1867, 1868, true},   // paint
        {1875, 1876, true},   // add frame
        {1865, 1866, true},   // go to frame
        {1869, 1870, false},  // undo
        {1871, 1872, false},  // redo
        {1873, 1874, false},  // clear
    };
    for (const auto& r : room) {
        // server is captured by reference, so the server must outlive its handlers. Each request
        // is first pushed on to the newest connection; echoing entries also return the request's
        // own bytes to the sender ahead of the reply.
        server.on(r.request, [&server, r, frameResp](const orvtest::WbFrame& req) {
            server.push(req.bytes);
            std::vector<std::string> answers;
            if (r.echo) answers.push_back(req.bytes);
            answers.push_back(frameResp(req, r.reply));
            return answers;
        });
    }
}

// The class data the client reads: the rig's WHData and controller.
class ClassroomRig::Owner : public RecordingOwner {
public:
    Owner(WHData& data, const ClassroomRig& rig) : data_(data), rig_(rig) {}
    std::string session() const override { return data_.getSession(); }
    void setSession(const std::string& s) override { data_.setSession(s); }
    void resetClass() override { data_.setSession(std::string()); }
    // Owner is built before zq exists and can outlive its reset in the destructor, so every zq
    // read is guarded.
    QString currentPageId() const override {
        return rig_.zq ? rig_.zq->currentPageId() : QString();
    }
    int pageCount() const override { return rig_.zq ? rig_.zq->pageCount() : 0; }
    int currentPaintCount() const override { return rig_.zq ? rig_.zq->currentPaintCount() : 0; }

private:
    WHData& data_;
    const ClassroomRig& rig_;
};

class ClassroomRig::Road : public ZQClassRoad {
public:
    explicit Road(ClassroomRig& rig) : rig_(rig) {}
    WHNetWork* network() const override { return rig_.net.get(); }
    WHData* data() const override { return &rig_.data; }
    WHUpDownloadPolicy* upDownloadPolicy() const override { return &rig_.downloads; }

private:
    ClassroomRig& rig_;
};

// Requests go to the server as they leave; each is recorded.
class ClassroomRig::Channel : public IWHPacketSender {
public:
    explicit Channel(ClassroomRig& rig) : rig_(rig) {}
    // Every sent buffer is kept in sentBytes_, but its number goes into sent_ only when it decodes
    // as a frame. The send returns 0 only when a link exists and accepts the bytes.
    int send(const std::uint8_t* data, int length) override {
        if (!data || length <= 0) return -1;
        const std::string bytes(reinterpret_cast<const char*>(data),
                                static_cast<std::size_t>(length));
        orvtest::WbFrame f;
        if (orvtest::decodeWbFrame(bytes, f)) rig_.sent_.push_back(f.number());
        rig_.sentBytes_.push_back(bytes);
        return rig_.link_ && rig_.link_->send(bytes) ? 0 : -1;
    }

private:
    ClassroomRig& rig_;
};

ClassroomRig::ClassroomRig(orvtest::FakeWbServer* server, Options options) : server_(server) {
    registerClassroomMetaTypes();
    // These settings go to a process-wide singleton, so every rig in the process shares the same
    // view and frame sizes.
    WHScaleHelper::instance()->setViewSize(kPageRect.width(), kPageRect.height());
    WHScaleHelper::instance()->setFrameSize(kFrameWidth, kFrameHeight);
    data.setUid(options.uid);
    data.setRole(kOwnRole);
    owner_ = std::make_unique<Owner>(data, *this);
    owner_->ownUid = options.uid;
    road_ = std::make_unique<Road>(*this);
    channel_ = std::make_unique<Channel>(*this);
    net = std::make_unique<WHNetWork>(owner_.get());
    net->setLocalMode(server_ == nullptr);
    if (server_) {
        link_ = std::make_unique<orvtest::WbClientLink>(server_->port());
        net->setChannel(channel_.get());
    }
    zq = std::make_unique<ZQClass>(nullptr, road_.get(),
                                   options.canvasHost ? options.canvasHost : &host);
    connectClassController(zq.get(), net.get());
    zq->setPageRect(kPageRect);
    downloads.target = zq.get();
    downloads.folder = data.getUserPath();
}

// Members are destroyed in reverse declaration order, which would free link_, channel_ and owner_
// before net and zq that point at them. Hence zq and net are torn down explicitly here first, with
// the download target cleared and the channel detached.
ClassroomRig::~ClassroomRig() {
    downloads.target = nullptr;
    zq.reset();
    if (net) net->setChannel(nullptr);
    net.reset();
}

void ClassroomRig::runQueued() {
    // This delivers only events already posted to this thread; timers do not fire, so the client's
    // timers never run in the rig.
    QCoreApplication::sendPostedEvents();
}

bool ClassroomRig::pump(const std::function<bool()>& done) {
    runQueued();
    if (done()) return true;
    if (!link_ || !link_->connected()) return false;
    // done() is rechecked after each delivered frame, with waits of at most 50 ms, until the 20 s
    // limit.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        link_->waitFrames(1, std::chrono::milliseconds(50));
        for (const std::string& frame : link_->take()) {
            orvtest::WbFrame f;
            if (orvtest::decodeWbFrame(frame, f) && f.number() == kHeartbeatReply)
                ++heartbeatReplies_;
            delivered_.push_back(frame);
            deliver(*net, frame);
            runQueued();
            if (done()) return true;
        }
    }
    return false;
}

bool ClassroomRig::settle() {
    if (local()) {
        runQueued();
        return true;
    }
    // The reply count is snapshotted before sending, so only a keep-alive answered after this call
    // ends the wait.
    const std::size_t before = heartbeatReplies_;
    if (net->c2s_keepAlive() != 0) return false;
    return pump([&] { return heartbeatReplies_ > before; });
}

bool ClassroomRig::receive(const std::string& frame) {
    if (!server_) return false;
    // delivered_ is cleared so that an identical frame delivered earlier cannot satisfy the wait.
    delivered_.clear();
    server_->push(frame);
    const bool in = pump(
        [&] { return std::find(delivered_.begin(), delivered_.end(), frame) != delivered_.end(); });
    return in && settle();
}

bool ClassroomRig::login() {
    if (local()) {
        // The class start is queued, so runQueued is needed before pages exist; success means at
        // least one page was created.
        zq->start();
        runQueued();
        return zq->pageCount() > 0;
    }
    zq->start();
    if (!pump([&] { return net->getState() == Online && data.hasSession(); })) return false;
    return settle();
}

// The recorded bytes are decoded again so callers get whole frames with bodies. Buffers that do
// not decode are skipped.
std::vector<orvtest::WbFrame> ClassroomRig::sentFrames(std::uint32_t number) const {
    std::vector<orvtest::WbFrame> out;
    for (const std::string& bytes : sentBytes_) {
        orvtest::WbFrame f;
        if (orvtest::decodeWbFrame(bytes, f) && f.number() == number) out.push_back(f);
    }
    return out;
}

void ClassroomRig::clearSent() {
    sent_.clear();
    sentBytes_.clear();
}

ZQCanvas* ClassroomRig::canvas(const QString& pageId) const {
    // This is null when there is no controller, no such page, or the page has no canvas.
    ZQPageItem* item = zq ? zq->pageItem(pageId) : nullptr;
    return item ? item->canvas() : nullptr;
}

}  // namespace dovadavov_test
