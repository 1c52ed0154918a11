#pragma once
// The installer's quit request, as the host honours it: the window message
// WM_APP + 601 (33369) to the client's main frame, which here is the local
// endpoint of the main frame's window class name (platform/win/endpoint.h),
// and SIGTERM, with which the installer ends a client that did not quit.
// Either calls the handler once, on the UI thread.
//
// One watcher at a time: it owns SIGTERM's handling while it lives and puts
// the previous handling back when it goes. A second client of the same user
// finds the endpoint taken; it then listens for SIGTERM only.
#include <QObject>
#include <QSocketNotifier>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace win {
class LocalEndpoint;
}

class QuitWatcher : public QObject {
public:
    static constexpr std::uint32_t kQuitRequestMessage = 0x8000 + 601;
    static constexpr const char* kMainFrameName =
        "ORVANTO MAIN FRAME | A6EA34EF-5D98-4f8c-BCBB-9FDC606B6A99";

    // The handler gets "message" or "signal".
    explicit QuitWatcher(std::function<void(const std::string& why)> onQuit,
                         QObject* parent = nullptr);
    ~QuitWatcher() override;
    QuitWatcher(const QuitWatcher&) = delete;
    QuitWatcher& operator=(const QuitWatcher&) = delete;

    // Whether the main frame's endpoint is this process's.
    bool hasEndpoint() const { return endpoint_ != nullptr; }

private:
    void onEndpoint();
    void onSignal();
    void fire(const std::string& why);

    std::function<void(const std::string&)> onQuit_;
    bool fired_ = false;
    std::unique_ptr<win::LocalEndpoint> endpoint_;
    std::unique_ptr<QSocketNotifier> endpointNotifier_;
    std::unique_ptr<QSocketNotifier> signalNotifier_;
};
