#pragma once
// HalvinDecompressor: the extraction worker. It closes a running client of
// the install folder and unpacks the payload (a 7z archive mapped from the
// program file) item by item, in archive order, through a CDiskOutputer;
// once every item has decoded and can be put into place, it has the old
// caches and version folders removed and the items put into place.
//
// Interactive mode runs on its own thread (start(true)); it reports to the
// observer from there and touches nothing else of the user-interface
// thread, which only sets the stop and force-quit flags. Silent mode runs on
// the calling thread (start(false)). An item that is refused or cannot be
// written is reported as a failed item (onDecompressFail), every other end
// as the finish (onDecompressFinish).
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

#include "installer/qvui/core/qvthread.h"

class HalvinCore;
class IHalvinObserver;
class PayloadResource;

class HalvinDecompressor : public QvThread {
public:
    HalvinDecompressor(HalvinCore& core, IHalvinObserver* observer);
    ~HalvinDecompressor() override;

    // The install folder (ending in '/').
    void setInstallDir(const std::u16string& path);
    // async: execute() on a new thread; otherwise the silent run, here.
    bool start(bool async);
    // The user agreed to have the running client closed.
    void forceQuit();

    // The program file whose payload is unpacked (tests); default the
    // running program.
    void setPayloadPath(const std::string& path) { payloadPath_ = path; }
    // Waits up to timeoutMs for the asked client to end; true when it has.
    // The default waits for the process; tests watch the client instead.
    using ExitWaiter = std::function<bool(int pid, int timeoutMs)>;
    void setExitWaiter(ExitWaiter waiter) { exitWaiter_ = std::move(waiter); }

    // The process id of a client running from the install folder; 0 when none.
    int _isZQRunning() const;
    // Asks that client to quit (its main frame's quit message and SIGTERM),
    // then kills it when it has not ended in time. A process that is not a
    // client of the install folder is left alone, and the quit message goes
    // only to a main frame of the process itself.
    void _quitApp(int pid);

protected:
    void run() override;

private:
    // The client executable of the install folder, and whether the process
    // runs it.
    std::string clientExe() const;
    bool isClientProcess(int pid) const;
    void execute();
    void _syncDecompress();
    bool _decompress();
    bool extract(const PayloadResource& payload, bool checkStop);
    // The outcome to the observer: a failed item, or the finish.
    void report(bool ok);

    HalvinCore& core_;
    IHalvinObserver* observer_;
    std::u16string installDir_;
    std::string payloadPath_ = "/proc/self/exe";
    ExitWaiter exitWaiter_;
    std::atomic<bool> forceQuit_{false};
    std::string failedItem_;
};
