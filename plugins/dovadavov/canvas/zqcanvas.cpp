/*
 * Keeps one page's vector paints and turns mouse input into new paints, moves, erases, text and
 * recognized shapes. paintList_ holds the paints in arrival order and undoneList_ holds undone
 * paints. displayList_ is rebuilt from paintList_ after each change and hides every paint that
 * another paint names in itemId, so moves, erases, recognized shapes and text replace their
 * originals without removing them. Painting draws displayList_ through a cached pixmap, with the
 * paint in progress on top. Local changes go out through the sigSend signals, and the host
 * supplies the text editor, cursor position and repaints.
 */
#include "plugins/dovadavov/canvas/zqcanvas.h"

#include <QCursor>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include "base/log/zellog.h"
#include "plugins/dovadavov/canvas/shape_recognizer.h"
#include "plugins/dovadavov/canvas/wh_scale_helper.h"
#include "plugins/dovadavov/paint/font_record.h"
#include "plugins/dovadavov/paint/vectogram_data.h"
#include "plugins/dovadavov/whiteboard/wh_network.h"
#include "plugins/dovadavov/whiteboard/zq_pack.h"

#define CANVAS_LOG(function) \
    CZelLog("Canvas", 1, "zqcanvas", static_cast<unsigned short>(__LINE__), (function))

namespace {

// The counter is shared by every canvas, so two ids made in the same millisecond still differ in
// their last part; setPaintIdCounter moves it.
std::atomic<std::uint64_t> g_paintIdCounter{0};

// The draw types a press makes a paint for.
bool makesPaintOnPress(int type) {
    // Types 2, 5, 6, 7, 11 and anything above 18 make no paint on a press.
    switch (type) {
        case 0:
        case 1:
        case 3:
        case 4:
        case 8:
        case 9:
        case 10:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
            return true;
        default:
            return false;
    }
}

// The draw types whose paint follows the mouse while the button is down.
bool followsMouse(int type) {
    // Text (type 4) keeps its press point; every other type that makes a paint on a press takes
    // the mouse position as its end point.
    return type != 4 && makesPaintOnPress(type);
}

// Every draw type that makes a paint: they hover and drag movable paints.
bool isDrawingType(int type) {
    return makesPaintOnPress(type);
}

// The types that have a colour and a pen width of their own, in the order
// setColor goes through them.
constexpr int kColouredTypes[] = {0, 9, 1, 10, 13, 15, 16, 17, 18, 14, 12, 19, 20, 11, 2, 3, 8, 4};

// Any other type gives a null paint, and mousePress then stops before setting anything on it.
ZQCanvas::Paint newPaintOfType(int type) {
    switch (type) {
        case 0:
            return ZQCanvas::Paint(new VectogramRoundRect());
        case 1:
            return ZQCanvas::Paint(new VectogramEllipse());
        case 3:
            return ZQCanvas::Paint(new VectogramStroke());
        case 4:
            return ZQCanvas::Paint(new VectogramText());
        case 8:
            return ZQCanvas::Paint(new VectogramShape8());
        case 9:
            return ZQCanvas::Paint(new VectogramRect());
        case 10:
            return ZQCanvas::Paint(new VectogramLine());
        case 12:
            return ZQCanvas::Paint(new VectogramCircle());
        case 13:
            return ZQCanvas::Paint(new VectogramPolygon());
        case 14:
            return ZQCanvas::Paint(new VectogramShape14());
        case 15:
            return ZQCanvas::Paint(new VectogramShape15());
        case 16:
            return ZQCanvas::Paint(new VectogramShape16());
        case 17:
            return ZQCanvas::Paint(new VectogramShape17());
        case 18:
            return ZQCanvas::Paint(new VectogramShape18());
        default:
            return {};
    }
}

// A view point in frame units.
QPoint stored(const QPointF& pos) {
    // The view point is rounded to whole pixels and mapped into frame units by the scale helper.
    return WHScaleHelper::instance()->unscalePoint(pos.toPoint());
}

// A length in view pixels in frame units, by the x ratio alone.
int storedLength(int pixels) {
    const WHScaleHelper* s = WHScaleHelper::instance();
    // Without a usable view width or frame width, the length is kept as it is.
    if (s->viewWidth() <= 0 || s->frameWidth() <= 0) return pixels;
    // A frame 1920 wide on a view 960 wide turns an eraser of 16 pixels into 1920 * 16 / 960 + 0.5
    // = 32.5, which is stored as 32.
    const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(s->frameWidth()) *
                                                   static_cast<std::uint32_t>(pixels));
    return static_cast<int>(
        static_cast<double>(static_cast<float>(product) / static_cast<float>(s->viewWidth())) +
        0.5);
}

// The kept points of a stroke, else the paint's two points.
std::size_t pointCount(const VectogramDataBase& paint) {
    // A plain stroke counts the points it keeps, which is what addPaint and dedupPaintList compare
    // to keep the longer state of one stroke.
    if (const auto* s = dynamic_cast<const VectogramStroke*>(&paint))
        return static_cast<std::size_t>(s->keptPoints.size());
    return paint.points().size();
}

std::uint32_t authorOf(const VectogramDataBase& paint) {
    // The author is read back from the paint id, so a paint counts as own only when its id carries
    // this canvas's user id.
    return getUidFromPaintId(paint.paintId.toStdString());
}

QPoint cornerPoint(const ShapePoint& p) {
    return QPoint(static_cast<int>(p.x), static_cast<int>(p.y));
}

QList<QPoint> cornerList(const std::vector<ShapePoint>& corners) {
    QList<QPoint> list;
    list.reserve(static_cast<qsizetype>(corners.size()));
    for (const ShapePoint& c : corners) list.append(cornerPoint(c));
    return list;
}

// The bounding box of the first four corners.
QRect cornerBox(const std::vector<ShapePoint>& corners) {
    // With no corners the box is the empty rectangle at the origin; otherwise the minimum and
    // maximum start from the first corner.
    int minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (std::size_t i = 0; i < corners.size() && i < 4; ++i) {
        const QPoint p = cornerPoint(corners[i]);
        if (i == 0 || p.x() < minX) minX = p.x();
        if (i == 0 || p.y() < minY) minY = p.y();
        if (i == 0 || p.x() > maxX) maxX = p.x();
        if (i == 0 || p.y() > maxY) maxY = p.y();
    }
    return QRect(QPoint(minX, minY), QPoint(maxX, maxY));
}

void appendInts(QString& out, std::initializer_list<std::int64_t> values) {
    for (const std::int64_t v : values) {
        out += QString::number(v);
        // Every number gets a trailing comma, the last one included.
        out += QLatin1Char(',');
    }
}

void appendPoints(QString& out, const std::vector<ZQPoint>& points) {
    // Points are written as "(x,y)" with no separator between them.
    for (const ZQPoint& p : points) out += QStringLiteral("(%1,%2)").arg(p.x).arg(p.y);
}

void appendCorners(QString& out, const ZQPoint* corners, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) appendInts(out, {corners[i].x, corners[i].y});
}

// One record's part of the paint list text.
void appendPacketText(QString& out, const PaintPacket& r) {
    // Each record writes its draw type and a comma, then its fields, then "|". A circle at 50,60
    // with radius 10 gives "12,50,60,10,|".
    out += QString::number(r.drawType);
    out += QLatin1Char(',');
    switch (r.drawType) {
        case 4:
            if (const auto* t = dynamic_cast<const PaintPacketText*>(&r)) {
                appendInts(out,
                           {t->startX, t->startY, t->endX, t->endY, t->textVersion, t->extra2});
                // The text bytes are read as UTF-8 and follow the six numbers with no separator.
                out += QString::fromUtf8(t->text.data(), static_cast<qsizetype>(t->text.size()));
            }
            break;
        case 3:
        case 8:
        case 11:
            if (const auto* p = dynamic_cast<const PaintPacketPoints*>(&r))
                appendPoints(out, p->points);
            break;
        case 19:
        case 20:
            if (const auto* p = dynamic_cast<const PaintPacketPolygon*>(&r))
                appendPoints(out, p->points);
            break;
        case 0:
            if (const auto* p = dynamic_cast<const PaintPacketRoundRect*>(&r))
                appendInts(out, {p->startX, p->startY, p->endX, p->endY});
            break;
        case 1:
        case 9:
            if (const auto* p = dynamic_cast<const PaintPacketRect*>(&r))
                appendInts(out, {p->startX, p->startY, p->endX, p->endY});
            break;
        case 2:
        case 10:
            if (const auto* p = dynamic_cast<const PaintPacketLine*>(&r))
                appendInts(out, {p->startX, p->startY, p->endX, p->endY});
            break;
        case 12:
            if (const auto* p = dynamic_cast<const PaintPacketCircle*>(&r))
                appendInts(out, {p->centreX, p->centreY, p->radius});
            break;
        case 13:
            if (const auto* p = dynamic_cast<const PaintPacketSquare*>(&r))
                appendInts(out, {p->left, p->top, p->side});
            break;
        case 14:
        case 15:
            if (const auto* p = dynamic_cast<const PaintPacketTriangle*>(&r))
                appendCorners(out, p->corners.data(), p->corners.size());
            break;
        case 16:
        case 17:
        case 18:
            if (const auto* p = dynamic_cast<const PaintPacketQuad*>(&r))
                appendCorners(out, p->corners.data(), p->corners.size());
            break;
        // Types with no case, and records whose class does not match their type, write only the
        // type, its comma and the "|".
        default:
            break;
    }
    out += QLatin1Char('|');
}

}  // namespace

QString makePaintId(std::uint32_t userId) {
    const std::int64_t ms = getServerTimeMs();
    const std::uint64_t n = g_paintIdCounter.fetch_add(1);
    // The id is "wb_" followed by the user id, the server time in ms and the counter, joined by
    // "_".
    return QStringLiteral("wb_%1_%2_%3")
        .arg(userId)
        .arg(static_cast<unsigned long long>(ms))
        .arg(static_cast<unsigned long long>(n));
}

void setPaintIdCounter(std::uint64_t next) {
    g_paintIdCounter.store(next);
}

bool packPaintStream(PaintRequest& request, const PaintPacket& packet, const std::string& paintId) {
    request.paint_id = paintId;
    ZQBlockBuffer buffer;
    ZQPack pack(buffer);
    try {
        // If marshalling fails, is refused or throws a packet error, paint_id is set but no stream
        // is written, and the answer is false.
        if (!marshalPaintPacket(&packet, pack) || pack.isRefused()) return false;
    } catch (const tools::sox::PacketError&) {
        return false;
    }
    // The stream is the compressed form of the marshalled bytes, and the answer is the
    // compressor's.
    return compressData(pack.data(), pack.size(), &request.paint_stream);
}

// --- host defaults -------------------------------------------------------------

bool WHCanvasHost::openTextEditor(ZQCanvas*, const QPointF&, const QPointF&, const QString&,
                                  const QString&) {
    // The default host has no text editor, so the canvas only records an editor as open.
    return false;
}
bool WHCanvasHost::createTextEditor(ZQCanvas*) {
    return false;
}
void WHCanvasHost::closeTextEditor(ZQCanvas*, bool) {}
void WHCanvasHost::removeTextEditor(ZQCanvas*) {}
bool WHCanvasHost::isTextEditing(ZQCanvas*) {
    return false;
}
void WHCanvasHost::canvasRectChanged(ZQCanvas*, const QRect&) {}
void WHCanvasHost::colorChanged(ZQCanvas*, const QColor&) {}
void WHCanvasHost::fontHeightChanged(ZQCanvas*, int) {}
void WHCanvasHost::pasteText(ZQCanvas*, bool) {}
void WHCanvasHost::insertText(ZQCanvas*, const QString&) {}
void WHCanvasHost::paintOverlay(ZQCanvas*, QPainter*) {}
QWidget* WHCanvasHost::canvasWidget() {
    return nullptr;
}
QPoint WHCanvasHost::cursorPos() {
    return QCursor::pos();
}
QRect WHCanvasHost::viewRect() {
    return QRect();
}
void WHCanvasHost::repaintView() {}
void WHCanvasHost::updateRect(const QRect&) {}
void WHCanvasHost::updateCanvas() {}
void WHCanvasHost::repaintCanvas() {}
void WHCanvasHost::showCanvas() {}
bool WHCanvasHost::isLiveTextEnabled() {
    return false;
}
ZQCanvas* WHCanvasHost::createCanvas(const QString&, const uint*) {
    // With the default host, no page gets a canvas.
    return nullptr;
}

// --- canvas --------------------------------------------------------------------

ZQCanvas::ZQCanvas(QObject* parent, WHCanvasHost* host, std::uint32_t userId)
    : QObject(parent), host_(host), userId_(userId) {
    // Each listed type gets red and pen width 2. kColouredTypes holds the same eighteen types, so
    // setColor reaches all of them; for any other type, colorFor answers red and penWidthFor
    // answers 1.
    for (const int type : {0, 9, 1, 10, 13, 14, 15, 16, 17, 18, 12, 19, 20, 11, 8, 2, 3, 4}) {
        colors_.insert(type, QColor(255, 0, 0, 255));
        penWidths_.insert(type, 2);
    }
    // The answer of createTextEditor is not used.
    if (host_) host_->createTextEditor(this);
    brushTimer_ = new QTimer(this);
    // The timer repeats, so while a paint is being drawn its data is sent again every 200 ms.
    brushTimer_->setSingleShot(false);
    connect(brushTimer_.data(), SIGNAL(timeout()), this, SLOT(on_brush_time_out()));
}

ZQCanvas::~ZQCanvas() {
    if (brushTimer_ && brushTimer_->isActive()) brushTimer_->stop();
    current_.reset();
    dragCopy_.reset();
    hovered_.reset();
}

bool ZQCanvas::isOwn(const Paint& paint) const {
    // A null paint is never own.
    return paint && authorOf(*paint) == userId_;
}

void ZQCanvas::askUpdate() {
    if (host_) host_->updateCanvas();
}

void ZQCanvas::clearHovered() {
    if (!hovered_) return;
    hovered_->highlighted = false;
    hovered_.reset();
}

// --- lists ---------------------------------------------------------------------

void ZQCanvas::addPaint(const Paint& paint, bool markDirty) {
    if (!paint) return;
    const int type = paint->drawType();
    // A same-id entry that does not meet the stroke rule below does not stop the push;
    // dedupPaintList then removes one of the two.
    for (const Paint& entry : paintList_) {
        if (entry->paintId != paint->paintId) continue;
        // An older or equal state of a plain stroke never replaces a longer
        // one; the own stroke, which is its own entry, grows in place.
        if (entry->drawType() == 3 && type == entry->drawType() &&
            pointCount(*paint) <= pointCount(*entry))
            return;
    }
    // Adding the own current paint again when it is not a plain stroke pushes it once more;
    // dedupPaintList then drops the earlier entry, so the paint moves to the end of the list.
    paintList_.push_back(paint);
    const std::uint32_t author = authorOf(*paint);
    // Any new paint clears its author's undone paints, so nothing they undid can be redone after
    // they draw again. The loop runs backwards so that erasing keeps the remaining indexes valid.
    for (auto i = undoneList_.size(); i-- > 0;)
        if (authorOf(*undoneList_[i]) == author) undoneList_.erase(undoneList_.begin() + i);
    dedupPaintList();
    rebuildDisplayList(markDirty);
}

void ZQCanvas::dedupPaintList() {
    if (paintList_.size() < 2) return;
    QHash<QString, std::size_t> kept;
    kept.reserve(static_cast<qsizetype>(paintList_.size()));
    std::vector<bool> marked(paintList_.size(), false);
    bool any = false;
    // The walk starts at the newest entry, so the first entry seen for an id is the newest one.
    for (auto i = paintList_.size(); i-- > 0;) {
        const auto it = kept.find(paintList_[i]->paintId);
        if (it == kept.end()) {
            kept.insert(paintList_[i]->paintId, i);
            continue;
        }
        const std::size_t j = it.value();
        any = true;
        // An older entry wins only when it is a plain stroke with more kept points than the
        // current pick. Strokes with 5 and then 3 points under one id keep the 5-point entry, in
        // its older place.
        if (paintList_[i]->drawType() == 3 &&
            pointCount(*paintList_[i]) > pointCount(*paintList_[j])) {
            marked[j] = true;
            it.value() = i;
        } else {
            marked[i] = true;
        }
    }
    // With no duplicates the list is left untouched.
    if (!any) return;
    std::size_t out = 0;
    // The list is compacted in place, so the survivors keep their order.
    for (std::size_t i = 0; i < paintList_.size(); ++i)
        if (!marked[i]) paintList_[out++] = std::move(paintList_[i]);
    paintList_.resize(out);
}

void ZQCanvas::rebuildDisplayList(bool markDirty) {
    QSet<QString> referenced;
    // Any paint named in another paint's itemId is hidden.
    for (const Paint& p : paintList_)
        if (!p->itemId.isEmpty()) referenced.insert(p->itemId);
    displayList_.clear();
    displayList_.reserve(paintList_.size());
    for (const Paint& p : paintList_) {
        if (referenced.contains(p->paintId)) continue;
        // A paint that refers to another is shown only as a move, text or recognized shape. Erase
        // paints hide their target and are never drawn themselves.
        if (p->itemId.isEmpty() || p->paintKind == PaintKind::Move ||
            p->paintKind == PaintKind::Text || p->paintKind == PaintKind::Recognized)
            displayList_.push_back(p);
    }
    // Passing false leaves the cached picture as it is; callers do this when they draw the paint
    // live or into the cache themselves.
    if (markDirty) cacheDirty_ = true;
    askUpdate();
}

ZQCanvas::Paint ZQCanvas::findPaint(const QString& id) const {
    for (const Paint& p : paintList_)
        if (p->paintId == id) return p;
    // A null paint is returned when no paint has the id.
    return {};
}

void ZQCanvas::addPaintPacket(const PaintPacket* packet) {
    if (!packet) return;
    const Paint paint = createVectogramData(packet, &packet->ownerUid);
    // A packet the factory cannot turn into a paint is dropped.
    if (!paint) return;
    addPaint(paint, true);
}

void ZQCanvas::setPaintList(const std::vector<PaintPacket*>& packets) {
    // The whole list is replaced and collapsed by dedupPaintList; the undone list is kept.
    paintList_.clear();
    for (const PaintPacket* r : packets) {
        if (!r) continue;
        if (Paint p = createVectogramData(r, &r->ownerUid)) paintList_.push_back(std::move(p));
    }
    dedupPaintList();
    rebuildDisplayList(true);
}

void ZQCanvas::setUndoneList(const std::vector<PaintPacket*>& packets) {
    // There is no dedup or display rebuild here, because undone paints are never shown.
    undoneList_.clear();
    for (const PaintPacket* r : packets) {
        if (!r) continue;
        if (Paint p = createVectogramData(r, &r->ownerUid)) undoneList_.push_back(std::move(p));
    }
}

QString ZQCanvas::undoById(const uint& userId, const QString& paintId) {
    // Only the author's own paint can be undone by id. An empty id, an unknown id or another
    // author's paint gives an empty answer and changes nothing.
    if (paintId.isEmpty()) return {};
    const auto it = std::find_if(paintList_.begin(), paintList_.end(),
                                 [&](const Paint& p) { return p->paintId == paintId; });
    if (it == paintList_.end() || authorOf(**it) != userId) return {};
    // The paint moves whole to the end of the undone list, where redoById finds it again by id.
    undoneList_.push_back(*it);
    paintList_.erase(it);
    rebuildDisplayList(true);
    return paintId;
}

QString ZQCanvas::redoById(const uint& userId, const QString& paintId) {
    if (paintId.isEmpty()) return {};
    const auto it = std::find_if(undoneList_.begin(), undoneList_.end(),
                                 [&](const Paint& p) { return p->paintId == paintId; });
    if (it == undoneList_.end() || authorOf(**it) != userId) return {};
    // Redone paints go to the end of paintList_, so they draw above paints added since.
    paintList_.push_back(*it);
    undoneList_.erase(it);
    rebuildDisplayList(true);
    return paintId;
}

bool ZQCanvas::clearUser(const uint& userId) {
    bool removed = false;
    for (PaintList* list : {&paintList_, &undoneList_}) {
        // The loop runs backwards so that erasing does not skip the next entry.
        for (auto i = list->size(); i-- > 0;) {
            if (authorOf(*(*list)[i]) != userId) continue;
            list->erase(list->begin() + i);
            removed = true;
        }
    }
    // The display is rebuilt even when nothing was removed; the answer tells whether anything was.
    rebuildDisplayList(true);
    return removed;
}

bool ZQCanvas::hasOwnPaints() const {
    return std::any_of(paintList_.begin(), paintList_.end(),
                       [this](const Paint& p) { return isOwn(p); });
}

bool ZQCanvas::hasOwnUndone() const {
    return std::any_of(undoneList_.begin(), undoneList_.end(),
                       [this](const Paint& p) { return isOwn(p); });
}

std::vector<QString> ZQCanvas::undoLast(std::uint32_t userId) {
    std::vector<QString> ids;
    // This finds the author's newest paint in list order.
    auto it = std::find_if(paintList_.rbegin(), paintList_.rend(),
                           [&](const Paint& p) { return authorOf(*p) == userId; });
    if (it == paintList_.rend()) return ids;
    const Paint undone = *it;
    // std::next(it).base() is the forward iterator to the element that it points at.
    paintList_.erase(std::next(it).base());
    ids.push_back(undone->paintId);
    // Undoing a recognized shape also undoes the stroke it replaced, found through itemId. The
    // stroke goes to the undone list first, so the list ends with the stroke and then the shape,
    // and redoLast finds the shape first.
    if (undone->paintKind == PaintKind::Recognized && !undone->itemId.isEmpty()) {
        const auto stroke =
            std::find_if(paintList_.rbegin(), paintList_.rend(),
                         [&](const Paint& p) { return p->paintId == undone->itemId; });
        if (stroke != paintList_.rend()) {
            const Paint replaced = *stroke;
            undoneList_.push_back(replaced);
            paintList_.erase(std::next(stroke).base());
            // The ids go out shape first, then stroke.
            ids.push_back(replaced->paintId);
        }
    }
    undoneList_.push_back(undone);
    rebuildDisplayList(true);
    return ids;
}

std::vector<QString> ZQCanvas::redoLast(std::uint32_t userId) {
    std::vector<QString> ids;
    auto it = std::find_if(undoneList_.rbegin(), undoneList_.rend(),
                           [&](const Paint& p) { return authorOf(*p) == userId; });
    if (it == undoneList_.rend()) return ids;
    const Paint redone = *it;
    undoneList_.erase(std::next(it).base());
    ids.push_back(redone->paintId);
    // This mirrors undoLast: the stroke returns to paintList_ before the shape, so the shape hides
    // it again.
    if (redone->paintKind == PaintKind::Recognized && !redone->itemId.isEmpty()) {
        const auto stroke =
            std::find_if(undoneList_.rbegin(), undoneList_.rend(),
                         [&](const Paint& p) { return p->paintId == redone->itemId; });
        if (stroke != undoneList_.rend()) {
            const Paint replaced = *stroke;
            paintList_.push_back(replaced);
            undoneList_.erase(std::next(stroke).base());
            ids.push_back(replaced->paintId);
        }
    }
    paintList_.push_back(redone);
    rebuildDisplayList(true);
    return ids;
}

void ZQCanvas::undo() {
    // An open text editor is closed, and its text committed, before the undo.
    if (eDrawType_ == 4) closeTextEditor();
    const std::vector<QString> ids = undoLast(userId_);
    // Nothing is sent when the user had nothing to undo.
    if (!ids.empty()) emit sigSendUndo(ids);
}

void ZQCanvas::redo() {
    if (eDrawType_ == 4) closeTextEditor();
    const std::vector<QString> ids = redoLast(userId_);
    if (!ids.empty()) emit sigSendRedo(ids);
}

void ZQCanvas::clearOwn() {
    // Without own paints nothing is cleared or sent, and the text editor stays open.
    if (!hasOwnPaints()) return;
    if (eDrawType_ == 4) closeTextEditor();
    if (clearUser(userId_)) emit sigSendClear();
    // The paint in progress, the drag copy and the hover are dropped, since they may point at
    // paints that were just removed.
    current_.reset();
    dragCopy_.reset();
    clearHovered();
}

void ZQCanvas::clearHighlight() {
    for (auto i = displayList_.size(); i-- > 0;) {
        if (!displayList_[i]->highlighted) continue;
        displayList_[i]->highlighted = false;
        // An update is requested for each highlighted paint.
        askUpdate();
    }
}

void ZQCanvas::requestUpdate() {
    askUpdate();
}

void ZQCanvas::requestUpdateRect(const QRect& rect) {
    if (host_) host_->updateRect(rect);
}

// --- painting ------------------------------------------------------------------

void ZQCanvas::renderCache() {
    // The cache is remade at the rectangle's size when it is missing or the size changed, and
    // cleared otherwise; then the whole display list is drawn into it again.
    if (cache_.isNull() || cache_.size() != rect_.size()) {
        // Made with an alpha channel, so that filling it with transparent
        // converts nothing.
        QImage blank(rect_.size(), QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::transparent);
        cache_ = QPixmap::fromImage(std::move(blank));
    } else {
        cache_.fill(Qt::transparent);
    }
    QPainter p(&cache_);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const Paint& paint : displayList_) paint->paint(&p);
}

void ZQCanvas::paint(QPainter* painter) {
    if (!painter) return;
    painter->save();
    painter->setClipRegion(QRegion(rect_), Qt::ReplaceClip);
    // Each canvas keeps the cache of its own rectangle's size.
    if (!rect_.isEmpty()) {
        // While a stroke or shape stroke (type 3 or 8) is being drawn, a dirty cache is not
        // re-rendered. The stroke in progress is drawn on top from current_, and release draws it
        // into the cache.
        const bool drawingStroke = m_hasPress && (eDrawType_ == 3 || eDrawType_ == 8);
        const bool stale = cache_.isNull() || cache_.size() != rect_.size();
        if (!drawingStroke && cacheDirty_) {
            renderCache();
            cacheDirty_ = false;
        } else if (stale) {
            renderCache();
        }
        painter->drawPixmap(rect_, cache_);
    }
    if (current_) current_->paint(painter);
    if (host_) host_->paintOverlay(this, painter);
    painter->restore();
}

void ZQCanvas::drawIntoCache(const Paint& paint) {
    // The paint is drawn onto the existing cache without clearing it. With no cache yet nothing
    // happens, and the next paint renders everything.
    if (cache_.isNull() || !paint) return;
    QPainter p(&cache_);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    paint->paint(&p);
}

void ZQCanvas::setRect(const QRect& rect) {
    rect_ = rect;
    if (host_) host_->canvasRectChanged(this, rect);
}

// --- settings ------------------------------------------------------------------

void ZQCanvas::setDrawType(int type) {
    // Changing the tool commits any open text first.
    closeTextEditor();
    eDrawType_ = type;
    CANVAS_LOG("ZQCanvas::setDrawType") << "setDrawType:" << type;
}

void ZQCanvas::setColor(const QColor& color) {
    for (const int type : kColouredTypes) setColorFor(type, color);
    if (host_) host_->colorChanged(this, color);
}

void ZQCanvas::setColorFor(int type, const QColor& color) {
    const auto it = colors_.find(type);
    // Only types seeded in the constructor are changed.
    if (it != colors_.end()) it.value() = color;
}

void ZQCanvas::setPenWidthFor(int type, int width) {
    const auto it = penWidths_.find(type);
    if (it != penWidths_.end()) it.value() = width;
}

QColor ZQCanvas::colorFor(int type) const {
    return colors_.value(type, QColor(255, 0, 0, 255));
}

int ZQCanvas::penWidthFor(int type) const {
    return penWidths_.value(type, 1);
}

int ZQCanvas::eraserSize() const {
    // Levels 0, 1 and 2 give 6, 16 and 30 view pixels; any other level gives 0.
    switch (eraserLevel_) {
        case 0:
            return 6;
        case 1:
            return 16;
        case 2:
            return 30;
        default:
            return 0;
    }
}

void ZQCanvas::on_penwidth_changed(int penWidth) {
    // The width applies to the current draw type only.
    setPenWidthFor(eDrawType_, penWidth);
}

void ZQCanvas::on_fontheight_changed(int height) {
    if (host_) host_->fontHeightChanged(this, height);
}

void ZQCanvas::on_brush_time_out() {
    // The current paint's data is sent again on each brush tick, so peers see a long gesture grow.
    if (current_) emit sigSendPaintData(current_->paintId);
}

void ZQCanvas::initMouseState() {
    CANVAS_LOG("ZQCanvas::initMouseState") << "initMouseState m_hasPress = false";
    // Dropping the cache forces a full render on the next paint.
    cache_ = QPixmap();
    cacheDirty_ = true;
    m_hasPress = false;
    pressed_ = false;
    moved_ = false;
    closeTextEditor();
}

// --- mouse ---------------------------------------------------------------------

void ZQCanvas::mousePress(const QPointF& pos) {
    // With no tool, the press is logged and no gesture starts.
    if (eDrawType_ == canvas::UnKnown) {
        CANVAS_LOG("ZQCanvas::mousePress")
            << "ZQCanvas::mousePress eDrawType is canvas::UnKnown x:" << pos.x()
            << ", y:" << pos.y();
        return;
    }
    CANVAS_LOG("ZQCanvas::mousePress")
        << "ZQCanvas::mousePress m_hasPress = true x:" << pos.x() << ", y:" << pos.y();
    moved_ = false;
    m_hasPress = true;
    pressed_ = true;
    // The press is recorded before this test, so mouseMove's eraser test sees it whatever the
    // type.
    if (!makesPaintOnPress(eDrawType_)) return;

    // A press on a hovered movable paint starts a drag instead of a new paint. The drag copy gets
    // a new id that names the original, and it keeps the offset from the copy's start point to the
    // press.
    if (hovered_ && hovered_->isMovable()) {
        closeTextEditor();
        dragCopy_ = cloneVectogramData(hovered_);
        if (dragCopy_) {
            dragCopy_->paintId = makePaintId(userId_);
            dragCopy_->itemId = hovered_->paintId;
            dragCopy_->paintKind = PaintKind::Move;
            dragCopy_->anchor = stored(pos) - dragCopy_->startPoint;
            dragCopy_->highlighted = true;
        }
        clearHovered();
        return;
    }

    if (eDrawType_ == 4) {
        // With type 4, a press either closes the open editor or opens a new one, so presses
        // alternate between committing text and starting it.
        if (textEditorOpen_) {
            closeTextEditor();
        } else {
            openTextEditor(pos);
            current_ = Paint(new VectogramText());
        }
    } else {
        closeTextEditor();
        current_ = newPaintOfType(eDrawType_);
        // The brush timer starts for every non-text type, even one that made no paint.
        if (brushTimer_) brushTimer_->start(200);
        // Strokes keep the canvas rectangle, in frame units, as their area.
        if (current_ && (eDrawType_ == 3 || eDrawType_ == 8))
            current_->area = QRect(stored(rect_.topLeft()), stored(rect_.bottomRight()));
    }

    if (!current_) return;
    current_->penWidth = penWidthFor(eDrawType_);
    current_->color = colorFor(eDrawType_);
    // Start and end are both the press point in frame units, so a click with no move still makes a
    // paint of zero size.
    current_->setStartPoint(stored(pos));
    current_->setEndPoint(stored(pos));
    current_->paintId = makePaintId(userId_);
    current_->thinningOff = false;  // drawn live: the stroke thins its points
    current_->ownerUid = static_cast<int>(userId_);
    // The paint is added without dirtying the cache, because it is drawn live from current_ until
    // release.
    addPaint(current_, false);
    // Peers receive the new paint at once, before any move.
    emit sigSendPaintData(current_->paintId);
}

void ZQCanvas::mouseMove(const QPointF& pos) {
    if (eDrawType_ == canvas::UnKnown) return;
    moved_ = true;

    // The point is clamped into the canvas rectangle. The max keeps the upper bound at or above
    // the lower one for an empty rectangle, whose right edge lies left of its left edge.
    if (m_hasPress && current_ && followsMouse(eDrawType_)) {
        QPoint p = pos.toPoint();
        p.setX(std::clamp(p.x(), rect_.left(), std::max(rect_.left(), rect_.right())));
        p.setY(std::clamp(p.y(), rect_.top(), std::max(rect_.top(), rect_.bottom())));
        current_->setEndPoint(stored(p));
        // The same paint is added again so that its new end point counts; a paint that is not a
        // plain stroke moves to the end of the list.
        addPaint(current_, false);
        askUpdate();
        return;
    }

    if (dragCopy_) {
        askUpdate();
        // The drag copy follows the point, and cursor request 1 is sent on every move.
        dragCopy_->moveTo(stored(pos));
        emit sigReqChangeCursor(1);
        return;
    }

    const bool eraser = eDrawType_ == canvas::Eraser;
    // Only the eraser and the drawing types look for a hovered paint; any other type stops here.
    if (!eraser && !isDrawingType(eDrawType_)) {
        CANVAS_LOG("ZQCanvas::mouseMove") << "ZQCanvas::mouseMove 5";
        return;
    }
    if (hovered_) {
        askUpdate();
        clearHovered();
    }
    const QPoint p = stored(pos);
    const int tolerance = storedLength(eraserSize());
    // The search runs from the topmost paint down. Only own paints qualify, and outside the eraser
    // only movable ones; the first hit becomes hovered_ and ends the search.
    for (auto i = displayList_.size(); i-- > 0;) {
        const Paint& candidate = displayList_[i];
        if (!isOwn(candidate)) continue;
        if (!eraser && !candidate->isMovable()) continue;
        if (!candidate->hitTest(p, tolerance)) continue;
        askUpdate();
        // The highlight shows only while no button is down.
        if (!m_hasPress) candidate->highlighted = true;
        hovered_ = candidate;
        // Hovering over a text paint with the text tool does not ask for the move cursor.
        if (!eraser && !(eDrawType_ == 4 && candidate->drawType() == 4)) emit sigReqChangeCursor(1);
        break;
    }
    // Moving with the eraser held down erases whatever it hovers.
    if (eraser && pressed_) {
        if (hovered_) {
            erasePaint(hovered_);
            clearHovered();
        }
        CANVAS_LOG("ZQCanvas::mouseMove") << "ZQCanvas::mouseMove 9";
    }
}

void ZQCanvas::mouseRelease(const QPointF& pos) {
    // endGesture differs only in returning early when no press is recorded.
    m_hasPress = false;
    CANVAS_LOG("ZQCanvas::mouseRelease")
        << "ZQCanvas::mouseRelease m_hasPress = false x:" << pos.x() << ", y:" << pos.y();
    release();
}

void ZQCanvas::endGesture() {
    if (!m_hasPress) return;
    m_hasPress = false;
    CANVAS_LOG("ZQCanvas::endGesture") << "ZQCanvas::endGesture m_hasPress = false";
    release();
}

void ZQCanvas::release() {
    if (eDrawType_ == canvas::UnKnown) {
        CANVAS_LOG("ZQCanvas::mouseRelease") << "ZQCanvas::mouseRelease 2";
        pressed_ = false;
        return;
    }

    if (current_) {
        // From here on, the paint no longer thins its points.
        current_->thinningOff = true;
        if (brushTimer_) brushTimer_->stop();
        // Shape strokes are replaced by a recognized paint. Other paints are sent as a final value
        // only if the mouse moved, then drawn into the cache so that no full render is needed.
        if (eDrawType_ == 8) {
            recognizeCurrentStroke();
        } else {
            if (moved_)
                emit sigSendPaintValue(current_->paintId, ZelStatis::PaintSourceMouseRelease);
            drawIntoCache(current_);
            current_.reset();
        }
    }

    if (eDrawType_ == canvas::Eraser && hovered_) {
        erasePaint(hovered_);
        clearHovered();
    }

    if (isDrawingType(eDrawType_) && dragCopy_) {
        const Paint copy = dragCopy_;
        dragCopy_.reset();
        // A drag copy that was never moved is dropped, and the original stays as it was.
        if (copy->isMoved()) {
            copy->highlighted = false;
            // The copy goes into the paint list before it is announced: its
            // reference id hides the original, and the announcement finds it.
            addPaint(copy, true);
            emit sigSendPaintValue(copy->paintId, ZelStatis::PaintSourceMouseRelease);
        }
    }

    // The draw type falls back to previousDrawType_ only when type 0 is set and no press was
    // recorded.
    if (!pressed_ && eDrawType_ == 0) {
        eDrawType_ = previousDrawType_;
        CANVAS_LOG("ZQCanvas::mouseRelease") << "setDrawType17:" << eDrawType_;
    }
    pressed_ = false;
    askUpdate();
}

void ZQCanvas::mouseDoubleClick(const QPointF& pos) {
    CANVAS_LOG("ZQCanvas::mouseDoubleClick")
        << "ZQCanvas::mouseDoubleClick x:" << pos.x() << ", y:" << pos.y();
    if (eDrawType_ == canvas::UnKnown) {
        CANVAS_LOG("ZQCanvas::mouseDoubleClick") << "ZQCanvas::mouseDoubleClick 2";
        return;
    }
    // A double click drops the paint in progress without a final value; it stays in paintList_ as
    // last sent.
    if (current_) {
        current_.reset();
        if (brushTimer_) brushTimer_->stop();
    }
}

void ZQCanvas::recognizeCurrentStroke() {
    const auto* stroke = dynamic_cast<const VectogramShape8*>(current_.data());
    // Only a paint of class VectogramShape8 can be recognized; anything else is dropped.
    if (!stroke) {
        current_.reset();
        return;
    }
    std::vector<ShapePoint> points;
    for (const QPoint& p : current_->points())
        points.push_back(ShapePoint{static_cast<float>(p.x()), static_cast<float>(p.y())});
    std::vector<ShapePoint> corners;
    const ShapeCode code = recognizeShape(std::move(points), corners);
    // The result always gets a new id and names the drawn stroke in itemId, so the display list
    // hides the stroke and shows the result.
    const QString newId = makePaintId(userId_);
    const QString oldId = current_->paintId;

    const auto plainStroke = [&] {
        // The fallback copies the drawn points into a plain stroke.
        return Paint(new VectogramStroke(current_.staticCast<VectogramStroke>()));
    };
    Paint result;
    if (corners.size() < 2) {
        result = plainStroke();
        CANVAS_LOG("ZQCanvas::mouseRelease") << "setDrawType2:" << 8;
    } else if (!shapeCornersUsable(code, corners)) {
        // No shape of its own, fewer corners than the shape needs, or corners
        // that are not finite int coordinates: the plain stroke.
        result = plainStroke();
        CANVAS_LOG("ZQCanvas::mouseRelease") << "setDrawType16:" << 8;
    } else {
        const auto make = [&](int type, const char* label, Paint paint) {
            // The draw type is switched to the shape's type only while the shape is made, so
            // penWidthFor reads that type's width; it is set back to 8 afterwards.
            eDrawType_ = type;
            CANVAS_LOG("ZQCanvas::mouseRelease") << label << type;
            paint->penWidth = penWidthFor(type);
            paint->paintId = newId;
            paint->ownerUid = static_cast<int>(userId_);
            return paint;
        };
        const auto& c = corners;
        // Box-based shapes use the bounding box of the first four corners.
        const QRect box = cornerBox(c);
        const auto withEnds = [&](Paint paint) {
            paint->startPoint = cornerPoint(c.front());
            paint->endPoint = cornerPoint(c.back());
            return paint;
        };
        const auto boxed = [&](Paint paint) {
            paint->setStartPoint(box.topLeft());
            paint->setEndPoint(box.bottomRight());
            return paint;
        };
        const QPoint p0 = cornerPoint(c[0]), p1 = cornerPoint(c[1]);
        switch (code) {
            case ShapeLine: {
                Paint line(new VectogramLine());
                line->setStartPoint(p0);
                line->setEndPoint(p1);
                result = make(10, "setDrawType3:", line);
                break;
            }
            case ShapePolyline:
                result =
                    make(11, "setDrawType8:", withEnds(Paint(new VectogramShape11(cornerList(c)))));
                break;
            case ShapeIsoscelesTriangle:
            case ShapeRightTriangle: {
                const QPoint p2 = cornerPoint(c[2]);
                const bool iso = code == ShapeIsoscelesTriangle;
                Paint t = iso ? Paint(new VectogramShape14(p0.x(), p0.y(), p1.x(), p1.y(), p2.x(),
                                                           p2.y()))
                              : Paint(new VectogramShape15(p0.x(), p0.y(), p1.x(), p1.y(), p2.x(),
                                                           p2.y()));
                result = iso ? make(14, "setDrawType9:", t) : make(15, "setDrawType10:", t);
                break;
            }
            case ShapeParallelogram:
            case ShapeTrapezoid:
            case ShapeDiamond: {
                const QPoint p2 = cornerPoint(c[2]), p3 = cornerPoint(c[3]);
                const int args[] = {p0.x(), p0.y(), p1.x(), p1.y(), p2.x(), p2.y(), p3.x(), p3.y()};
                const auto quad = [&args](auto* shape) {
                    shape->setCorners(args[0], args[1], args[2], args[3], args[4], args[5], args[6],
                                      args[7]);
                    return Paint(shape);
                };
                if (code == ShapeParallelogram)
                    result = make(17, "setDrawType11:", quad(new VectogramShape17()));
                else if (code == ShapeTrapezoid)
                    result = make(16, "setDrawType12:", quad(new VectogramShape16()));
                else
                    result = make(18, "setDrawType13:", quad(new VectogramShape18()));
                break;
            }
            case ShapeRectangle:
                result = make(9, "setDrawType7:", boxed(Paint(new VectogramRect())));
                break;
            case ShapeSquare:
                result = make(13, "setDrawType4:", boxed(Paint(new VectogramPolygon())));
                break;
            case ShapeEllipse:
                result = make(1, "setDrawType5:", boxed(Paint(new VectogramEllipse())));
                break;
            case ShapeCircle: {
                const auto mid = [](int lo, int hi) {
                    // The midpoint is taken in 64 bits so the sum cannot overflow; left 100 and
                    // right 300 give 200.
                    return static_cast<int>(lo + (std::int64_t{hi} - lo) / 2);
                };
                const QPoint centre(mid(box.left(), box.right()), mid(box.top(), box.bottom()));
                Paint circle(new VectogramCircle());
                circle->setStartPoint(centre);
                // The end point lies straight below the centre on the box's bottom edge, so the
                // radius is half the box height.
                circle->setEndPoint(QPoint(centre.x(), box.bottom()));
                result = make(12, "setDrawType6:", circle);
                break;
            }
            case ShapeStar:
                result = make(
                    20, "setDrawType14:", withEnds(Paint(new VectogramShape20(cornerList(c)))));
                break;
            case ShapePolygon:
                result = make(
                    19, "setDrawType15:", withEnds(Paint(new VectogramShape19(cornerList(c)))));
                break;
            default:
                result = plainStroke();
                break;
        }
        eDrawType_ = 8;
        CANVAS_LOG("ZQCanvas::mouseRelease") << "setDrawType16:" << 8;
    }

    result->paintId = newId;
    result->itemId = oldId;
    result->paintKind = PaintKind::Recognized;
    // Every recognized paint takes the shape-stroke colour rather than its own type's colour.
    result->color = colorFor(8);
    result->ownerUid = static_cast<int>(userId_);
    result->thinningOff = true;
    // The result is added without dirtying the cache, drawn into it directly, then sent as the
    // final value.
    addPaint(result, false);
    drawIntoCache(result);
    emit sigSendPaintValue(newId, ZelStatis::PaintSourceMouseRelease);
    current_.reset();
    askUpdate();
}

// --- erasing -------------------------------------------------------------------

void ZQCanvas::erasePaint(const Paint& target) {
    if (!target) return;
    // An erase is a copy of the target with a new id that names the target. rebuildDisplayList
    // then hides both, since erase paints are never shown.
    const Paint e = cloneVectogramData(target);
    if (!e) return;
    e->paintId = makePaintId(userId_);
    e->itemId = target->paintId;
    e->paintKind = PaintKind::Erase;
    e->highlighted = false;
    addPaint(e, true);
    emit sigSendPaintData(e->paintId);
}

void ZQCanvas::eraseAtCursor() {
    // Nothing is erased while text is being edited.
    if (textEditorOpen_) return;
    // The cursor position comes from the host, or from QCursor when there is no host.
    const QPoint p = stored(QPointF(host_ ? host_->cursorPos() : QCursor::pos()));
    clearHovered();
    const int tolerance = storedLength(eraserSize());
    // Only the topmost own paint under the cursor is erased, within the eraser's size in frame
    // units.
    for (auto i = displayList_.size(); i-- > 0;) {
        const Paint candidate = displayList_[i];
        if (!isOwn(candidate) || !candidate->hitTest(p, tolerance)) continue;
        candidate->highlighted = true;
        hovered_ = candidate;
        erasePaint(candidate);
        clearHovered();
        return;
    }
}

// --- text ----------------------------------------------------------------------

void ZQCanvas::openTextEditor(const QPointF& pos) {
    if (host_) host_->openTextEditor(this, pos, pos, QString(), QString());
    // Recorded as open whatever the host answered: the next text press
    // closes (and so commits) it.
    textEditorOpen_ = true;
}

void ZQCanvas::closeTextEditor() {
    // Only an editor recorded as open is closed, and true is passed to the host.
    if (!textEditorOpen_) return;
    if (host_) host_->closeTextEditor(this, true);
    textEditorOpen_ = false;
}

bool ZQCanvas::isLiveTextEnabled() const {
    return host_ && host_->isLiveTextEnabled();
}

void ZQCanvas::startTextPaint(const QString& refId) {
    // Each call starts a new text paint with a fresh id. A refId, when given, makes it replace
    // that paint in the display.
    textPaint_ = Paint(new VectogramText());
    textPaint_->paintId = makePaintId(userId_);
    if (!refId.isEmpty()) textPaint_->itemId = refId;
    textPaint_->paintKind = PaintKind::Text;
    textPaint_->ownerUid = static_cast<int>(userId_);
    addPaint(textPaint_, true);
}

bool ZQCanvas::updateText(const QString& text, const QRect& box, const QFont& font, int fontHeight,
                          bool finished) {
    auto* t = dynamic_cast<VectogramText*>(textPaint_.data());
    if (!t) return false;
    // Empty text before any text was typed changes nothing and answers false.
    if (text.isEmpty() && !t->complete) return false;
    if (!text.isEmpty()) t->complete = true;
    t->color = colorFor(4);
    t->startPoint = stored(box.topLeft());
    t->endPoint = stored(box.bottomRight());
    t->thinningOff = finished;
    // extra2 marks a finished text with 1.
    t->extra2 = finished ? 1 : 0;
    t->setFontBlock(fontRecordFromQFont(font).toBytes());
    t->setFontPixelSize(fontHeight);
    addPaint(textPaint_, true);
    // Data is sent when the text grew, kept its length or was emptied, and each send raises the
    // version by one; a shorter non-empty text is only stored locally. "ab" to "abd" sends, and
    // "abc" to "ab" does not.
    if (text.size() >= t->text().size() || text.isEmpty()) {
        t->setText(text);
        t->setVersion(t->textVersion() + 1);
        emit sigSendPaintData(t->paintId);
    }
    t->setText(text);
    // Emptying resets complete, so a further empty update answers false.
    if (text.isEmpty()) t->complete = false;
    return true;
}

// --- text form -----------------------------------------------------------------

QString ZQCanvas::elementsStringData() const {
    QString out;
    for (const Paint& paint : paintList_) {
        // Each paint becomes its packet record, and paints that give no packet are skipped.
        const std::unique_ptr<PaintPacket> r(paint->toPacket());
        if (r) appendPacketText(out, *r);
    }
    return out;
}
