#pragma once
// WHObject: the classroom plug-in's one root. It creates and owns every
// object of the classroom core, wires them through the two handler
// registries and holds the host's callback. The exports of
// dovadavov_api.h make and delete it; the window and canvas reach the core's
// objects through its getters. UI thread only.
//
// Deleting a root while one of its dispatches runs (destroy or UnInit from a
// handler) takes it out of service at once and deletes it when the
// dispatch has returned.
#include <QObject>

#include <cstdint>
#include <string>

#include "base/commgr/unk.h"
#include "plugins/dovadavov/core/dovadavov_api.h"
#include "plugins/dovadavov/core/wh_interfaces.h"
#include "wbcommon/istavlo.h"
#include "wbcommon/wb_utils.h"

class WHData;
class WHNetWork;
class WHPortavo;
class WHCommHandler;
class WHServerHandler;
class WHUpDownloadPolicy;
class WHClassContainer;
class WHPacketRegistry;
class WHUiTransferCallback;
class WHSubWinCallback;
class ZQClass;

class WHObject : public QObject, public IWHObject {
public:
    WHObject(void* hostContext, WHHostCallback hostCallback);
    ~WHObject() override;
    WHObject(const WHObject&) = delete;
    WHObject& operator=(const WHObject&) = delete;

    // The root between Init and UnInit; null otherwise.
    static WHObject* current();

    // Sends "app.readied".
    void enter();
    void leave();
    // Removes every transfer task and stops the class.
    void stop();

    // IWHObject
    void destroy() override;
    int start() override;
    IWHSubWinCallback* getSubWinCallback() override;
    IWHData* getIWHData() override;
    IWHNetwork* getIWHNetwork() override;

    // The host callback with the host's context; always 0.
    int sendToHost(int kind, const std::uint8_t* data, int length);

    WHData* getWHData() const { return data_; }
    WHPortavo* getPortavo() const { return portavo_; }
    WHUpDownloadPolicy* getUpDownloadPolicy() const { return upDownloadPolicy_; }
    ZQClass* getZQClass() const;
    IWHUiTransfer* getUiTransfer() const;
    WHUiTransferCallback* getUiTransferObject() const { return uiTransfer_; }
    IWHStatusNotify* getStatusNotifier() const;
    const ModulePath& getModulePaths() const { return modulePaths_; }

    // Report hooks: one ELK record each, handed to the reporting component.
    void onZelRpt_Event(std::string ext, std::string msg, std::string action, std::string module);
    void onZelRpt_Status(std::string action, std::string ext, std::string msg, std::string module);
    // startTick: a reading of the millisecond tick (win::tickCount64).
    void onZelRpt_UpElk(std::uint64_t startTick, std::string action, std::string ext,
                        std::string msg, std::int32_t result);

    // The entries' side: Init, SendData and UnInit.
    static void initRoot(void* hostContext, WHHostCallback hostCallback);
    static void receive(int kind, const std::uint8_t* data, int length);
    static void uninitRoot();

private:
    struct ReportIds {
        std::uint32_t studentUid = 0;
        std::uint32_t teacherUid = 0;
        std::uint32_t uid = 0;
        std::string sessionId;  // nothing fills it
        std::string lessonId;
    };

    // Deletes the root now, or after the dispatch that runs.
    static void release(WHObject* root);
    void refreshReportIds();
    std::string reportIdsText() const;
    void report(ElkRecord record, const char* logPrefix, bool writeLog);

    WHData* data_ = nullptr;
    WHNetWork* network_ = nullptr;
    WHPortavo* portavo_ = nullptr;
    WHCommHandler* commHandler_ = nullptr;
    WHServerHandler* serverHandler_ = nullptr;
    WHUpDownloadPolicy* upDownloadPolicy_ = nullptr;
    WHClassContainer* classContainer_ = nullptr;
    WHPacketRegistry* packetRegistry_ = nullptr;
    WHUiTransferCallback* uiTransfer_ = nullptr;
    WHSubWinCallback* subWin_ = nullptr;
    ModulePath modulePaths_;
    WHHostCallback hostCallback_ = nullptr;
    void* hostContext_ = nullptr;
    ReportIds reportIds_;

    int dispatchDepth_ = 0;
    bool deleteAfterDispatch_ = false;
};

// The reporting component's interface, or null when the component or the
// interface is missing. The reference goes with the pointer.
comptr<IStavlo> getReportComponent();
