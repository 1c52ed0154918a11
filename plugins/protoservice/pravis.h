#pragma once
// Pravis: the process-wide core of the protocol service plug-in. It chooses
// the login library's log folder, initialises the library and registers the
// library's callbacks, which it turns into its own signals. Component objects
// connect these, queued, to their signals of the same names (PravisEntry).
//
// Threads: the library calls the callbacks on its own threads (transport
// delivery, login core); the signals are emitted there. token and credit are
// written there and read on the UI thread, under one lock. Made on first use
// and destroyed when the module unloads.
#include <QObject>
#include <cstdint>
#include <mutex>
#include <string>

class Pravis : public QObject {
    Q_OBJECT
public:
    static Pravis& instance();

    // Chooses the log folder from logPath (empty: the application-data
    // folder's studara/log/), initialises the library with it and, on
    // success, registers the seven callbacks. Returns the library's code.
    int init(const char* appId, const std::string& logPath, const char* appKey,
             std::uint32_t version, std::uint32_t versionNum, const char* lcid);

    std::string token() const;
    std::string credit() const;
    // The log folder handed to the library by the last init (UTF-8).
    std::string logPath() const;

Q_SIGNALS:
    void sig_KXBLogined(quint32 uid, const std::string& credit, const std::string& token,
                        bool isRelogin);
    void sig_KXBLoginEventCallback(quint32, qint32);
    void sig_KXBRefreshSMSEventCallback(qint32);
    void sig_KXBUpdateCreditEventCallback(quint32, const std::string&);
    void sig_KXBQueryEventCallback(const std::string& appid, const std::string& token,
                                   const std::string& context);
    void sig_ServiceDataCallback(quint32 svcType, const std::string& data);
    void sig_ServiceStatusCallback(quint32, qint32 status);
    void sig_ServiceReadyCallback();

private:
    Pravis();
    ~Pravis() override = default;

    static void onLogined(std::uint32_t uid, const char* credit, int creditLength,
                          const char* token, int tokenLength, bool isRelogin);
    static void onLoginEvent(std::uint32_t value, int code);
    static void onRefreshSms(int result);
    static void onUpdateCredit(std::uint32_t value, const char* text);
    static void onQuery(const char* appid, const char* token, const char* context);
    static void onData(int svcType, const char* data, int length);
    static void onStatus(int status);

    mutable std::mutex lock_;
    std::string token_;
    std::string credit_;
    std::string logPath_;
};
