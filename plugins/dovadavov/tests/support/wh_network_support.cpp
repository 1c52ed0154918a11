/*
 * Test doubles and helpers for driving WHNetWork without a server connection: RecordingOwner and
 * RecordingChannel record each owner callback and each sent frame, and SignalLog writes the
 * network's signals as text lines. Reference frames come from a Python script in the test data as
 * hex, which unhex turns back into bytes; deliver hands such a frame to the network as a server
 * message, and InProcessLink sends frames to an in-process server and pumps its replies back.
 * WHNetworkTest wires them in order: manual clock, network with owner and channel, then the signal
 * log.
 */
#include "plugins/dovadavov/tests/support/wh_network_support.h"

#include <QCoreApplication>
#include <QTimerEvent>

#include <fstream>
#include <sstream>

#include "plugins/dovadavov/whiteboard/wh_network_log.h"
#include "plugins/dovadavov/whiteboard/wh_packet.h"
#include "testing/python_fixture.h"
#include "wbcommon/counter_timer.h"

namespace dovadavov_test {

namespace {

// Two hex digits per byte; a trailing odd digit is dropped and a non-hex pair makes stoi throw.
// For example, "0aff1" gives the bytes 10 and 255.
std::string unhex(const std::string& h) {
    std::string out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

// A missing or unreadable file gives an empty text, and nothing reports the failure.
std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string layoutsScript() {
    return readText(testDataPath("wb_layouts.py"));
}

std::string joinIds(const std::vector<QString>& ids) {
    std::string out;
    for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + ids[i].toStdString();
    return out;
}

std::string joinPaints(const std::list<PaintData>& list) {
    std::string out;
    for (const auto& p : list) out += (out.empty() ? "" : ",") + p.paint_id;
    return out;
}

}  // namespace

// Entries with the given action, in recording order; if none match, the list is empty.
std::vector<RecordingOwner::Elk> RecordingOwner::elkOf(const std::string& action) const {
    std::vector<Elk> out;
    for (const auto& e : elk)
        if (e.action == action) out.push_back(e);
    return out;
}

void RecordingOwner::resetClass() {
    ++resets;
    sessionText.clear();
    // Like a fresh class: the session text is emptied and the break status goes back to 1 until
    // setClassBreakInfo changes it.
    breakStatus = 1;
    calls.push_back("resetClass");
}

void RecordingOwner::setLoginSettings(std::uint32_t heartbeatInterval, std::uint32_t v) {
    heartbeat = heartbeatInterval;
    version = v;
    calls.push_back("setLoginSettings " + std::to_string(heartbeatInterval) + " " +
                    std::to_string(v));
}

void RecordingOwner::setClassDuration(std::uint32_t flagBit, std::uint8_t early,
                                      std::uint32_t duration, std::uint32_t leftDuration,
                                      std::uint32_t extra, const std::string& reserve) {
    calls.push_back("setClassDuration " + std::to_string(flagBit) + " " + std::to_string(early) +
                    " " + std::to_string(duration) + " " + std::to_string(leftDuration) + " " +
                    std::to_string(extra) + " " + reserve);
}

void RecordingOwner::setClassBreakInfo(std::uint8_t status,
                                       const std::vector<WHBreakItem>& breaks) {
    std::string text = "setClassBreakInfo " + std::to_string(status);
    for (const auto& b : breaks)
        text += " " + std::to_string(b.break_begintime) + "-" + std::to_string(b.break_endtime);
    calls.push_back(text);
    breakStatus = status;
}

void RecordingOwner::userListChange(const std::vector<WHUserItem>& users) {
    std::string text = "userListChange";
    for (const auto& u : users)
        text += " " + std::to_string(u.uid) + "/" + std::to_string(u.role) + "/" +
                std::to_string(u.terminalId) + "/" + u.status;
    calls.push_back(text);
}

void RecordingOwner::userInOutChange(std::uint32_t uid, std::uint16_t terminalId,
                                     std::uint8_t action, const std::vector<WHUserItem>& users) {
    calls.push_back("userInOutChange " + std::to_string(uid) + " " + std::to_string(terminalId) +
                    " " + std::to_string(action) + " " + std::to_string(users.size()));
}

void RecordingOwner::uerInfoChange(std::uint32_t uid, std::uint16_t terminalId,
                                   const std::string& status) {
    calls.push_back("uerInfoChange " + std::to_string(uid) + " " + std::to_string(terminalId) +
                    " " + status);
}

void RecordingOwner::addTagStar(std::uint32_t fromUid, std::uint32_t counts) {
    calls.push_back("addTagStar " + std::to_string(fromUid) + " " + std::to_string(counts));
}

void RecordingOwner::addHomeworkQuestion(std::uint32_t fromUid, std::uint32_t counts,
                                         std::uint32_t type, std::uint32_t index,
                                         const std::string& contentUrl) {
    calls.push_back("addHomeworkQuestion " + std::to_string(fromUid) + " " +
                    std::to_string(counts) + " " + std::to_string(type) + " " +
                    std::to_string(index) + " " + contentUrl);
}

void RecordingOwner::upElk(std::uint64_t startTick, const std::string& action,
                           const std::string& ext, const std::string& msg, std::int32_t result) {
    elk.push_back(Elk{startTick, action, ext, msg, result});
}

void RecordingOwner::loginResultStat(const std::string& description, const std::string& result) {
    loginResults.emplace_back(description, result);
}

int RecordingChannel::send(const std::uint8_t* data, int length) {
    // Copies each frame and returns result whatever it holds, so a test picks the send outcome.
    sent.emplace_back(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    return result;
}

std::vector<std::uint32_t> RecordingChannel::numbers() const {
    std::vector<std::uint32_t> out;
    // A frame that doesn't decode fails the current test through decoded's EXPECT, yet still adds
    // a number.
    for (const auto& f : sent) out.push_back(decoded(f).number());
    return out;
}

void SignalLog::attach(WHNetWork& net) {
    // The lambdas hold this, so the log has to outlive net's signals; WHNetworkTest resets net
    // first in TearDown.
    auto add = [this](std::string text) { events.push_back(std::move(text)); };
    QObject::connect(&net, &WHNetWork::sigNetCmd,
                     [add](int a, int b, int c, QVariant v1, QVariant v2) {
                         add("sigNetCmd " + std::to_string(a) + " " + std::to_string(b) + " " +
                             std::to_string(c) + " " + v1.toString().toStdString() + " " +
                             v2.toString().toStdString());
                     });
    QObject::connect(&net, &WHNetWork::sigStart, [add] { add("sigStart"); });
    QObject::connect(&net, &WHNetWork::sigLoadDefaultPage, [add] { add("sigLoadDefaultPage"); });
    QObject::connect(&net, &WHNetWork::sigAddFrame,
                     [add](int code, const QString& id, const QString& opaque) {
                         add("sigAddFrame " + std::to_string(code) + " " + id.toStdString() + " " +
                             opaque.toStdString());
                     });
    QObject::connect(&net, &WHNetWork::sigGo2Frame, [add](const QString& id, bool b) {
        add("sigGo2Frame " + id.toStdString() + " " + std::to_string(b));
    });
    QObject::connect(
        &net, &WHNetWork::sigUndo,
        [add](const uint32_t& uid, const QString& id, const std::vector<QString>& ids) {
            add("sigUndo " + std::to_string(uid) + " " + id.toStdString() + " " + joinIds(ids));
        });
    QObject::connect(
        &net, &WHNetWork::sigRedo,
        [add](const uint32_t& uid, const QString& id, const std::vector<QString>& ids) {
            add("sigRedo " + std::to_string(uid) + " " + id.toStdString() + " " + joinIds(ids));
        });
    QObject::connect(&net, &WHNetWork::sigClear, [add](const uint32_t& uid, const QString& id) {
        add("sigClear " + std::to_string(uid) + " " + id.toStdString());
    });
    QObject::connect(&net, &WHNetWork::sigUndoList,
                     [add](const std::list<PaintData>& list, const QString& id) {
                         add("sigUndoList " + id.toStdString() + " " + joinPaints(list));
                     });
    QObject::connect(&net, &WHNetWork::sigRedoList,
                     [add](const std::list<PaintData>& list, const QString& id) {
                         add("sigRedoList " + id.toStdString() + " " + joinPaints(list));
                     });
    QObject::connect(&net, &WHNetWork::sigPaintReq, [this, add](const VectogramDataBase* arg) {
        const PaintPacket* p = paintPacketOf(arg);
        ZQBlockBuffer buffer;
        ZQPack pack(buffer);
        // Paint requests are also kept in order as marshalled bytes in paintRecords, for byte
        // comparison beside the text line.
        marshalPaintPacket(p, pack);
        paintRecords.emplace_back(reinterpret_cast<const char*>(pack.data()), pack.size());
        add("sigPaintReq " + p->frameId + " " + p->paintId);
    });
    QObject::connect(&net, &WHNetWork::sigByeBye, [add] { add("sigByeBye"); });
    QObject::connect(&net, &WHNetWork::sigBeginClass, [add](quint32 uid, std::string req) {
        add("sigBeginClass " + std::to_string(uid) + " " + req);
    });
    QObject::connect(
        &net, &WHNetWork::sigStopClass, [add](quint32 uid, std::string req, quint32 reason) {
            add("sigStopClass " + std::to_string(uid) + " " + req + " " + std::to_string(reason));
        });
}

// A plain prefix match, so count("sigUndo") also counts the sigUndoList lines; "sigUndo " with its
// space counts only the undos.
std::size_t SignalLog::count(const std::string& prefix) const {
    std::size_t n = 0;
    for (const auto& e : events)
        if (e.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
}

std::map<std::string, std::string> pythonPackets(
    const std::vector<std::pair<std::string, std::string>>& layouts) {
    static int serial = 0;
    // The static serial gives each call in the process its own scratch file, for example
    // wb_layouts_1 and then wb_layouts_2.
    const std::string layoutFile = scratchPath("wb_layouts_" + std::to_string(++serial));
    {
        std::ofstream out(layoutFile);
        for (const auto& [name, expr] : layouts) out << name << '\t' << expr << '\n';
    }
    const auto r = orvtest::runPython(layoutsScript(), {"--layouts", layoutFile});
    // EXPECT rather than ASSERT: a script failure marks the test failed and still returns whatever
    // did parse.
    EXPECT_EQ(r.status, 0) << r.output;
    std::map<std::string, std::string> out;
    std::istringstream lines(r.output);
    std::string name, hex;
    while (lines >> name >> hex) out[name] = unhex(hex);
    EXPECT_EQ(out.size(), layouts.size()) << r.output;
    return out;
}

const std::vector<ServerSample>& allServerSamples() {
    // Runs the script once per process; every later call, even after a failed first run, returns
    // that same list.
    static const std::vector<ServerSample> samples = [] {
        std::vector<ServerSample> out;
        const auto r = orvtest::runPython(layoutsScript(), {"--all"});
        EXPECT_EQ(r.status, 0) << r.output;
        std::istringstream lines(r.output);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            ServerSample s;
            std::string hex, tails;
            // Each line holds a number, the frame in hex and a comma list of tails; empty entries
            // are skipped, so "3,,7" gives 3 and 7.
            fields >> s.number >> hex >> tails;
            s.frame = unhex(hex);
            std::istringstream t(tails);
            std::string one;
            while (std::getline(t, one, ','))
                if (!one.empty()) s.tails.push_back(std::stoul(one));
            out.push_back(s);
        }
        return out;
    }();
    return samples;
}

void deliver(WHNetWork& net, const std::string& frame) {
    ZQUnPack up(frame.data(), frame.size());
    WHPacketHeader header;
    // A frame whose header doesn't parse is dropped without any test failure; otherwise the body
    // goes to the handler for the header's message number.
    if (!popWHPacketHeader(up, header)) return;
    net.dispatchServerMessage(whMessageNumber(header.uri), up);
}

orvtest::WbFrame decoded(const std::string& frame) {
    orvtest::WbFrame f;
    // On a decode failure the test fails but goes on with whatever the frame holds.
    EXPECT_TRUE(orvtest::decodeWbFrame(frame, f));
    return f;
}

void expire(CounterTimer* timer) {
    // A failed ASSERT returns from this helper only; the calling test continues unless it checks
    // for a fatal failure.
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(timer->isActive()) << timer->objectName().toStdString();
    // Sends the timer event straight to the timer, as if its interval had run out, without waiting
    // for the event loop.
    QTimerEvent e(timer->timerId());
    QCoreApplication::sendEvent(timer, &e);
}

CounterTimer* timerOf(WHNetWork& net, const char* name) {
    // Searches net's children recursively by object name; it gives null when none matches, which
    // expire then reports.
    return net.findChild<CounterTimer*>(QString::fromLatin1(name));
}

int InProcessLink::send(const std::uint8_t* data, int length) {
    // The server handles the frame at once; its replies wait in its outbox until pump.
    server_.handle(
        std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)));
    return 0;
}

int InProcessLink::pump(WHNetWork& net) {
    int delivered = 0;
    // Replies can lead the network to send more, which the server answers in turn, so rounds
    // repeat until the outbox stays empty. The limit of 1000 rounds makes an endless exchange
    // still stop.
    for (int round = 0; round < 1000; ++round) {
        const auto replies = server_.takeOutbox();
        if (replies.empty()) break;
        for (const auto& r : replies) {
            deliver(net, r);
            ++delivered;
        }
    }
    return delivered;
}

// Order matters: the clock comes before the network so the network reads virtual time from its
// construction, and the channel and signal log are attached before any test step sends or emits.
void WHNetworkTest::SetUp() {
    // Ticks start well above 0 (0 means "no time" to the heartbeat table);
    // the wall clock then reads kWallMs.
    manualClock(kWallMs - 1'000'000).advanceMs(1'000'000);
    // Zeroed here and in TearDown so that an offset set by one test does not carry into the next.
    whnet::setServerTimeOffset(0);
    net = std::make_unique<WHNetWork>(&owner);
    net->setChannel(&channel);
    signalLog.attach(*net);
}

void WHNetworkTest::TearDown() {
    // The network is destroyed before the base tears down the manual clock.
    net.reset();
    whnet::setServerTimeOffset(0);
    ClassroomTest::TearDown();
}

void WHNetworkTest::goOnline(const std::string& session) {
    // Skips the login exchange: the state is set straight to Online and the owner gets the session
    // text.
    net->setState(Online);
    owner.sessionText = session;
}

}  // namespace dovadavov_test
