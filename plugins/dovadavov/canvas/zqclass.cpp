/*
 * Keeps the lesson's pages as page items keyed by page id, passes the server's frame, paint, undo,
 * redo and clear events to the canvas of the page they name, and sends the student's own paints,
 * undos, redos and clears for the current page only. The network, the data and the download policy
 * are reached through a road: a RootRoad it owns over a WHObject, or one it is given. Page order
 * comes from sorting ids with pageIdLess, and moves between pages go through the effect policy
 * when one is attached. Tool settings are stored here and pushed to every canvas, and also applied
 * to each page made later. The effect, state, event and cursor policies are attached from outside,
 * and the first two are told about this controller with setZQClass.
 */
#include "plugins/dovadavov/canvas/zqclass.h"

#include <QMetaType>
#include <QPainter>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "base/log/zellog.h"
#include "plugins/dovadavov/canvas/new_ppt_mgr.h"
#include "plugins/dovadavov/canvas/page_id.h"
#include "plugins/dovadavov/canvas/wh_event_policy.h"
#include "plugins/dovadavov/canvas/wh_state_policy.h"
#include "plugins/dovadavov/canvas/wh_tool_cursor.h"
#include "plugins/dovadavov/canvas/zq_effect_policy.h"
#include "plugins/dovadavov/canvas/zq_page_item.h"
#include "plugins/dovadavov/canvas/zqcanvas.h"
#include "plugins/dovadavov/core/wh_data.h"
#include "plugins/dovadavov/core/wh_object.h"
#include "plugins/dovadavov/core/wh_updownload_policy.h"
#include "plugins/dovadavov/paint/vectogram_data.h"
#include "plugins/dovadavov/whiteboard/wh_network.h"
#include "wbcommon/wb_utils.h"

// Starts a log entry in the "Canvas" category for this file, tagged with the calling line and the
// function name given; the message is streamed into it with <<.
#define CLASS_LOG(function) \
    CZelLog("Canvas", 1, "zqclass", static_cast<unsigned short>(__LINE__), (function))

namespace {

// The task kind given to downloadFile for page backgrounds, shared by startBackground and
// downloadPage.
const QString kDownloadPage = QStringLiteral("downloadPage");

// The root's road: its objects as they are when used.
class RootRoad : public ZQClassRoad {
public:
    // With a null owner all three answers are null, and every caller in this file checks for null.
    explicit RootRoad(WHObject* owner) : owner_(owner) {}
    WHNetWork* network() const override { return owner_ ? owner_->getWHNetWork() : nullptr; }
    WHData* data() const override { return owner_ ? owner_->getWHData() : nullptr; }
    WHUpDownloadPolicy* upDownloadPolicy() const override {
        return owner_ ? owner_->getUpDownloadPolicy() : nullptr;
    }

private:
    WHObject* owner_;
};

// The error_code overload makes a filesystem error answer false instead of throwing.
bool fileExists(const QString& path) {
    if (path.isEmpty()) return false;
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(path.toStdString()), ec);
}

// A switch between two pages of the page list (not a media page).
bool isPlainPageSwitch(const QString& from, const QString& to) {
    // Media pages are the ids ending in "video" or "audio". For example, from "p1" to "p2video"
    // answers false, so no page effect runs for that switch.
    if (from == to) return false;
    for (const QString& id : {from, to})
        if (id.endsWith(QLatin1String("video")) || id.endsWith(QLatin1String("audio")))
            return false;
    return true;
}

// A page's undo or redo list decoded for its canvas, which makes its own
// paints of them; entries that do not decode are left out.
struct PaintList {
    // unpackPaintData returns a new packet, or null when the entry does not decode. owned keeps
    // each packet alive for as long as this struct lives, and packets is the plain view the canvas
    // setters take. Those pointers are valid only until the struct goes out of scope at the end of
    // the handler that built it.
    PaintList(const std::list<PaintData>& paints, const QString& frameId) {
        const std::string frame = frameId.toStdString();
        for (const PaintData& p : paints) {
            PaintPacket* r =
                unpackPaintData(p.paint_stream.data(), p.paint_stream.size(), frame, p.paint_id);
            if (!r) continue;
            owned.emplace_back(r);
            packets.push_back(r);
        }
    }
    std::vector<std::unique_ptr<PaintPacket>> owned;
    std::vector<PaintPacket*> packets;
};

}  // namespace

// call_once registers the types a single time however many controllers are made, even from several
// threads. Registering them by name lets them travel through queued signal connections.
void registerClassroomMetaTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<std::string>("std::string");
        // The tree's wide text (std::wstring in the design).
        qRegisterMetaType<std::u16string>("std::u16string");
        qRegisterMetaType<std::vector<QString>>("std::vector<QString>");
        qRegisterMetaType<std::list<PaintData>>("std::list<PaintData>");
    });
}

// The root form owns its road, and road_ points at that owned road.
ZQClass::ZQClass(QObject* parent, WHObject* owner, WHCanvasHost* canvasFactory)
    : ZQClass(parent, std::make_unique<RootRoad>(owner), nullptr, canvasFactory) {}

// The road given here is not owned: it must outlive this controller.
ZQClass::ZQClass(QObject* parent, ZQClassRoad* road, WHCanvasHost* canvasFactory)
    : ZQClass(parent, nullptr, road, canvasFactory) {}

// road_ reads ownRoad_, so ownRoad_ must stay declared before road_ in the class. When both are
// null, road_ is null, and network, data and downloads all answer null.
ZQClass::ZQClass(QObject* parent, std::unique_ptr<ZQClassRoad> ownRoad, ZQClassRoad* road,
                 WHCanvasHost* canvasFactory)
    : QObject(parent),
      ownRoad_(std::move(ownRoad)),
      road_(road ? road : ownRoad_.get()),
      canvasFactory_(canvasFactory) {
    registerClassroomMetaTypes();
}

// A policy is detached only while it still names this controller, so a policy that was since
// attached elsewhere keeps its new controller. The pages are deleted last.
ZQClass::~ZQClass() {
    // Policies outlive the controller when the page host keeps them.
    if (effectPolicy_ && effectPolicy_->zqClass() == this) effectPolicy_->setZQClass(nullptr);
    if (statePolicy_ && statePolicy_->zqClass() == this) statePolicy_->setZQClass(nullptr);
    if (eventPolicy_ && eventPolicy_->zqClass() == this) eventPolicy_->setZQClass(nullptr);
    clearPages();
}

WHNetWork* ZQClass::network() const {
    return road_ ? road_->network() : nullptr;
}

WHData* ZQClass::data() const {
    return road_ ? road_->data() : nullptr;
}

WHUpDownloadPolicy* ZQClass::downloads() const {
    return road_ ? road_->upDownloadPolicy() : nullptr;
}

// 0 when there is no data object.
std::uint32_t ZQClass::ownUid() const {
    WHData* d = data();
    return d ? d->getUid() : 0;
}

// Any nonzero local mode means no server: every c2s_ call in this file is skipped then.
bool ZQClass::isLocalMode() const {
    WHNetWork* n = network();
    return n && n->getLocalMode() != 0;
}

void ZQClass::requestFrameInfo(const QString& id) {
    // An empty id names no frame to ask for.
    if (id.isEmpty() || isLocalMode()) return;
    if (WHNetWork* n = network()) n->c2s_getFrameInfo(id.toStdString());
}

void ZQClass::requestGoFrame(const QString& id) {
    if (isLocalMode()) return;
    if (WHNetWork* n = network()) n->c2s_goFrame(id.toStdString());
}

// A copy, so loops over pages are not disturbed when pages_ changes; clearPages depends on this.
std::vector<ZQPageItem*> ZQClass::items() const {
    return std::vector<ZQPageItem*>(pages_.begin(), pages_.end());
}

bool ZQClass::effectRunning() const {
    return effectPolicy_ && effectPolicy_->isRunning();
}

void ZQClass::emitPageImage(const QString& id) {
    if (ZQPageItem* item = pageItem(id)) emit sigUpdatePageImage(id, item->renderPixmap());
}

// --- start and stop ---------------------------------------------------------------

int ZQClass::start() {
    // Only announces the start; the return value is always 1.
    emit sigStartClass();
    return 1;
}

void ZQClass::stop() {
    emit sigStopClass();
}

// In local mode the default pages are made at once; otherwise the only step here is to log in.
void ZQClass::on_startClass() {
    if (isLocalMode()) {
        loadDefaultPages();
        return;
    }
    if (WHNetWork* n = network()) n->c2s_login();
}

// The logout is skipped in local mode, but sigDestroyPage is emitted either way.
void ZQClass::on_stopClass() {
    if (!isLocalMode())
        if (WHNetWork* n = network()) n->c2s_logout();
    emit sigDestroyPage();
}

void ZQClass::on_loadDefaultPage() {
    loadDefaultPages();
}

void ZQClass::on_destoryClass() {
    clearPages();
}

// The current id and the active item are dropped and pages_ is emptied before any item is deleted,
// so a deleted item can no longer be reached through pageItem or activePageItem_.
void ZQClass::clearPages() {
    currentPageId_.clear();
    activePageItem_ = nullptr;
    const std::vector<ZQPageItem*> all = items();
    pages_.clear();
    for (ZQPageItem* item : all) delete item;
}

// --- pages ------------------------------------------------------------------------

ZQPageItem* ZQClass::pageItem(const QString& id) const {
    return pages_.value(id, nullptr);
}

// This sorted list is the only page order used: next and previous, first and last, and the effect
// direction all come from it.
QStringList ZQClass::pageIds() const {
    QStringList ids = pages_.keys();
    std::sort(ids.begin(), ids.end(), pageIdLess);
    return ids;
}

// 1-based. With ids [a, b, c], b gives 2; an empty or unknown id gives 0.
int ZQClass::pageIndexOf(const QString& id) const {
    if (id.isEmpty()) return 0;
    const QStringList ids = pageIds();
    const qsizetype at = ids.indexOf(id);
    return at < 0 ? 0 : static_cast<int>(at) + 1;
}

// Answers the current id itself when it is last or not in the list. With [a, b, c] and current c,
// it answers c; callers spot this by comparing with currentPageId_.
QString ZQClass::nextPageId() const {
    const QStringList ids = pageIds();
    const qsizetype at = ids.indexOf(currentPageId_);
    return at >= 0 && at + 1 < ids.size() ? ids[at + 1] : currentPageId_;
}

// Likewise answers the current id when it is first or unknown.
QString ZQClass::prevPageId() const {
    const QStringList ids = pageIds();
    const qsizetype at = ids.indexOf(currentPageId_);
    return at > 0 ? ids[at - 1] : currentPageId_;
}

// false with no pages or no current id; otherwise front() is safe, because pages_ is not empty.
bool ZQClass::isFirstPage() const {
    if (pages_.isEmpty() || currentPageId_.isEmpty()) return false;
    return pageIds().front() == currentPageId_;
}

bool ZQClass::isLastPage() const {
    if (pages_.isEmpty() || currentPageId_.isEmpty()) return false;
    return pageIds().back() == currentPageId_;
}

int ZQClass::currentPaintCount() const {
    ZQPageItem* item = currentPageItem();
    return item && item->canvas() ? item->canvas()->paintCount() : 0;
}

// In local mode the new page becomes current at once. Online, the frame is sent with goAfterAdd
// set, and sendAddFrame does nothing in local mode.
ZQPageItem* ZQClass::addPage(const QString& jpgUrl, const QString& pakUrl,
                             const QString& backgroundPakUrl) {
    // Numbers are digit texts: one between two neighbours may need more
    // digits than 64 bits hold.
    const QString number = pageNumberTextBetween(currentPageId_, nextPageId());
    const QString pageId = makePageId(number, jpgUrl, ownUid());
    const QString frameJson = makeFrameJson(jpgUrl, pakUrl, backgroundPakUrl, number);
    ZQPageItem* item = findOrInsertPage(pageId, frameJson);
    if (item) {
        if (isLocalMode()) gotoPage(pageId, false);
        sendAddFrame(item, true);
    }
    return item;
}

ZQPageItem* ZQClass::addBlankPage() {
    return addPage(QString(), QString(), QString());
}

ZQPageItem* ZQClass::addImagePage(const QString& url) {
    return addPage(url, QString(), QString());
}

// insertPageItem checks for an existing page again, so calling it directly is harmless as well.
ZQPageItem* ZQClass::findOrInsertPage(const QString& pageId, const QString& frameJson) {
    if (ZQPageItem* item = pageItem(pageId)) return item;
    return insertPageItem(pageId, frameJson);
}

// A c2s_addFrame result of 0 counts as success. The go-after-add flag travels as 1 or 0.
bool ZQClass::sendAddFrame(ZQPageItem* item, bool goAfterAdd) {
    if (!item || isLocalMode()) return false;
    WHNetWork* n = network();
    if (!n) return false;
    return n->c2s_addFrame(item->pageId().toStdString(), item->frameJson().toStdString(),
                           goAfterAdd ? 1 : 0) == 0;
}

// Gives a new page's canvas the tools the other canvases already have.
void ZQClass::applySettingsTo(ZQPageItem* item) {
    item->setRect(pageRect_);
    ZQCanvas* c = item->canvas();
    if (!c) return;
    c->setDrawType(drawType_);
    c->on_fontheight_changed(fontHeight_);
    c->on_penwidth_changed(penWidth_);
    c->setColor(colour_);
    c->setEraserSize(eraserSize_);
}

// Sets the page states used in this file: 0 for a blank page, 1 once the background file is set, 2
// while a download is pending, and 3 when the URL gives no file name. An id that is neither blank
// nor an image keeps its state.
void ZQClass::startBackground(ZQPageItem* item) {
    const QString id = item->pageId();
    if (isBlankPageId(id.toStdString())) {
        item->setState(0);
        return;
    }
    if (!isImagePageId(id)) return;
    // The local name comes from the URL's digest, never from its path; a URL
    // that is not http or https is not fetched.
    const QString name = getDownloadFileName(item->jpgUrl());
    if (name.isEmpty()) {
        item->setState(3);
        return;
    }
    WHData* d = data();
    const QString path = (d ? d->getUserPath() : QString()) + name;
    if (fileExists(path)) {
        item->setBackgroundFile(path, true);
        item->setState(1);
        return;
    }
    item->setState(2);
    // Without a download policy the page stays in state 2 with no task.
    if (WHUpDownloadPolicy* p = downloads())
        item->setDownloadTask(p->downloadFile(kDownloadPage, id, item->jpgUrl()));
}

// The item is put into pages_ before settings, the background and the signals are handled, so
// pageItem finds it while they run. The item has this controller as its Qt parent.
// sigPageItemChanged(1) marks an added page, and sigAddPage is emitted only for blank and image
// ids, with true for an image page.
ZQPageItem* ZQClass::insertPageItem(const QString& pageId, const QString& frameJson) {
    if (ZQPageItem* existing = pageItem(pageId)) return existing;
    const quint64 msec = pageIdNumber(pageId.toStdString());
    auto* item = new ZQPageItem(canvasFactory_.data(), pageId, ownUid(), msec);
    item->setParent(this);
    item->setObjectName(pageId);
    item->setClass(this);
    pages_.insert(pageId, item);
    applySettingsTo(item);
    item->setFrameJson(frameJson);
    startBackground(item);
    emit sigUpdatePageImage(pageId, item->renderPixmap());
    if (statePolicy_) statePolicy_->updateState(item);
    emit sigPageItemChanged(1);
    if (isBlankPageId(pageId.toStdString()))
        emit sigAddPage(pageId, false);
    else if (isImagePageId(pageId))
        emit sigAddPage(pageId, true);
    return item;
}

// Online, default pages need a session, because their ids are built from it.
bool ZQClass::canCreateDefaultPages() const {
    if (isLocalMode()) return true;
    WHData* d = data();
    return d && d->hasSession();
}

// The id is built only from the session number (or the own uid when that number is 0), the index
// and the URL. Index 0 is the blank page, and index 3 gives kDefaultPageNumber + 30000. Only the
// student whose uid equals the session number announces the frame.
ZQPageItem* ZQClass::createDefaultPage(const QString& url, const QString& pakUrl,
                                       const QString& backgroundPakUrl, int index) {
    if (!canCreateDefaultPages()) return nullptr;
    WHData* d = data();
    const std::uint32_t s = d ? sessionIdNumber(d->getSession()) : 0;
    const std::uint32_t own = ownUid();
    const std::uint32_t uidPart = s != 0 ? s : own;
    // In 64 bits: the index times 10000 overflows 32 bits from index 214749.
    const quint64 number =
        kDefaultPageNumber + static_cast<quint64>(static_cast<std::int64_t>(index) * 10000);
    const QString pageId = makePageId(number, url, uidPart);
    ZQPageItem* item =
        findOrInsertPage(pageId, makeFrameJson(url, pakUrl, backgroundPakUrl, number));
    if (!item) return nullptr;
    item->setPageType(url.isEmpty() ? 0 : 1);
    // The student who made the session announces its default frames.
    if (s == own) sendAddFrame(item, false);
    return item;
}

// Local mode makes one blank page, goes there and emits sigStart. Online without slides, a blank
// page is made and the server is asked to go to it. Slides take indices 1 to n, leaving index 0 to
// the blank page. If the first slide page is not made, no page is gone to.
void ZQClass::loadDefaultPages() {
    if (isLocalMode()) {
        if (ZQPageItem* page = createDefaultPage(QString(), QString(), QString(), 0)) {
            gotoPage(page->pageId(), false);
            emit sigStart();
        }
        return;
    }
    WHData* d = data();
    NewPPTMgr* ppt = d ? d->getPPTManager() : nullptr;
    if (!ppt || ppt->pages.isEmpty()) {
        if (ZQPageItem* page = createDefaultPage(QString(), QString(), QString(), 0))
            requestGoFrame(page->pageId());
        return;
    }
    // A copy: making pages may run code that changes the list.
    const QList<QStringTriple> entries = ppt->pages;
    QString firstId;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QStringTriple& e = entries[i];
        ZQPageItem* page = createDefaultPage(e.first, e.second, e.third, static_cast<int>(i + 1));
        if (i == 0 && page) firstId = page->pageId();
    }
    if (!firstId.isEmpty()) {
        gotoPage(firstId, false);
        requestGoFrame(firstId);
    }
}

// --- moving between pages -----------------------------------------------------------

void ZQClass::leaveCurrentPage() {
    ZQPageItem* item = currentPageItem();
    ZQCanvas* c = item ? item->canvas() : nullptr;
    if (!c) return;
    // A stroke in progress ends and the open edit box is committed while
    // their page is still current: only the current page's paints are sent,
    // and once the id moves on (at once, or before a slide ends) they would
    // stay on this screen alone.
    c->endGesture();
    c->closeTextEditor();
}

// force re-applies the page that is already current through finishPageSwitch, without any effect.
// An unknown id only asks for its frame info, yet the current id still moves to it.
void ZQClass::gotoPage(const QString& id, bool force) {
    if (id.isEmpty() || (!force && id == currentPageId_)) return;
    if (id != currentPageId_) leaveCurrentPage();
    ZQPageItem* item = pageItem(id);
    if (item) {
        if (id != currentPageId_)
            startPageTransition(1, currentPageId_, id);
        else if (force)
            finishPageSwitch(id);
        // A page whose background is not blank and not loaded has its download task raised to high
        // priority when visited.
        if (item->state() != 0 && item->state() != 1)
            if (WHUpDownloadPolicy* p = downloads()) p->setHighPriorityTask(item->downloadTask());
    } else {
        requestFrameInfo(id);
    }
    // While an effect runs the current page is still the old one.
    emitPageImage(currentPageId_);
    if (item) emitPageImage(id);
    // Set even while an effect runs, so later next and previous moves count from the target.
    currentPageId_ = id;
    emit sigGotoPage(currentPageId_);
}

// Any running effect is stopped first. There is no effect without an effect policy, or for a move
// to or from a media page, or for a move to the same page. direction 1 means forward in page
// order. A result of -1 switches at once. A result of -2 sets the current page without closing the
// editor or resetting the mouse, and returns false. Any other result changes no current page here.
bool ZQClass::startPageTransition(int kind, const QString& from, const QString& to) {
    if (effectPolicy_) effectPolicy_->stopEffect();
    if (!isPlainPageSwitch(from, to) || !effectPolicy_) {
        finishPageSwitch(to);
        return true;
    }
    const int direction = pageIdLess(from, to) ? 1 : 0;
    const int r = effectPolicy_->startPageEffect(kind, direction, from, to);
    if (r == -1) {
        finishPageSwitch(to);
    } else if (r == -2) {
        setCurrentPage(to);
        return false;
    }
    return true;
}

// The old active canvas's editor is closed before activePageItem_ changes. For an unknown id the
// active item stays as it was, but pageSwitched and updateCanvas still run.
void ZQClass::finishPageSwitch(const QString& id) {
    if (activePageItem_ && activePageItem_->canvas()) activePageItem_->canvas()->closeTextEditor();
    if (ZQPageItem* item = pageItem(id)) {
        if (item->canvas()) item->canvas()->initMouseState();
        setCurrentPage(id);
    }
    if (effectPolicy_) effectPolicy_->pageSwitched();
    if (canvasFactory_) canvasFactory_->updateCanvas();
}

// sigPageItemChanged codes in this file: 1 for a page added, 3 for the current page changed, 8 for
// a page state changed.
void ZQClass::setCurrentPage(const QString& id) {
    currentPageId_ = id;
    emit sigGotoPage(currentPageId_);
    if (ZQPageItem* item = pageItem(id)) {
        emit sigUpdatePageImage(id, item->renderPixmap());
        activePageItem_ = item;
        if (statePolicy_) statePolicy_->setCurrentItem(item);
    } else {
        activePageItem_ = nullptr;
    }
    emit sigPageItemChanged(3);
}

// false only for an unknown id that is not the current one. While an effect runs it answers true
// without moving. An empty or same id only refreshes the current page's image.
bool ZQClass::selectPage(const QString& id) {
    if (!id.isEmpty() && id != currentPageId_) {
        if (!pageItem(id)) return false;
        if (effectRunning()) return true;
        gotoPage(id, false);
        requestGoFrame(id);
        return true;
    }
    emitPageImage(currentPageId_);
    return true;
}

// false with no current id or when the next id has no item. true in every other case, including at
// the last page and while an effect runs, when nothing moves.
bool ZQClass::nextPage() {
    if (currentPageId_.isEmpty()) return false;
    if (isLastPage()) return true;
    const QString next = nextPageId();
    if (next.isEmpty() || next == currentPageId_) return true;
    if (!pageItem(next)) return false;
    if (!effectRunning()) {
        gotoPage(next, false);
        requestGoFrame(next);
    }
    return true;
}

bool ZQClass::prevPage() {
    if (currentPageId_.isEmpty()) return false;
    if (isFirstPage()) return true;
    const QString prev = prevPageId();
    if (prev.isEmpty() || prev == currentPageId_) return true;
    if (!pageItem(prev)) return false;
    if (!effectRunning()) {
        gotoPage(prev, false);
        requestGoFrame(prev);
    }
    return true;
}

// --- the server's road ------------------------------------------------------------

void ZQClass::on_addFrame(int code, const QString& frameId, const QString& frameOpaque) {
    // An empty id names no frame: as a page it would count and order.
    if (frameId.isEmpty()) {
        CLASS_LOG("ZQClass::on_addFrame")
            << "ZQClass::on_addFrame empty frame id refused, code " << code;
        return;
    }
    // A known page or an empty frame description is ignored, so a repeated add is harmless.
    if (pageItem(frameId) || frameOpaque.isEmpty()) return;
    insertPageItem(frameId, frameOpaque);
}

void ZQClass::on_go2Frame(const QString& frameId, bool force) {
    gotoPage(frameId, force);
}

// A paint for an unknown frame is dropped after asking for the frame's info; it is not kept for
// later.
void ZQClass::on_paintReq(const VectogramDataBase* paint) {
    const PaintPacket* packet = paintPacketOf(paint);
    if (!packet) return;
    const QString frameId = QString::fromStdString(packet->frameId);
    ZQPageItem* item = pageItem(frameId);
    if (!item) {
        requestFrameInfo(frameId);
        return;
    }
    if (ZQCanvas* c = item->canvas()) c->addPaintPacket(packet);
    emit sigUpdatePageImage(frameId, item->renderPixmap());
    // The student follows the teacher to the page drawn on.
    if (frameId != currentPageId_ && !effectRunning()) gotoPage(frameId, false);
}

// The packets live only until this handler returns, and the canvas builds its own paints from
// them.
void ZQClass::on_undoList(const std::list<PaintData>& paints, const QString& frameId) {
    ZQPageItem* item = pageItem(frameId);
    if (!item) {
        requestFrameInfo(frameId);
        return;
    }
    const PaintList list(paints, frameId);
    if (ZQCanvas* c = item->canvas()) c->setUndoneList(list.packets);
}

// The server's redo list fills the canvas's paint list.
void ZQClass::on_redoList(const std::list<PaintData>& paints, const QString& frameId) {
    ZQPageItem* item = pageItem(frameId);
    if (!item) {
        requestFrameInfo(frameId);
        return;
    }
    const PaintList list(paints, frameId);
    if (ZQCanvas* c = item->canvas()) c->setPaintList(list.packets);
}

// Ids are applied from the last to the first. undoById acts only on paints whose author is uid.
void ZQClass::on_undo(const uint32_t& uid, const QString& frameId,
                      const std::vector<QString>& ids) {
    if (frameId.isEmpty() || ids.empty()) return;
    ZQPageItem* item = pageItem(frameId);
    if (!item) {
        requestFrameInfo(frameId);
        return;
    }
    ZQCanvas* c = item->canvas();
    if (!c) return;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) c->undoById(uid, *it);
}

void ZQClass::on_redo(const uint32_t& uid, const QString& frameId,
                      const std::vector<QString>& ids) {
    if (frameId.isEmpty() || ids.empty()) return;
    ZQPageItem* item = pageItem(frameId);
    if (!item) {
        requestFrameInfo(frameId);
        return;
    }
    ZQCanvas* c = item->canvas();
    if (!c) return;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) c->redoById(uid, *it);
}

// clearUser removes that author's paints from both the paint list and the undone list.
void ZQClass::on_clear(const uint32_t& uid, const QString& frameId) {
    if (frameId.isEmpty()) return;
    ZQPageItem* item = pageItem(frameId);
    if (!item) {
        requestFrameInfo(frameId);
        return;
    }
    if (ZQCanvas* c = item->canvas()) c->clearUser(uid);
}

// --- the student's road -----------------------------------------------------------

void ZQClass::sendPaint(const QString& paintId, ZQPageItem* item, int source) {
    if (!item || item != currentPageItem()) return;
    ZQCanvas* c = item->canvas();
    if (!c) return;
    const ZQCanvas::Paint paint = c->findPaint(paintId);
    if (!paint || !paint->complete) return;
    if (!isLocalMode()) {
        const std::unique_ptr<PaintPacket> packet(paint->toPacket());
        if (packet) {
            const std::string pageId = item->pageId().toStdString();
            packet->frameId = pageId;
            packet->paintId = paintId.toStdString();
            packet->itemId = paint->itemId.toStdString();
            packet->paintKind = static_cast<std::uint8_t>(paint->paintKind);
            PaintRequest request;
            if (packPaintStream(request, *packet, packet->paintId))
                if (WHNetWork* n = network())
                    n->c2s_paintReq(pageId, request.paint_id, request.paint_stream, source);
        }
    }
    emit sigPaintDataChanged();
}

// Ignored for any page that is not current. The ids are sent in the order given.
void ZQClass::sendUndo(const std::vector<QString>& ids, const QString& pageId) {
    if (pageId != currentPageId_) return;
    if (!isLocalMode()) {
        std::vector<std::string> list;
        list.reserve(ids.size());
        for (const QString& id : ids) list.push_back(id.toStdString());
        if (WHNetWork* n = network()) n->c2s_undo(pageId.toStdString(), list);
    }
    emit sigUndo();
}

void ZQClass::sendRedo(const std::vector<QString>& ids, const QString& pageId) {
    if (pageId != currentPageId_) return;
    if (!isLocalMode()) {
        std::vector<std::string> list;
        list.reserve(ids.size());
        for (const QString& id : ids) list.push_back(id.toStdString());
        if (WHNetWork* n = network()) n->c2s_redo(pageId.toStdString(), list);
    }
    emit sigRedo();
}

void ZQClass::sendClear(const QString& pageId) {
    if (pageId != currentPageId_) return;
    if (!isLocalMode())
        if (WHNetWork* n = network()) n->c2s_clear(pageId.toStdString());
    emit sigClear();
}

// Only kind 1 moves the cursor.
void ZQClass::onCursorRequest(int kind) {
    if (kind == 1 && cursorPolicy_) cursorPolicy_->moveCursor();
}

// Trail points are not used.
void ZQClass::onTrailPoints(const std::vector<QPoint>&, int) {}

void ZQClass::notifyPageStateChanged() {
    emit sigPageItemChanged(8);
}

// Code 0 sets the file, moves to state 1 and refreshes the image. Code 1 gives state 3, and code 2
// gives state 2. Other codes change no state, but the state policy is still updated. Returns false
// only for an unknown page.
bool ZQClass::onPageFileReady(const QString& pageId, const QString& path, int code) {
    ZQPageItem* item = pageItem(pageId);
    if (!item) return false;
    switch (code) {
        case 0:
            item->setBackgroundFile(path, true);
            item->setState(1);
            emit sigUpdatePageImage(pageId, item->renderPixmap());
            break;
        case 1:
            item->setState(3);
            break;
        case 2:
            item->setState(2);
            break;
        default:
            break;
    }
    if (statePolicy_) statePolicy_->updateState(item);
    return true;
}

// Only code 7 starts a new download, and it replaces the page's task.
void ZQClass::downloadPage(int code, const QString& id) {
    ZQPageItem* item = pageItem(id);
    if (!item || code != 7) return;
    if (WHUpDownloadPolicy* p = downloads())
        item->setDownloadTask(p->downloadFile(kDownloadPage, id, item->jpgUrl()));
}

void ZQClass::undoCurrentPage() {
    if (ZQPageItem* item = currentPageItem())
        if (ZQCanvas* c = item->canvas()) c->undo();
}

void ZQClass::redoCurrentPage() {
    if (ZQPageItem* item = currentPageItem())
        if (ZQCanvas* c = item->canvas()) c->redo();
}

void ZQClass::clearCurrentPage() {
    if (ZQPageItem* item = currentPageItem())
        if (ZQCanvas* c = item->canvas()) c->clearOwn();
}

// --- tools and the page host --------------------------------------------------------

void ZQClass::setDrawType(int type) {
    drawType_ = type;
    for (ZQPageItem* item : items())
        if (ZQCanvas* c = item->canvas()) c->setDrawType(type);
}

void ZQClass::on_allcolor_changed(QColor color) {
    colour_ = color;
    for (ZQPageItem* item : items())
        if (ZQCanvas* c = item->canvas()) c->setColor(color);
}

// colour_ keeps only the last colour, whatever its type; a page made later gets it through
// setColor.
void ZQClass::on_color_changed(int type, QColor color) {
    colour_ = color;
    for (ZQPageItem* item : items())
        if (ZQCanvas* c = item->canvas()) c->setColorFor(type, color);
}

void ZQClass::on_erase_changed(int size) {
    eraserSize_ = size;
    for (ZQPageItem* item : items())
        if (ZQCanvas* c = item->canvas()) c->setEraserSize(size);
}

void ZQClass::on_penwidth_changed(int width) {
    penWidth_ = width;
    for (ZQPageItem* item : items())
        if (ZQCanvas* c = item->canvas()) c->on_penwidth_changed(width);
}

void ZQClass::on_fontheight_changed(int height) {
    fontHeight_ = height;
    for (ZQPageItem* item : items())
        if (ZQCanvas* c = item->canvas()) c->on_fontheight_changed(height);
}

// The effect and state policies get the rectangle as well.
void ZQClass::setPageRect(const QRect& rect) {
    pageRect_ = rect;
    for (ZQPageItem* item : items()) item->setRect(rect);
    if (effectPolicy_) effectPolicy_->setRect(rect);
    if (statePolicy_) statePolicy_->setRect(rect);
}

// Nothing is drawn without a current page, and each such paint call is logged.
void ZQClass::paint(QPainter* painter) {
    ZQPageItem* item = currentPageItem();
    if (!item) {
        CLASS_LOG("ZQClass::paint") << "ZQClass::paint no CurrentPageItem";
        return;
    }
    item->paint(painter);
}

// Never answers null. The shared fallback is made on first use; a function-local static is
// initialised only once.
WHEventPolicy* ZQClass::eventPolicy() const {
    if (eventPolicy_) return eventPolicy_.data();
    // Never deleted: handed out to any controller without a policy.
    static WHEventPolicy* const plain = new WHEventPolicy(nullptr);
    return plain;
}

void ZQClass::setCursorPolicy(WHCursorPolicy* policy) {
    cursorPolicy_ = policy;
}

void ZQClass::setEventPolicy(WHEventPolicy* policy) {
    eventPolicy_ = policy;
}

// The old policy is stopped and detached before the new one is attached. Setting the same policy
// again does nothing.
void ZQClass::setEffectPolicy(ZQEffectPolicy* policy) {
    if (effectPolicy_ == policy) return;
    if (effectPolicy_) {
        effectPolicy_->stopEffect();
        effectPolicy_->setZQClass(nullptr);
    }
    effectPolicy_ = policy;
    if (policy) policy->setZQClass(this);
}

// Same as the effect policy, but there is no effect to stop.
void ZQClass::setStatePolicy(ZQStatePolicy* policy) {
    if (statePolicy_ == policy) return;
    if (statePolicy_) statePolicy_->setZQClass(nullptr);
    statePolicy_ = policy;
    if (policy) policy->setZQClass(this);
}

WHCanvasHost* ZQClass::canvasFactory() const {
    return canvasFactory_.data();
}

WHCursorPolicy* ZQClass::cursorPolicy() const {
    return cursorPolicy_.data();
}

ZQEffectPolicy* ZQClass::effectPolicy() const {
    return effectPolicy_.data();
}

ZQStatePolicy* ZQClass::statePolicy() const {
    return statePolicy_.data();
}
