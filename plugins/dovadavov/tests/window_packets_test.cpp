// The host's window packets and the sub-window they drive.
#include <gtest/gtest.h>

#include <QWidget>

#include <map>
#include <memory>
#include <string>

#include "plugins/dovadavov/core/host_windows.h"
#include "plugins/dovadavov/core/wh_subwincallback.h"
#include "plugins/dovadavov/core/wh_wnd_packets.h"
#include "plugins/dovadavov/tests/support/core_host.h"
#include "plugins/dovadavov/window/wh_mainwidget.h"
#include "plugins/dovadavov/window/wh_view.h"
#include "testing/log_capture.h"
#include "testing/python_fixture.h"

namespace {

using dovadavov_test::CoreHost;
using dovadavov_test::hexOf;
using Fields = orvtest::ClassroomHost::WindowFields;

// The same value is written as the parent of the create and createHidden packets, while
// createUnknown uses a parent that no test registers.
constexpr std::uint64_t kParent = 0x1234567890ABCDEFULL;

// name -> bytes of the packet as Python builds it (host link type word
// included).
const std::map<std::string, std::string>& pythonPackets() {
    // The static lambda runs the Python script once per test program, and every test shares the
    // parsed map.
    static const std::map<std::string, std::string> packets = [] {
        const auto r = orvtest::runPython(R"PY(
import struct
def t8(b): return struct.pack('<H', len(b)) + b
def wt(s):
    b = s.encode('utf-16-le')
    return struct.pack('<I', len(b)) + b
def wnd(parent, x, y, w, h, visible):
    return (t8(b'tag') + struct.pack('<III', 1, 2, 77) + struct.pack('<Q', parent)
            + struct.pack('<iiIIB', x, y, w, h, visible))
def packet(uri, body): return struct.pack('<III', 1, 8 + len(body), uri) + body
url = struct.pack('<I', 1) + wt('网址 one') + wt('two') + struct.pack('<I', 1) + t8(b'k') + wt('值')
out = {
    'create': packet(0x80003, wnd(0x1234567890ABCDEF, 10, -20, 800, 600, 1) + url),
    'createHidden': packet(0x80003, wnd(0x1234567890ABCDEF, 0, 0, 400, 300, 0) + url),
    'createUnknown': packet(0x80003, wnd(0x42, 0, 0, 400, 300, 1) + url),
    'size': packet(0x80004, wnd(0, -5, 6, 640, 480, 1)),
    'show': packet(0x80005, wnd(0, 0, 0, 0, 0, 1)),
    'hide': packet(0x80006, t8(b'h')),
    'other': packet(0x80007, wnd(0, 0, 0, 0, 0, 1)),
}
for k, v in out.items(): print(k, v.hex())
)PY");
        EXPECT_EQ(r.status, 0) << r.output;
        std::map<std::string, std::string> m;
        std::istringstream in(r.output);
        std::string name, hex;
        // Each output line is a name and a hex string; each pair of hex digits becomes one byte,
        // and a final odd digit is dropped by the i + 1 < size bound.
        while (in >> name >> hex) {
            std::string bytes;
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            m[name] = bytes;
        }
        return m;
    }();
    return packets;
}

WHMainWidget* mainWidget(CoreHost& host) {
    // Before any create packet has succeeded this returns null, as the unknown-parent test
    // expects.
    return static_cast<WHSubWinCallback*>(host.root()->getSubWinCallback())->mainWidget();
}

TEST(WindowPackets, TheFixtureBuildsThePythonBytes) {
    Fields f;
    f.tag = "tag";
    f.value1 = 1;
    f.value2 = 2;
    f.handle = 77;
    f.parent = kParent;
    f.x = 10;
    f.y = -20;
    f.width = 800;
    f.height = 600;
    f.text1 = u"网址 one";
    f.text2 = u"two";
    f.params = {{"k", u"值"}};
    EXPECT_EQ(hexOf(orvtest::ClassroomHost::windowPacket(0x80003, f)),
              hexOf(pythonPackets().at("create")));
    // Marshalling writes the same layout.
    PuCreateUrlWndPacket p;
    // Skips the 12-byte header that packet() writes as three 32-bit words: 1, then 8 plus the
    // body's length, then the packet kind; what is left is the body alone, which unmarshal must
    // use up exactly.
    ZQUnPack up(pythonPackets().at("create").data() + 12, pythonPackets().at("create").size() - 12);
    p.unmarshal(up);
    EXPECT_FALSE(up.hasError());
    EXPECT_EQ(up.remaining(), 0u);
    EXPECT_EQ(p.wnd.parent, kParent);
    EXPECT_EQ(p.url.text1, u"网址 one");
    ASSERT_EQ(p.url.params.size(), 1u);
    EXPECT_EQ(p.url.params[0].second, u"值");
    ZQBlockBuffer buf;
    ZQPack pack(buf);
    p.marshal(pack);
    // Marshalling the unpacked packet again must give back the body byte for byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pack.data()), pack.size()),
              pythonPackets().at("create").substr(12));
    std::ostringstream trace;
    p.trace(trace);
    EXPECT_EQ(trace.str(), "trace Marshallable [ not immplement ]");
}

TEST(WindowPackets, CreateInARegisteredParentThenSizeShowAndHide) {
    orvtest::LogCapture log;
    QWidget parent;
    parent.resize(1000, 800);
    // The parent must be registered before the create packet arrives, so that its parent value can
    // be looked up.
    registerHostWindow(kParent, &parent);
    CoreHost host;
    host.clear();
    host.sendData(0, pythonPackets().at("create"));
    ASSERT_EQ(host.messagesOf("app.windowCreated").size(), 1u);
    EXPECT_EQ(host.messagesOf("app.windowCreated")[0].text,
              R"({"cmd":"app.windowCreated","data":{"code":0}})");
    WHMainWidget* w = mainWidget(host);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget(), &parent);
    EXPECT_EQ(w->objectName(), "WhiteBoardMainWidget");
    EXPECT_EQ(w->geometry(), QRect(10, -20, 800, 600));
    ASSERT_NE(w->view(), nullptr);
    EXPECT_EQ(w->view()->objectName(), "zqWhiteBoardView");
    EXPECT_TRUE(w->view()->testAttribute(Qt::WA_NativeWindow));
    EXPECT_FALSE(w->isHidden());
    EXPECT_EQ(log.countPrefix(
                  u"WHCommHandler onServer PuCreateUrlWndPacket visible:1, handle:77, parent:"),
              1u);

    // A second create reports code 1 and leaves the first widget in place.
    host.sendData(0, pythonPackets().at("create"));  // exists already
    EXPECT_EQ(host.messagesOf("app.windowCreated")[1].data["code"], 1);
    EXPECT_EQ(mainWidget(host), w);

    host.sendData(0, pythonPackets().at("size"));
    EXPECT_EQ(w->geometry(), QRect(-5, 6, 640, 480));
    EXPECT_EQ(
        log.count(u"WHCommHandler onServer PuSizeWndPacket  x:-5, y:6, width:640, height:480"), 1u);
    host.sendData(0, pythonPackets().at("hide"));
    EXPECT_TRUE(w->isHidden());
    host.sendData(0, pythonPackets().at("show"));
    EXPECT_FALSE(w->isHidden());
    // The packet under the key other adds no windowCreated message.
    host.sendData(0, pythonPackets().at("other"));
    EXPECT_EQ(host.messagesOf("app.windowCreated").size(), 2u);

    // The window belongs to the host's window: the root leaves it there.
    host.uninit();
    EXPECT_EQ(parent.findChildren<WHMainWidget*>().size(), 1);
    registerHostWindow(kParent, nullptr);
}

TEST(WindowPackets, AnUnknownParentFailsAndAHiddenCreateHides) {
    QWidget parent;
    registerHostWindow(kParent, &parent);
    CoreHost host;
    host.sendData(0, pythonPackets().at("createUnknown"));
    // An unregistered parent is answered with code -2 and no widget is made; a create whose
    // visible byte is 0 succeeds with code 0 but leaves the widget hidden.
    EXPECT_EQ(host.messagesOf("app.windowCreated").at(0).data["code"], -2);
    EXPECT_EQ(mainWidget(host), nullptr);
    host.sendData(0, pythonPackets().at("createHidden"));
    EXPECT_EQ(host.messagesOf("app.windowCreated").at(1).data["code"], 0);
    ASSERT_NE(mainWidget(host), nullptr);
    EXPECT_TRUE(mainWidget(host)->isHidden());
    registerHostWindow(kParent, nullptr);
    // A host window that is gone is unknown again.
    {
        // gone is destroyed at the closing brace, and the lookup afterwards must no longer find
        // it.
        QWidget gone;
        registerHostWindow(99, &gone);
    }
    EXPECT_EQ(findHostWindow(99), nullptr);
}

TEST(WindowPackets, CutPacketsAreCarriedOutWithZeros) {
    CoreHost host;
    const std::string& create = pythonPackets().at("create");
    // Without a parent value the window is the plug-in's own, deleted with it.
    for (std::size_t n : {4u, 8u, 12u, 20u}) host.sendData(0, create.substr(0, n));
    // 4 and 8 bytes name no packet kind; 12 and 20 both create.
    ASSERT_EQ(host.messagesOf("app.windowCreated").size(), 2u);
    EXPECT_EQ(host.messagesOf("app.windowCreated")[0].data["code"], 0);
    EXPECT_EQ(host.messagesOf("app.windowCreated")[1].data["code"], 1);
    // QPointer clears itself when the widget is deleted, so the deletion by uninit can be checked
    // without touching freed memory.
    QPointer<WHMainWidget> w = mainWidget(host);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->geometry().size(), QSize(0, 0));
    EXPECT_EQ(w->parentWidget(), nullptr);
    host.uninit();
    EXPECT_FALSE(w);
}

}  // namespace
