/*
 * Builds the classroom root and wires its objects. Server data of kind 2 flows from the host to
 * the packet registry, then under key 2 to the server handler and the network. UI data of kind 0
 * flows to the UI transfer, whose registry hands both of its keys to the comm handler. The
 * destructor unhooks these links before deleting anything. g_root holds the single live root
 * between initRoot and uninitRoot. receive counts dispatch depth, so a release during a dispatch
 * defers deletion. Report hooks fill the ids lazily from the data object and pass ELK records to
 * the reporting component.
 */
#include "plugins/dovadavov/core/wh_object.h"

#include <new>

#include "base/log/zellog.h"
#include "platform/kavrin/kavrin.h"
#include "platform/win/clock.h"
#include "plugins/dovadavov/canvas/wh_class_container.h"
#include "plugins/dovadavov/canvas/zqclass.h"
#include "plugins/dovadavov/core/wh_commhandler.h"
#include "plugins/dovadavov/core/wh_data.h"
#include "plugins/dovadavov/core/wh_packet_registry.h"
#include "plugins/dovadavov/core/wh_portavo.h"
#include "plugins/dovadavov/core/wh_subwincallback.h"
#include "plugins/dovadavov/core/wh_uitransfercallback.h"
#include "plugins/dovadavov/core/wh_updownload_policy.h"
#include "plugins/dovadavov/whiteboard/wh_network.h"
#include "wbcommon/translator_loader.h"

namespace {

#define OBJ_LOG(tag) \
    CZelLog((tag), 1, "wh-object", static_cast<unsigned short>(__LINE__), __FUNCTION__)

// Read by receive and current. release and the destructor clear it before deletion, so no new
// dispatch reaches a root that is going away.
WHObject* g_root = nullptr;

// An anchor for the folder of this module's image.
void moduleAnchor() {}

}  // namespace

// The module path is found from the address of moduleAnchor, so its folder is the folder of the
// loaded module that holds this code.
WHObject::WHObject(void* hostContext, WHHostCallback hostCallback)
    : QObject(nullptr),
      modulePaths_(
          ModulePath::ofAddress(u"libdovadavov.so", reinterpret_cast<const void*>(&moduleAnchor))),
      hostCallback_(hostCallback),
      hostContext_(hostContext) {
    OBJ_LOG("ZelMediaWrap") << "WHObject app: new instance";
    // Before any of the classroom's objects connects a signal that carries
    // one of these types.
    registerClassroomMetaTypes();
    // Translations load from the folder found above, so modulePaths_ must be set before this line.
    // The destructor unloads them.
    TranslatorLoader::instance()->load(modulePaths_.getFolder(), u"2052");

    network_ = new WHNetWork(this);
    portavo_ = new WHPortavo(this, this);
    data_ = new WHData(this);
    // The class container takes network_, so network_ must be created first.
    classContainer_ = new WHClassContainer(this, network_);
    upDownloadPolicy_ = new WHUpDownloadPolicy(this);
    subWin_ = new WHSubWinCallback(this);
    packetRegistry_ = new WHPacketRegistry(this);
    uiTransfer_ = new WHUiTransferCallback(this);

    // The network gets the registry as its channel. The registry's send forwards to the host with
    // kind 2.
    network_->setChannel(packetRegistry_);

    serverHandler_ = new WHServerHandler(this);
    // Every server packet that the registry accepts is dispatched under key 2 to this handler.
    packetRegistry_->registerHandler(WHPacketRegistry::kServerKey, serverHandler_);

    commHandler_ = new WHCommHandler(this);
    // One comm handler serves both UI-transfer keys. The destructor must unregister it under both
    // before deleting it.
    uiTransfer_->registry().registerHandler(WHUiTransferCallback::kCommandKey, commHandler_);
    uiTransfer_->registry().registerHandler(WHUiTransferCallback::kWindowPacketKey, commHandler_);
    OBJ_LOG("ZelMediaWrap") << "WHObject app: init ok";
}

WHObject::~WHObject() {
    OBJ_LOG("ZelMediaWrap") << " ~WHObject begin:app: free instance";
    // Clearing g_root first stops receive and current from reaching this root while it is torn
    // down.
    if (g_root == this) g_root = nullptr;
    subWin_->destroy();
    // The channel is cut and the handlers are unregistered before any deletion, so no registry
    // keeps a pointer to a deleted handler.
    network_->setChannel(nullptr);
    packetRegistry_->unregisterHandler(WHPacketRegistry::kServerKey, serverHandler_);
    uiTransfer_->registry().unregisterHandler(WHUiTransferCallback::kCommandKey, commHandler_);
    uiTransfer_->registry().unregisterHandler(WHUiTransferCallback::kWindowPacketKey, commHandler_);
    delete serverHandler_;
    serverHandler_ = nullptr;
    delete commHandler_;
    commHandler_ = nullptr;
    delete upDownloadPolicy_;
    upDownloadPolicy_ = nullptr;
    delete packetRegistry_;
    packetRegistry_ = nullptr;
    delete subWin_;
    subWin_ = nullptr;
    delete uiTransfer_;
    uiTransfer_ = nullptr;
    delete classContainer_;
    classContainer_ = nullptr;
    delete network_;
    network_ = nullptr;
    delete data_;
    data_ = nullptr;
    // Pairs with the load in the constructor.
    TranslatorLoader::instance()->unload();
    OBJ_LOG("ZelMediaWrap") << " ~WHObject end : app: uninit ok";
    // The QObject base deletes portavo, its child.
}

WHObject* WHObject::current() {
    return g_root;
}

void WHObject::enter() {
    OBJ_LOG("ZelDovadAvov") << "WHObject enter -> transfer sendReadied";
    uiTransfer_->sendReadied();
}

void WHObject::leave() {
    OBJ_LOG("ZelDovadAvov") << "WHObject leave";
}

int WHObject::start() {
    OBJ_LOG("ZelDovadAvov") << "WHObject start -> zqclass start";
    ZQClass* c = getZQClass();
    // Returns 1 when there is no class; otherwise it returns the class's own result.
    return c ? c->start() : 1;
}

void WHObject::stop() {
    OBJ_LOG("ZelDovadAvov") << "WHObject stop -> updownloadPolicy removeAllTask";
    // Transfer tasks are cleared before the class stops; the stop happens only when a class
    // exists.
    upDownloadPolicy_->removeAllTasks();
    OBJ_LOG("ZelDovadAvov") << "WHObject stop -> zqclass stop";
    if (ZQClass* c = getZQClass()) c->stop();
}

void WHObject::destroy() {
    OBJ_LOG("ZelDovadAvov") << "WHObject destroy";
    release(this);
}

IWHSubWinCallback* WHObject::getSubWinCallback() {
    return subWin_;
}

IWHData* WHObject::getIWHData() {
    return data_;
}

IWHNetwork* WHObject::getIWHNetwork() {
    return network_;
}

int WHObject::sendToHost(int kind, const std::uint8_t* data, int length) {
    // A null host callback drops the data. The result is 0 either way, so callers cannot tell
    // whether anything was sent.
    if (hostCallback_) hostCallback_(hostContext_, kind, data, length);
    return 0;
}

ZQClass* WHObject::getZQClass() const {
    return classContainer_ ? classContainer_->getZQClass() : nullptr;
}

IWHUiTransfer* WHObject::getUiTransfer() const {
    return uiTransfer_;
}

IWHStatusNotify* WHObject::getStatusNotifier() const {
    return uiTransfer_;
}

// Null is ignored. g_root is cleared at once, so later receives skip this root. Inside a dispatch
// (depth > 0) only the flag is set, and receive deletes the root when its outermost dispatch
// returns.
void WHObject::release(WHObject* root) {
    if (!root) return;
    if (g_root == root) g_root = nullptr;
    if (root->dispatchDepth_ > 0)
        root->deleteAfterDispatch_ = true;
    else
        delete root;
}

void WHObject::initRoot(void* hostContext, WHHostCallback hostCallback) {
    // An earlier root is left and released first, so a second Init replaces it instead of leaking
    // it.
    if (WHObject* old = g_root) {
        old->leave();
        release(old);
    }
    WHObject* root = nullptr;
    // Only a failed allocation is caught. It leaves g_root null, so receive then drops everything
    // and current returns null.
    try {
        root = new WHObject(hostContext, hostCallback);
    } catch (const std::bad_alloc&) {
        root = nullptr;
    }
    g_root = root;
    if (root) root->enter();
}

void WHObject::receive(int kind, const std::uint8_t* data, int length) {
    WHObject* root = g_root;
    // Only kind 0 (UI transfer) and kind 2 (server packets) are handled. Any other kind, or the
    // absence of a root, drops the data.
    if (!root || (kind != 0 && kind != 2)) return;
    // The depth is raised before the handler runs, so a destroy or UnInit called from inside it
    // only sets the deferred flag.
    ++root->dispatchDepth_;
    if (kind == 0)
        root->uiTransfer_->receive(data, length);
    else
        root->packetRegistry_->receive(data, length);
    // root was copied into a local, so it stays usable here even after release has cleared g_root.
    // Only the dispatch that brings the depth back to 0 deletes, and only when release asked for
    // it.
    if (--root->dispatchDepth_ == 0 && root->deleteAfterDispatch_) delete root;
}

void WHObject::uninitRoot() {
    if (WHObject* root = g_root) {
        root->leave();
        release(root);
    }
}

// Report hooks.

void WHObject::refreshReportIds() {
    // Lesson, teacher and student ids are fetched only while they are empty or 0, and are then
    // kept. uid is re-read on every call and falls back to the teacher uid: own uid 0 with teacher
    // 42 gives uid 42.
    if (!data_) return;
    if (reportIds_.lessonId.empty()) reportIds_.lessonId = data_->getLessonId();
    if (reportIds_.teacherUid == 0) reportIds_.teacherUid = data_->getTeacherUid();
    if (reportIds_.studentUid == 0) reportIds_.studentUid = data_->getStudentUid();
    const std::uint32_t own = data_->getUid();
    reportIds_.uid = own ? own : reportIds_.teacherUid;
}

std::string WHObject::reportIdsText() const {
    return "lessionId " + reportIds_.lessonId + " uid " + std::to_string(reportIds_.uid) +
           " sid_ " + reportIds_.sessionId + "studentUid " + std::to_string(reportIds_.studentUid) +
           " teacherUid " + std::to_string(reportIds_.teacherUid);
}

// The log line is written only when writeLog is set. The record goes to the reporting component
// whenever the component is found.
void WHObject::report(ElkRecord record, const char* logPrefix, bool writeLog) {
    if (writeLog) {
        const std::string text =
            "[ELK]type " + record.type + " action_ " + record.action + " module_ " + record.module +
            " delay_ " + std::to_string(record.delay) + " result " + std::to_string(record.result) +
            " uid_ " + std::to_string(record.uid) + " loginid_ " + record.loginid + " ext_ " +
            record.ext + " msg " + record.msg + " moduleid_ " + record.moduleid;
        OBJ_LOG("ZelElk") << logPrefix << text;
    }
    comptr<IStavlo> stavlo = getReportComponent();
    if (stavlo) stavlo->OnElkMsg(record);
}

namespace {

// ext gets " lesson:" and the id text appended: ext "x" becomes "x lesson:lessionId ...". moduleid
// carries the lesson id.
ElkRecord baseRecord(const std::string& type, const std::string& lessonId, std::string ext,
                     const std::string& ids, std::string msg, std::string action,
                     std::string module, std::uint32_t uid) {
    ElkRecord r;
    r.loginid = "QOB_LOGINID_DOVADAVOV";
    r.module = std::move(module);
    r.moduleid = lessonId;
    r.type = type;
    r.ext = std::move(ext) + " lesson:" + ids;
    r.msg = std::move(msg);
    r.action = std::move(action);
    r.uid = uid;
    return r;
}

}  // namespace

void WHObject::onZelRpt_Event(std::string ext, std::string msg, std::string action,
                              std::string module) {
    refreshReportIds();
    report(baseRecord("event", reportIds_.lessonId, std::move(ext), reportIdsText(), std::move(msg),
                      std::move(action), std::move(module), reportIds_.uid),
           "", true);
}

void WHObject::onZelRpt_Status(std::string action, std::string ext, std::string msg,
                               std::string module) {
    refreshReportIds();
    report(baseRecord("status", reportIds_.lessonId, std::move(ext), reportIdsText(),
                      std::move(msg), std::move(action), std::move(module), reportIds_.uid),
           "onZelRpt_Status", true);
}

void WHObject::onZelRpt_UpElk(std::uint64_t startTick, std::string action, std::string ext,
                              std::string msg, std::int32_t result) {
    refreshReportIds();
    // Heartbeat records still reach the reporting component but write no log line.
    const bool heartbeat = action == "whiteboardheartbeat";
    ElkRecord r = baseRecord("statistics", reportIds_.lessonId, std::move(ext), reportIdsText(),
                             std::move(msg), std::move(action), "lesson", reportIds_.uid);
    const std::uint64_t now = win::tickCount64();
    // The delay is 0 when the tick has not passed startTick. With now 5000 and start 4200, the
    // delay is 800 ms.
    r.delay = now > startTick ? now - startTick : 0;
    r.result = result;
    report(std::move(r), "", !heartbeat);
}

comptr<IStavlo> getReportComponent() {
    // The component is looked up on every call, so each report sees whether it is present at that
    // moment.
    return kavrin::comMgr()->find<IStavlo>("com.zq.stavlo");
}
