#include "installer/setup/halvin_decompressor.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "installer/setup/disk_outputer.h"
#include "installer/setup/halvin_core.h"
#include "installer/setup/halvin_interfaces.h"
#include "installer/setup/payload.h"
#include "installer/setup/payload_extract.h"
#include "installer/setup/setup_log.h"
#include "installer/setup/setup_texts.h"
#include "platform/win/endpoint.h"
#include "platform/win/process_control.h"
#include "platform/win/strings.h"

namespace {

// A running client that survives being killed would keep the closing loop
// going; it gets this many rounds.
constexpr int kCloseTries = 5;
// The time a client gets to end after the quit request before it is killed.
constexpr int kQuitWaitMs = 500;
// A killed process ends at once; this only bounds the wait for its end.
constexpr int kKilledWaitMs = 5000;

}  // namespace

HalvinDecompressor::HalvinDecompressor(HalvinCore& core, IHalvinObserver* observer)
    : core_(core), observer_(observer) {}

HalvinDecompressor::~HalvinDecompressor() {
    stop();
}

void HalvinDecompressor::setInstallDir(const std::u16string& path) {
    installDir_ = path;
}

bool HalvinDecompressor::start(bool async) {
    if (async) return QvThread::start();
    _syncDecompress();
    return true;
}

void HalvinDecompressor::forceQuit() {
    SetupLog::write(u"HalvinDecompressor::forceQuit, User want to force quit app.");
    forceQuit_.store(true, std::memory_order_release);
}

void HalvinDecompressor::run() {
    execute();
}

void HalvinDecompressor::execute() {
    failedItem_.clear();
    SetupLog::write(u"HalvinDecompressor::execute, aync decompress.");
    if (_isZQRunning() != 0) {
        observer_->onClientRunning();
        // The user is asked on the other thread; the answer comes as one of
        // the two flags.
        while (!forceQuit_.load(std::memory_order_acquire)) {
            if (stopRequested()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        int pid = 0;
        for (int tries = 0; tries < kCloseTries && (pid = _isZQRunning()) != 0; ++tries)
            _quitApp(pid);
        if (pid != 0 && _isZQRunning() != 0)
            SetupLog::write(u"HalvinDecompressor::execute, the client still runs, going on.");
    }
    if (stopRequested()) return;
    const bool ok = _decompress();
    if (!ok) SetupLog::write(u"HalvinDecompressor::execute, _decompress return false.");
    report(ok);
}

void HalvinDecompressor::_syncDecompress() {
    failedItem_.clear();
    SetupLog::write(u"HalvinDecompressor::_syncDecompress begin [silence model].");
    if (_isZQRunning() != 0) {
        SetupLog::write(u"HalvinDecompressor::_syncDecompress, _isZQRunning return true.");
        observer_->onClientRunning();
        return;
    }
    PayloadResource payload;
    bool ok = false;
    if (payload.load(payloadPath_)) {
        ok = extract(payload, false);
    } else {
        SetupLog::write(
            u"HalvinDecompressor::_load7zDataFromResource, Find resource(bin.7z) fail.");
    }
    report(ok);
}

void HalvinDecompressor::report(bool ok) {
    if (!ok && !failedItem_.empty())
        observer_->onDecompressFail(win::utf8ToUtf16(failedItem_));
    else
        observer_->onDecompressFinish(ok);
}

bool HalvinDecompressor::_decompress() {
    PayloadResource payload;
    if (!payload.load(payloadPath_)) {
        SetupLog::write(
            u"HalvinDecompressor::_load7zDataFromResource, Find resource(bin.7z) fail.");
        SetupLog::write(u"HalvinDecompressor::_decompress, _load7zDataFromResource fail.");
        return false;
    }
    return extract(payload, true);
}

bool HalvinDecompressor::extract(const PayloadResource& payload, bool checkStop) {
    CDiskOutputer outputer(installDir_, observer_);
    // The old caches and version folders go only once the whole payload has
    // decoded and can be put into place: a payload that cannot be installed
    // whole leaves the installation as it was.
    outputer.setBeforePlacing([this] { core_.cleanUpFile(); });
    return extractArchive(payload, outputer, checkStop ? this : nullptr, &failedItem_);
}

int HalvinDecompressor::_isZQRunning() const {
    const std::vector<int> found = win::findProcessesByExecutable(clientExe());
    return found.empty() ? 0 : found.front();
}

std::string HalvinDecompressor::clientExe() const {
    return win::utf16ToUtf8(installDir_) + win::utf16ToUtf8(kAppName);
}

bool HalvinDecompressor::isClientProcess(int pid) const {
    const std::vector<int> found = win::findProcessesByExecutable(clientExe());
    return std::find(found.begin(), found.end(), pid) != found.end();
}

void HalvinDecompressor::_quitApp(int pid) {
    // Only this installation's client: another one may hold the main frame's
    // name, or the number may have gone to another program meanwhile.
    if (!isClientProcess(pid)) {
        SetupLog::write(
            u"HalvinDecompressor::_quitApp, process %d is not the client of this installation, "
            u"left alone.",
            pid);
        return;
    }
    if (win::postLocalMessageToProcess(kClientMainFrame, pid, kQuitRequestMessage, 0, 0))
        SetupLog::write(
            u"HalvinDecompressor::_quitApp, post message (WM_APP + 601) to app for quit.");
    if (!win::requestProcessExit(pid)) {
        SetupLog::write(
            u"HalvinDecompressor::_quitApp, OpenProcess return NULL, app already quit.");
        return;
    }
    const bool ended =
        exitWaiter_ ? exitWaiter_(pid, kQuitWaitMs) : win::waitForProcess(pid, kQuitWaitMs);
    if (ended || !isClientProcess(pid)) return;
    SetupLog::write(
        u"HalvinDecompressor::_quitApp, WaitForSingleObject time-out, will terminate process.");
    win::terminateProcess(pid);
    win::waitForProcess(pid, kKilledWaitMs);
}
