#pragma once
// Brenlo: the process-wide core of the upload plug-in, a QObject on the
// host's UI thread. It keeps the temporary object-storage credentials from
// the web API, checks every 120 s against the GMT clock whether they are
// about to expire (300 s margin) and asks for new ones in time, and hands
// uploads to the object-storage manager.
//
// Threads: the timer and every slot run on the UI thread; the deadline and
// the retry count are touched only there. A credential answer arrives on a
// web API thread and reaches slotOnAuth queued. UpLoadLog from another
// thread reaches slotUplog queued. GetConfig and UpLoadPublic may be called
// from any thread: the configuration and the credentials are read under a
// lock. Made on first use (moved to the application's thread when first
// used elsewhere) and destroyed when the module unloads.
#include <QObject>
#include <QTimer>
#include <memory>
#include <mutex>
#include <string>

#include "plugins/upload/brenlo_types.h"
#include "plugins/upload/webport/iwebapiport.h"

struct BrenloPrivate;

class Brenlo : public QObject {
    Q_OBJECT
public:
    static Brenlo& instance();

    // Asks the web API for credentials; the callback (may be empty) gets them
    // on the web API's thread.
    virtual void getAliAuth(AliAuthCb callback);
    virtual void Init(std::string endpoint, std::string logBucket, std::string publicBucket);
    virtual bool UpLoadLog(ZelAliLogReq request);
    virtual bool UpLoadPublic(std::string localPath, std::string objectName,
                              ZelAli::OSSResultCb callback);
    virtual void DeInit();
    OssConfig GetConfig() const;

    // The renewal deadline (0: none) and the check timer, for tests.
    int localTimestamp() const;
    bool checkRunning() const;
    int checkInterval() const;

    // The current time as a GMT stamp (seconds, through the conversion below);
    // -1 when the clock cannot be read.
    static int gmtTimestamp();
    // A date and time text as a stamp: integers read at offsets 0 (year),
    // 5 (month), 8 (day), 11 (hour), 14 (minute) and 17 (second), the
    // separators between unchecked; a missing field reads 0.
    static int stampOf(const std::string& text);

Q_SIGNALS:
    void signalUpLog(ZelAliLogReq request);
    void signalOnTest(LogCbRes res);
    void signalOnAuth(apiconst::ALiYunAuthorizatio auth);
    void signalOnCheck();

public Q_SLOTS:
    void slotOnTest(LogCbRes res);
    void slotOnAuth(apiconst::ALiYunAuthorizatio auth);
    void slotTimeout();
    void slotUplog(ZelAliLogReq request);

private:
    Brenlo();
    ~Brenlo() override;

    void onExpireTime(const std::string& expiration);
    apiconst::ALiYunAuthorizatio authCopy() const;

    std::unique_ptr<BrenloPrivate> d;
};
