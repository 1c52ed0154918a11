#pragma once
// Stavlo: the process-wide facade of the reporting component. Every
// operation goes to the report manager; two are its own:
//   ZelRpt_UpLog   starts an asynchronous log upload (no result ever comes);
//   ZelRpt_SyncLog starts one and returns its context id at once; a waiting
//                  thread calls the caller's callback exactly once, with the
//                  manager's result or, after the wait (30000 ms), with
//                  {false, "UpLog timeout"}.
// The waiting threads are counted: when the module goes (the facade's static
// destruction) they stop waiting, deliver the time-out result and are joined
// before the code they run is unmapped.
//
// The interface is called on the host's UI thread; ZelRpt_UpLog may also come
// from other threads.
#include <QObject>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "wbcommon/istavlo.h"

class Stavlo : public QObject {
public:
    static Stavlo& instance();

    void init();
    void setLoginUser(std::string user);
    bool OnStartUp();
    std::string ZelRpt_SyncLog(QobUpLogReq request);
    bool ZelRpt_UpLog(QobUpLogReq request);
    void OnElkMsg(QobElkMsg msg);
    int CheckScene(const char* scene, int reserved1, int reserved2, void* reserved3);
    void setClientTexts(QobClientTexts texts);
    void LoginResultStat(QobLoginResult record);
    void reportClickStat(QobClickStat record);

    // How long ZelRpt_SyncLog waits (30000 ms); tests shorten it. Applies to
    // the calls that follow.
    static void setSyncWait(std::chrono::milliseconds wait);
    // Waiting threads that have not ended yet.
    std::size_t waiters() const;

private:
    Stavlo();
    ~Stavlo() override;
    void reapWaiters();

    struct Private;
    std::unique_ptr<Private> d;
};
