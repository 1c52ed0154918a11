#pragma once
// IStavlo: the interface of the reporting component "com.zq.stavlo"
// ("IStavlo_UUID"), with the records it takes. The web API library, the
// classroom and the reporting plug-in build against this one header; the
// records cross the interface by value, so their field order and types are
// fixed (all parties are built with one compiler and one standard library).
//
// Callers find the component through the host's component manager, query
// the interface, make the call and release it. Slots 0 to 6 are the shell's
// (IUnk, then IQVQComponent); the component's own follow from slot 7, in
// this order.
#include <cstdint>
#include <functional>
#include <string>

#include "base/commgr/unk.h"
#include "plugins/component/iqvqcomponent.h"

// One ELK message of the report component. The classroom knows it as
// ElkRecord.
struct QobElkMsg {
    bool flag = false;  // login only: updates the broker's login id, is not sent
    std::string type;   // "event", "status" or "statistics"
    std::string loginid;
    std::string action;
    std::string ext;
    std::string msg;
    std::string module;
    std::string moduleid;
    std::uint64_t delay = 0;
    std::int32_t result = 0;
    std::uint32_t uid = 0;
};
using ElkRecord = QobElkMsg;

// The result of one log upload.
struct QobLogResult {
    bool success = false;
    std::string message;
    std::string detail;
    std::string context = "qob_invalid_context";
};

// A log upload request.
struct QobUpLogReq {
    std::function<void(QobLogResult)> callback;
    std::string context = "qob_invalid_context";
    bool async = true;
    std::string lessonId;
    std::string name;
    std::int32_t type = 0;
    std::int32_t errCode = 0;
    std::string desc;
    std::u16string wideDesc;
    bool oncePerLesson = false;
    bool useWideDesc = false;
    bool reupload = false;
    std::u16string retryKey;
    std::u16string retryPath;
};

// The four texts of setClientTexts.
struct QobClientTexts {
    std::string text1;
    std::string text2;
    std::string text3;
    std::string text4;
};

// A login result, posted as the user action "EvtLoginResult".
struct QobLoginResult {
    std::string path;
    std::string duration;
    std::string label;
    std::string param;
    std::string from;
    std::string result;
};

// A click on a classroom control, posted as a user action of label "click".
// The classroom knows it as ClickStat: path is its source, eventId its event.
struct QobClickStat {
    std::string path;
    std::string eventId;
};
using ClickStat = QobClickStat;

struct IStavlo : IQVQComponent {
    virtual void init() = 0;                                  // 7
    virtual void setLoginUser(std::string user) = 0;          // 8
    virtual bool OnStartUp() = 0;                             // 9
    virtual std::string ZelRpt_SyncLog(QobUpLogReq req) = 0;  // 10
    virtual bool ZelRpt_UpLog(QobUpLogReq req) = 0;           // 11
    virtual void OnElkMsg(QobElkMsg msg) = 0;                 // 12
    virtual int CheckScene(const char* scene, int reserved1, int reserved2,
                           void* reserved3) = 0;              // 13
    virtual void setClientTexts(QobClientTexts texts) = 0;    // 14
    virtual void LoginResultStat(QobLoginResult result) = 0;  // 15
    virtual void reportClickStat(QobClickStat stat) = 0;      // 16
};
ORV_DECLARE_IID(IStavlo);
