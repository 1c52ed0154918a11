#include "installer/setup/halvin_decompressor.h"

#include <archive.h>
#include <archive_entry.h>

#include <chrono>
#include <thread>
#include <vector>

#include "installer/setup/disk_outputer.h"
#include "installer/setup/halvin_core.h"
#include "installer/setup/halvin_interfaces.h"
#include "installer/setup/payload.h"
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

struct ArchiveReader {
    archive* a = archive_read_new();
    ~ArchiveReader() { archive_read_free(a); }
    bool open(const void* data, std::size_t size) {
        return a && archive_read_support_format_7zip(a) == ARCHIVE_OK &&
               archive_read_open_memory(a, data, size) == ARCHIVE_OK;
    }
};

// The number of items: headers only, no item is decoded.
bool countItems(const void* data, std::size_t size, int* count) {
    ArchiveReader r;
    if (!r.open(data, size)) return false;
    archive_entry* e = nullptr;
    int n = 0, rc;
    while ((rc = archive_read_next_header(r.a, &e)) == ARCHIVE_OK) ++n;
    *count = n;
    return rc == ARCHIVE_EOF;
}

// The whole item into the buffer (reused between items, so it holds the
// largest so far).
bool readItem(archive* a, archive_entry* e, std::vector<unsigned char>& buffer, std::size_t* size) {
    std::size_t want = archive_entry_size_is_set(e) && archive_entry_size(e) > 0
                           ? static_cast<std::size_t>(archive_entry_size(e))
                           : 0;
    if (buffer.size() < want + 1) buffer.resize(want + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == buffer.size()) buffer.resize(buffer.size() * 2);
        const la_ssize_t n = archive_read_data(a, buffer.data() + got, buffer.size() - got);
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    *size = got;
    return true;
}

std::u16string shortName(const std::string& name) {
    std::string s = name;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    const std::size_t slash = s.rfind('/');
    return win::utf8ToUtf16(slash == std::string::npos ? s : s.substr(slash + 1));
}

}  // namespace

bool extractArchive(const void* data, std::size_t size, CDiskOutputer& outputer,
                    const QvThread* worker, std::string* failedItem) {
    if (failedItem) failedItem->clear();
    int count = 0;
    if (!countItems(data, size, &count)) {
        SetupLog::write(u"HalvinDecompressor::_decompress, the archive cannot be read.");
        return false;
    }
    ArchiveReader r;
    if (!r.open(data, size)) return false;
    std::vector<unsigned char> buffer;
    archive_entry* e = nullptr;
    int index = 0, rc = ARCHIVE_EOF;
    while (outputer.goOn() && (rc = archive_read_next_header(r.a, &e)) == ARCHIVE_OK) {
        const char* utf8 = archive_entry_pathname_utf8(e);
        if (!utf8) {
            SetupLog::write(u"HalvinDecompressor::_decompress, item %d has no readable name.",
                            index);
            if (failedItem) *failedItem = std::to_string(index);
            return false;
        }
        const std::string name = utf8;
        const mode_t type = archive_entry_filetype(e);
        if (archive_entry_hardlink(e) || (type != AE_IFREG && type != AE_IFDIR)) {
            outputer.skip(name,
                          type == AE_IFLNK || archive_entry_hardlink(e) ? u"link" : u"special");
        } else if (outputer.wants(name)) {
            const bool folder = type == AE_IFDIR;
            std::size_t length = 0;
            if (!folder && !readItem(r.a, e, buffer, &length)) {
                SetupLog::write(u"HalvinDecompressor::_decompress, decoding %s failed: %S",
                                win::utf8ToUtf16(name).c_str(), archive_error_string(r.a));
                return false;
            }
            if (!outputer.output(name, folder, buffer.data(), length,
                                 static_cast<unsigned>(archive_entry_perm(e)))) {
                if (failedItem) *failedItem = name;
                return false;
            }
        }
        outputer.progress(index, count, shortName(name));
        ++index;
        if (worker && worker->stopRequested()) return false;
    }
    if (rc != ARCHIVE_EOF) {
        SetupLog::write(u"HalvinDecompressor::_decompress, reading the archive failed: %S",
                        archive_error_string(r.a));
        return false;
    }
    return true;
}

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
    core_.cleanUpFile();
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
        core_.cleanUpFile();
        ok = extract(payload.data(), payload.size(), false);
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
    return extract(payload.data(), payload.size(), true);
}

bool HalvinDecompressor::extract(const void* data, std::size_t size, bool checkStop) {
    CDiskOutputer outputer(installDir_, observer_);
    return extractArchive(data, size, outputer, checkStop ? this : nullptr, &failedItem_);
}

int HalvinDecompressor::_isZQRunning() const {
    const std::string exe = win::utf16ToUtf8(installDir_) + win::utf16ToUtf8(kAppName);
    const std::vector<int> found = win::findProcessesByExecutable(exe);
    return found.empty() ? 0 : found.front();
}

void HalvinDecompressor::_quitApp(int pid) {
    if (win::postLocalMessage(kClientMainFrame, kQuitRequestMessage, 0, 0))
        SetupLog::write(
            u"HalvinDecompressor::_quitApp, post message (WM_APP + 601) to app for quit.");
    if (!win::requestProcessExit(pid)) {
        SetupLog::write(
            u"HalvinDecompressor::_quitApp, OpenProcess return NULL, app already quit.");
        return;
    }
    const bool ended =
        exitWaiter_ ? exitWaiter_(pid, kQuitWaitMs) : win::waitForProcess(pid, kQuitWaitMs);
    if (ended) return;
    SetupLog::write(
        u"HalvinDecompressor::_quitApp, WaitForSingleObject time-out, will terminate process.");
    win::terminateProcess(pid);
    win::waitForProcess(pid, kKilledWaitMs);
}
