/*
 * Keeps the process's recorder window, which outside tools talk to. It holds a set of receiver ids
 * guarded by one mutex; registerReceiver or a start message adds to it, and unregisterReceiver or
 * a stop message removes from it. Live samples, completion notices and message-window posts go out
 * through the PerfWndTransport picked on the first instance() call: the installed factory, the
 * default one, or a do-nothing transport once quitting has begun. Incoming messages reach
 * onMessage and onCopyData, and onCopyData accepts a new log path only when it names a file
 * directly inside the log folder. Once the quit flag is set, each receiver operation and handler
 * returns at once.
 */
#include "base/perflog/perfwnd.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/log/zellog.h"
#include "base/perflog/perfconfig.h"
#include "base/perflog/perfrecord.h"
#include "base/perflog/plgwriter.h"
#include "platform/win/strings.h"

namespace Perf {

namespace {
// Only QuitPerfLog stores to it, always true. Relaxed loads suffice because it only gates work and
// guards no data.
std::atomic<bool> g_quit{false};
std::atomic<CPerfWnd*> g_wnd{nullptr};
// Read only by the first instance() call, so a factory set after that has no effect on the window.
std::atomic<PerfWndTransportFactory> g_factory{nullptr};

// Used when no transport was created (quit already set, or the factory gave null), so the window
// never needs a null check; every call is dropped.
class NullTransport : public PerfWndTransport {
public:
    void post(std::uint32_t, std::uint32_t, std::uint64_t, std::uint64_t) override {}
    void sendCopyData(std::uint32_t, std::uint32_t, const void*, std::size_t) override {}
    void postToMsgWnd(std::uint32_t, std::uint64_t, std::uint64_t) override {}
};
}  // namespace

void QuitPerfLog() {
    g_quit = true;
}
bool PerfQuitFlag() {
    return g_quit.load(std::memory_order_relaxed);
}

void SetPerfWndTransportFactory(PerfWndTransportFactory factory) {
    g_factory = factory;
}

CPerfWnd& CPerfWnd::instance() {
    static CPerfWnd* wnd = [] {
        PerfWndTransport* t = nullptr;
        if (!PerfQuitFlag()) {
            auto f = g_factory.load();
            if (!f) f = DefaultPerfWndTransportFactory();
            t = f().release();  // lives with the window, to the end of the process
        }
        if (!t) t = new NullTransport();
        auto* w = new CPerfWnd(t);
        // Stored before start(), so a receiving thread that the transport starts finds the window
        // through existing().
        g_wnd = w;
        t->start();
        return w;
    }();
    return *wnd;
}

CPerfWnd* CPerfWnd::existing() {
    return g_wnd.load();
}

CPerfWnd::CPerfWnd(PerfWndTransport* transport) : transport_(transport) {}

// Returns a copy, so callers iterate and call the transport without holding lock_; a receiver
// removed meanwhile may still get that message.
std::set<std::uint32_t> CPerfWnd::receivers() const {
    std::lock_guard<std::mutex> g(lock_);
    return receivers_;
}

void CPerfWnd::registerReceiver(std::uint32_t window) {
    // Id 0 is refused, so 0 never enters the set. A duplicate id leaves the set unchanged but
    // still calls StartPerfLog again.
    if (PerfQuitFlag() || window == 0) return;
    {
        std::lock_guard<std::mutex> g(lock_);
        receivers_.insert(window);
    }
    StartPerfLog(nullptr);
}

void CPerfWnd::unregisterReceiver(std::uint32_t window) {
    if (PerfQuitFlag()) return;
    {
        std::lock_guard<std::mutex> g(lock_);
        // An unregistered id returns here without ending the log or posting anything.
        if (!receivers_.erase(window)) return;
    }
    EndPerfLog();  // the file, then 0x800F (3) to the receivers still registered
    transport_->postToMsgWnd(kPerfLogMsgWndMsg, 0, 1);
    // The removed window is no longer in receivers_, so it is told of completion separately.
    transport_->post(window, kPerfWndMsg, 3, 0);
}

void CPerfWnd::send(std::uint32_t kind, const void* data, std::size_t size) {
    if (PerfQuitFlag()) return;
    // sendCopyData waits on each receiver in turn, so this call takes longer with more receivers.
    for (std::uint32_t r : receivers()) transport_->sendCopyData(r, kind, data, size);
}

void CPerfWnd::notifyComplete() {
    if (PerfQuitFlag()) return;
    for (std::uint32_t r : receivers()) transport_->post(r, kPerfWndMsg, 3, 0);
}

void CPerfWnd::onMessage(std::uint32_t msg, std::uint64_t wParam, std::uint64_t lParam) {
    if (PerfQuitFlag() || msg != kPerfWndMsg) return;
    // lParam carries the tool's receiver id; its high 32 bits are dropped.
    const auto window = static_cast<std::uint32_t>(lParam);
    if (wParam == 0) {
        transport_->postToMsgWnd(kPerfLogMsgWndMsg, 0, 0);
        // A start with lParam 0 enables recording without adding a receiver or starting the log.
        if (window) {
            {
                std::lock_guard<std::mutex> g(lock_);
                receivers_.insert(window);
            }
            StartPerfLog(nullptr);
        }
        CPerfConfig::instance().enableAll();
    } else if (wParam == 1) {
        // Stop goes through unregisterReceiver, so an unknown id ends nothing, yet the config is
        // still disabled.
        unregisterReceiver(window);
        CPerfConfig::instance().disableAll();
    }
}

void CPerfWnd::onCopyData(std::uint32_t kind, const void* data, std::size_t size) {
    if (kind != kCopyDataLogPath || PerfQuitFlag() || !data) return;
    // A path longer than the buffer is refused rather than cut: a cut path
    // would name some other file.
    const std::size_t units = size / 2;
    std::u16string path;
    for (std::size_t i = 0; i < units; ++i) {
        char16_t c;
        std::memcpy(&c, static_cast<const char*>(data) + 2 * i, 2);
        // Stops at the first zero unit; data without one uses every unit.
        if (c == 0) break;
        path.push_back(c);
    }
    // With kPathBufferUnits at 1024, the 259 bound decides: 259 units pass, 260 are refused.
    if (path.size() >= kPathBufferUnits || path.size() > 259) {
        ZELLOG("PerfLog", 2) << "perf window: log path too long, ignored";
        return;
    }
    // Any process of the user may send this: the file it names is
    // overwritten, so it must lie in the log folder.
    if (!IsInsidePerfLogFolder(win::utf16ToUtf8(path))) {
        ZELLOG("PerfLog", 2) << "perf window: log path outside the log folder, ignored";
        return;
    }
    SetPerfLogFile(win::asUShort(path.c_str()));
}

bool IsInsidePerfLogFolder(const std::string& path) {
    namespace fs = std::filesystem;
    if (path.empty()) return false;
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(PerfLogFolder(), ec);
    if (ec) return false;
    const fs::path p = fs::weakly_canonical(fs::path(path), ec);
    // A result that is still relative is refused rather than resolved against some directory.
    if (ec || !p.is_absolute()) return false;
    // Only a direct child of the folder passes: /log/a.plg is accepted, but /log/sub/a.plg and
    // /log/../x.plg are not.
    if (p.parent_path() != folder) return false;
    // An existing symbolic link could point anywhere.
    if (fs::is_symlink(fs::symlink_status(p, ec))) return false;
    return p.has_filename();
}

}  // namespace Perf
