/*
 * Draws each paint object kind, tests it against the eraser and turns it into its wire packet.
 * Objects keep their points in reference coordinates. paint and outline pass every point through
 * the shared WHScaleHelper before drawing, so the eraser point and the outline it is tested
 * against are in the same scaled space. Each toPacket returns a newly allocated PaintPacket of the
 * layout for its kind, and fillPacketHeader supplies the fields that all kinds share. Sums and
 * differences of peer coordinates are taken in 64 bits and saturated to int.
 */
#include "plugins/dovadavov/paint/vectogram.h"

#include <QPainterPathStroker>
#include <QPolygonF>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include "platform/win/clock.h"
#include "plugins/dovadavov/canvas/wh_scale_helper.h"
#include "plugins/dovadavov/paint/font_record.h"
#include "plugins/dovadavov/paint/mul_div.h"
#include "plugins/dovadavov/paint/vectogram_data.h"

namespace {

// The scale record's view (a, b) and reference (c, d) sizes.
struct Scale {
    int a, b, c, d;
};

// The shared scale helper is read again on each call, so a change of scale shows on the next paint
// or hit test.
Scale currentScale() {
    const WHScaleHelper* s = WHScaleHelper::instance();
    return {s->a(), s->b(), s->c(), s->d()};
}

QPoint sp(const QPoint& p) {
    return WHScaleHelper::instance()->scalePoint(p);
}

QPointF spf(const QPoint& p) {
    return QPointF(sp(p));
}

// Truncates toward zero and clamps to the int range: 1e10 gives INT_MAX, -3.7 gives -3. A NaN
// fails the first comparison and gives INT_MIN.
int truncToInt(double v) {
    if (!(v > static_cast<double>(INT_MIN) - 1.0)) return INT_MIN;
    if (!(v < static_cast<double>(INT_MAX) + 1.0)) return INT_MAX;
    return static_cast<int>(std::trunc(v));
}

// Coordinates come from peers: sums and differences are taken in 64 bits
// and saturated, so that no value overflows.
int sat(std::int64_t v) {
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// A coordinate of INT_MAX moved by +1 stays at INT_MAX instead of wrapping to a negative value.
QPoint offset(const QPoint& p, std::int64_t dx, std::int64_t dy) {
    return QPoint(sat(p.x() + dx), sat(p.y() + dy));
}

std::int64_t absDiff(int a, int b) {
    const std::int64_t d = std::int64_t{a} - b;
    return d < 0 ? -d : d;
}

// The differences are taken in double, so even points at opposite ends of the int range do not
// overflow; (0,0) to (3,4) gives 5.
int distance(const QPoint& a, const QPoint& b) {
    const double dx = static_cast<double>(a.x()) - b.x();
    const double dy = static_cast<double>(a.y()) - b.y();
    return truncToInt(std::sqrt(dx * dx + dy * dy));
}

ZQPoint toWire(const QPoint& p) {
    return ZQPoint{p.x(), p.y()};
}

QPolygonF scaledPolygon(const QList<QPoint>& points) {
    QPolygonF poly;
    poly.reserve(points.size());
    for (const QPoint& p : points) poly.append(spf(p));
    return poly;
}

}  // namespace

// Opaque magenta, drawn in place of the object's own colour while it is highlighted.
const QColor& vectogramHighlightColor() {
    static const QColor c(255, 0, 255, 255);
    return c;
}

bool eraserHitsOutline(const QPainterPath& outline, const QPoint& point, int eraserSize) {
    const QPoint p = sp(point);
    const Scale s = currentScale();
    // The eraser size is converted from reference to view size by b/d and rounded. With b = 1920,
    // d = 1280 and eraserSize 20, the value is 30 + 0.5, which truncates to 30. A d of 0 leaves
    // the size unscaled.
    const int size =
        s.d == 0 ? eraserSize
                 : truncToInt(static_cast<double>(
                                  static_cast<float>(static_cast<std::int64_t>(s.b) * eraserSize) /
                                  static_cast<float>(s.d)) +
                              0.5);
    if (size <= 0 || outline.isEmpty()) return false;
    // A square of the eraser size centred on the scaled point: size 20 at (100,100) gives the
    // rectangle at (90,90) with size 20x20.
    const QRect eraserRect(p.x() - size / 2, p.y() - size / 2, size, size);
    // A 5-pixel stroke with square caps reaches at most 2.5 * sqrt(2) beyond
    // the outline's control points.
    if (!outline.controlPointRect().adjusted(-4, -4, 4, 4).intersects(QRectF(eraserRect)))
        return false;
    // The eraser is the circle inscribed in that square. Because the outline is stroked 5 pixels
    // wide, only the drawn line counts as a hit; the inside of a closed shape does not.
    QPainterPath eraser;
    eraser.addEllipse(QRectF(eraserRect));
    QPainterPathStroker stroker;
    stroker.setWidth(5.0);
    return stroker.createStroke(outline).intersects(eraser);
}

// --- base -----------------------------------------------------------------

VectogramDataBase::~VectogramDataBase() = default;

void VectogramDataBase::setStartPoint(const QPoint& p) {
    startPoint = p;
}

void VectogramDataBase::setEndPoint(const QPoint& p) {
    endPoint = p;
}

std::vector<QPoint> VectogramDataBase::points() const {
    return {startPoint, endPoint};
}

int VectogramDataBase::auxValue() const {
    return -1;
}

void VectogramDataBase::setAuxValue(int) {}

bool VectogramDataBase::isMovable() const {
    return false;
}

bool VectogramDataBase::isMoved() const {
    return false;
}

void VectogramDataBase::moveTo(const QPoint&) {}

QPen VectogramDataBase::pen() const {
    return QPen(highlighted ? vectogramHighlightColor() : color, penWidth);
}

// reserved is always written as 1. penWidth and paintKind are cut to their low 8 bits, so a
// penWidth of 300 is sent as 44. QColor::rgb() writes the colour as opaque.
void VectogramDataBase::fillPacketHeader(PaintPacket& r) const {
    r.drawType = static_cast<std::uint32_t>(drawType());
    r.reserved = 1;
    r.paintId = paintId.toStdString();
    r.color = color.rgb();
    r.penWidth = static_cast<std::uint8_t>(penWidth);
    r.paintKind = static_cast<std::uint8_t>(paintKind);
    r.itemId = itemId.toStdString();
    r.ownerUid = static_cast<std::uint32_t>(ownerUid);
}

// --- round rectangle, ellipse, rectangle, line ------------------------------

namespace {

// Copies the start and end points into the startX to endY fields of any layout that has them.
template <typename Layout>
Layout* twoPointPacket(Layout* r, const VectogramDataBase& o) {
    r->startX = o.startPoint.x();
    r->startY = o.startPoint.y();
    r->endX = o.endPoint.x();
    r->endY = o.endPoint.y();
    return r;
}

// Saves the painter state when built and restores it on scope exit, so the pen and brush set in
// paint do not carry over to later drawing.
class PainterState {
public:
    explicit PainterState(QPainter* p) : p_(p) { p_->save(); }
    ~PainterState() { p_->restore(); }
    PainterState(const PainterState&) = delete;
    PainterState& operator=(const PainterState&) = delete;

private:
    QPainter* p_;
};

}  // namespace

void VectogramRoundRect::paint(QPainter* painter) {
    if (!painter) return;
    // A drag that is thin in one direction collapses into a line.
    if (absDiff(startPoint.x(), endPoint.x()) <= 10 && absDiff(startPoint.y(), endPoint.y()) > 10)
        endPoint.setX(startPoint.x());
    // Each snap sees the result of the one before it. With start (0,0) and end (5,50), the first
    // snap sets end to (0,50). The y difference is then still 50, so this second test changes
    // nothing. paint therefore changes endPoint, and later packets carry the snapped value.
    if (absDiff(startPoint.y(), endPoint.y()) <= 10 && absDiff(startPoint.x(), endPoint.x()) > 10)
        endPoint.setY(startPoint.y());
    // The corners are put in order so that a drag up or to the left still gives a rectangle with a
    // positive size.
    const QPoint tl(std::min(startPoint.x(), endPoint.x()), std::min(startPoint.y(), endPoint.y()));
    const QPoint br(std::max(startPoint.x(), endPoint.x()), std::max(startPoint.y(), endPoint.y()));
    PainterState state(painter);
    painter->setPen(pen());
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(spf(tl), spf(br)), radiusX, radiusY, Qt::AbsoluteSize);
}

QPainterPath VectogramRoundRect::outline() const {
    QPainterPath path;
    // The eraser outline uses a fixed 5-pixel corner radius, not radiusX and radiusY.
    path.addRoundedRect(QRectF(spf(startPoint), spf(endPoint)), 5.0, 5.0);
    return path;
}

bool VectogramRoundRect::hitTest(const QPoint& point, int eraserSize) const {
    return eraserHitsOutline(outline(), point, eraserSize);
}

PaintPacket* VectogramRoundRect::toPacket() const {
    auto* r = twoPointPacket(new PaintPacketRoundRect(), *this);
    fillPacketHeader(*r);
    r->radiusX = radiusX;
    r->radiusY = radiusY;
    r->extra1 = extra1;
    r->extra2 = extra2;
    return r;
}

void VectogramEllipse::paint(QPainter* painter) {
    if (!painter) return;
    PainterState state(painter);
    painter->setPen(pen());
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(QRectF(spf(startPoint), spf(endPoint)));
}

QPainterPath VectogramEllipse::outline() const {
    QPainterPath path;
    path.addEllipse(QRectF(spf(startPoint), spf(endPoint)));
    return path;
}

bool VectogramEllipse::hitTest(const QPoint& point, int eraserSize) const {
    return eraserHitsOutline(outline(), point, eraserSize);
}

PaintPacket* VectogramEllipse::toPacket() const {
    // The ellipse and the rectangle share one packet layout and differ only in the number passed
    // to it.
    auto* r = twoPointPacket(new PaintPacketRect(1), *this);
    fillPacketHeader(*r);
    r->extra1 = extra1;
    r->extra2 = extra2;
    return r;
}

void VectogramRect::paint(QPainter* painter) {
    if (!painter) return;
    PainterState state(painter);
    painter->setPen(pen());
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(QRectF(spf(startPoint), spf(endPoint)));
}

QPainterPath VectogramRect::outline() const {
    QPainterPath path;
    path.addRect(QRectF(spf(startPoint), spf(endPoint)));
    return path;
}

bool VectogramRect::hitTest(const QPoint& point, int eraserSize) const {
    return eraserHitsOutline(outline(), point, eraserSize);
}

PaintPacket* VectogramRect::toPacket() const {
    auto* r = twoPointPacket(new PaintPacketRect(9), *this);
    fillPacketHeader(*r);
    r->extra1 = extra1;
    r->extra2 = extra2;
    return r;
}

void VectogramLine::paint(QPainter* painter) {
    if (!painter) return;
    PainterState state(painter);
    painter->setPen(pen());
    painter->setBrush(Qt::NoBrush);
    painter->drawLine(spf(startPoint), spf(endPoint));
}

QPainterPath VectogramLine::outline() const {
    QPainterPath path;
    path.moveTo(spf(startPoint));
    path.lineTo(spf(endPoint));
    return path;
}

bool VectogramLine::hitTest(const QPoint& point, int eraserSize) const {
    return eraserHitsOutline(outline(), point, eraserSize);
}

PaintPacket* VectogramLine::toPacket() const {
    auto* r = twoPointPacket(new PaintPacketLine(10), *this);
    fillPacketHeader(*r);
    return r;
}

// --- arrow ------------------------------------------------------------------

void VectogramClosedPath::paint(QPainter* painter) {
    if (!painter) return;
    const QPointF s = spf(startPoint);
    const QPointF e = spf(endPoint);
    QPainterPath path;
    path.moveTo(s);
    path.lineTo(e);
    // The angle goes to degrees and back with the same value for pi, so theta equals the atan2
    // result up to rounding.
    const double degrees = std::atan2(e.y() - s.y(), e.x() - s.x()) * 180 / 3.1415926;
    const double theta = degrees * 3.1415926 / 180;
    const double c = std::cos(theta);
    const double sn = std::sin(theta);
    const QPointF head[3] = {{0, 0}, {-8, 4}, {-8, -4}};
    for (int i = 0; i < 3; ++i) {
        // Each head point is rotated by theta and moved onto e, so the tip sits on the end point
        // and points along the line. With s = (0,0) and e = (10,0), the head is (10,0), (2,4),
        // (2,-4).
        const QPointF p(head[i].x() * c - head[i].y() * sn + e.x(),
                        head[i].x() * sn + head[i].y() * c + e.y());
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    PainterState state(painter);
    painter->setPen(pen());
    // The solid brush fills the closed head triangle; the shaft is a single segment and has no
    // area to fill.
    painter->setBrush(QBrush(color, Qt::SolidPattern));
    painter->drawPath(path);
}

// An arrow never reports an eraser hit.
bool VectogramClosedPath::hitTest(const QPoint&, int) const {
    return false;
}

PaintPacket* VectogramClosedPath::toPacket() const {
    auto* r = twoPointPacket(new PaintPacketLine(2), *this);
    fillPacketHeader(*r);
    return r;
}

// --- strokes ----------------------------------------------------------------

VectogramStroke::VectogramStroke(QSharedPointer<VectogramStroke> other) {
    // A null source leaves a default-built stroke.
    if (!other) return;
    // The base fields are assigned first, then the stroke's own points and thinning state.
    VectogramDataBase::operator=(static_cast<const VectogramDataBase&>(*other));
    allPoints = other->allPoints;
    keptPoints = other->keptPoints;
    lastKeptTime = other->lastKeptTime;
    edgeKept = other->edgeKept;
}

void VectogramStroke::setStartPoint(const QPoint& p) {
    startPoint = p;
    // Setting lastKeptTime to 0 puts the next setEndPoint outside the 10 ms window, so the first
    // point of a new drag is not thinned away.
    lastKeptTime = 0;
    addPoint(p, false);
}

void VectogramStroke::setEndPoint(const QPoint& p) {
    addPoint(p, !thinningOff);
}

std::vector<QPoint> VectogramStroke::points() const {
    return std::vector<QPoint>(keptPoints.begin(), keptPoints.end());
}

bool VectogramStroke::addPoint(const QPoint& p, bool thin) {
    // A point already kept is refused and goes into neither list; contains is a linear scan over
    // the kept points.
    if (keptPoints.contains(p)) return false;
    allPoints.append(p);
    const std::int64_t now = win::wallClockMs();
    // Within 10 ms of the last regular keep, a point is dropped if it lies more than 40 from the
    // left and right, 45 from the bottom and 30 from the top of area. With area (0,0)-(800,600),
    // the point (20,300) is near the left edge and is kept. Once edgeKept is set, later points
    // inside the window are dropped wherever they lie. An edge keep does not move lastKeptTime.
    if (thin && now - lastKeptTime <= 10) {
        if (edgeKept) return true;
        if (p.x() - area.left() > 40 && area.right() - p.x() > 40 && area.bottom() - p.y() > 45 &&
            p.y() - area.top() > 30)
            return true;
        // Near an edge: one point within the window still counts.
        keptPoints.append(p);
        edgeKept = true;
        return true;
    }
    keptPoints.append(p);
    lastKeptTime = now;
    return true;
}

void VectogramStroke::addReceivedPoints(const std::vector<ZQPoint>& points) {
    if (points.empty()) return;
    // With thinning on, the received points are replayed as a local drag. Which of them survive
    // then depends on how fast the loop runs against the wall clock.
    if (!thinningOff) {
        setStartPoint(QPoint(points[0].x, points[0].y));
        for (std::size_t i = 1; i < points.size(); ++i)
            setEndPoint(QPoint(points[i].x, points[i].y));
        return;
    }
    auto key = [](int x, int y) {
        // x goes into the high 32 bits and y into the low 32 bits. Each goes through uint32 first,
        // so negative values stay distinct: (-1, 2) gives 0xFFFFFFFF00000002.
        return std::uint64_t{static_cast<std::uint32_t>(x)} << 32 | static_cast<std::uint32_t>(y);
    };
    const std::int64_t now = win::wallClockMs();
    startPoint = QPoint(points[0].x, points[0].y);
    lastKeptTime = 0;
    // Repeats are found by a scan of the kept points while they are few, by
    // a hash set beyond.
    const std::size_t total = static_cast<std::size_t>(keptPoints.size()) + points.size();
    // Example: 100 kept points plus 200 received points gives 300, so the hash set is used.
    const bool hashed = total > 256;
    std::vector<std::uint64_t> seen;
    std::unordered_set<std::uint64_t> index;
    if (hashed)
        index.reserve(total);
    else
        seen.reserve(total);
    for (const QPoint& k : keptPoints) {
        if (hashed)
            index.insert(key(k.x(), k.y()));
        else
            seen.push_back(key(k.x(), k.y()));
    }
    keptPoints.reserve(static_cast<qsizetype>(total));
    allPoints.reserve(allPoints.size() + static_cast<qsizetype>(points.size()));
    for (const ZQPoint& p : points) {
        const std::uint64_t k = key(p.x, p.y);
        if (hashed) {
            // The insert fails for a point already kept and also for a repeat within the received
            // list, so each position is added at most once.
            if (!index.insert(k).second) continue;
        } else {
            if (std::find(seen.begin(), seen.end(), k) != seen.end()) continue;
            seen.push_back(k);
        }
        allPoints.append(QPoint(p.x, p.y));
        keptPoints.append(QPoint(p.x, p.y));
        // Every point kept here gets the same time, taken once before the loop.
        lastKeptTime = now;
    }
}

QVector<QPointF> VectogramStroke::smoothPoints(QPainterPath& path) const {
    QVector<QPointF> seq;
    seq.reserve(keptPoints.size() + 1);
    const QPoint start = sp(startPoint);
    seq.append(QPointF(start));
    for (qsizetype i = 0; i < keptPoints.size(); ++i) {
        const QPoint s = sp(keptPoints[i]);
        // The first kept point is skipped when it scales onto the start point, so the sequence
        // does not begin with the same point twice.
        if (i == 0 && s == start) continue;
        seq.append(QPointF(s));
    }
    buildSmoothPath(seq, path);
    return seq;
}

QPainterPath VectogramStroke::outline() const {
    QPainterPath path;
    // An empty stroke gives an empty path, which eraserHitsOutline treats as no hit.
    if (!keptPoints.isEmpty()) smoothPoints(path);
    return path;
}

void VectogramStroke::paint(QPainter* painter) {
    if (!painter || keptPoints.isEmpty()) return;
    QPainterPath path;
    const QVector<QPointF> seq = smoothPoints(path);
    PainterState state(painter);
    painter->setPen(pen());
    painter->setBrush(Qt::NoBrush);
    // Sequences of four or more points are stroked with the pen; shorter ones are drawn with
    // drawPath.
    if (seq.size() >= 4)
        painter->strokePath(path, pen());
    else
        painter->drawPath(path);
}

bool VectogramStroke::hitTest(const QPoint& point, int eraserSize) const {
    return eraserHitsOutline(outline(), point, eraserSize);
}

// Only the kept points go on the wire; allPoints stays local.
PaintPacket* VectogramStroke::toPacket() const {
    auto* r = new PaintPacketPoints(static_cast<std::uint32_t>(drawType()));
    fillPacketHeader(*r);
    r->points.reserve(static_cast<std::size_t>(keptPoints.size()));
    for (const QPoint& p : keptPoints) r->points.push_back(toWire(p));
    return r;
}

// --- text -------------------------------------------------------------------

void VectogramText::setFontBlock(const std::uint8_t* block) {
    // Copies exactly fontBlock.size() bytes (92), so block must point to at least that many. A
    // null block leaves the font unchanged.
    if (block) std::copy(block, block + fontBlock.size(), fontBlock.begin());
}

void VectogramText::setFontPixelSize(int pixels) {
    setFontBlockPixelHeight(fontBlock, pixels);
}

int VectogramText::fontPixelSize() const {
    return fontBlockPixelHeight(fontBlock);
}

void VectogramText::moveTo(const QPoint& p) {
    // Both points move by the same amount, so startPoint lands on p minus anchor and the size
    // stays the same. With anchor (5,5), start (10,10) and p (50,50), dx is 35 and start becomes
    // (45,45).
    const std::int64_t dx = std::int64_t{p.x()} - anchor.x() - startPoint.x();
    const std::int64_t dy = std::int64_t{p.y()} - anchor.y() - startPoint.y();
    startPoint = offset(startPoint, dx, dy);
    endPoint = offset(endPoint, dx, dy);
    moved = true;
}

void VectogramText::paint(QPainter* painter) {
    if (!painter) return;
    const Scale s = currentScale();
    // The stored pixel height is scaled by a/c with rounding: a 1920, c 1280 and height 24 give
    // 36. The point size is then 36 * 72 / 96 = 27. A c of 0 makes mulDiv return -1, and a points
    // value of 0 or less leaves the font at its default size.
    const int px = mulDiv(s.a, fontPixelSize(), s.c);
    QFont font(QStringLiteral("Lucida Sans Unicode"));
    const int points = mulDiv(px, 72, screenDpiX());
    if (points > 0) font.setPointSize(points);
    // The text box reaches px + 15 to the right of and 5 below the scaled end point.
    const QRectF rect(spf(startPoint), spf(endPoint) + QPointF(px + 15.0, 5.0));
    PainterState state(painter);
    painter->setPen(QPen(highlighted ? vectogramHighlightColor() : color));
    painter->setBrush(Qt::NoBrush);
    painter->setFont(font);
    // While the text is being edited, an underscore is drawn after it as a caret.
    painter->drawText(rect, Qt::AlignLeft, editing ? text_ + QStringLiteral("_") : text_);
}

// The test uses unscaled coordinates and ignores the eraser size. The box runs from start to end
// pulled in by 15 and 10: start (0,0) and end (100,40) give the corners (0,0) and (85,30).
bool VectogramText::hitTest(const QPoint& point, int) const {
    return QRect(startPoint, offset(endPoint, -15, -10)).contains(point);
}

PaintPacket* VectogramText::toPacket() const {
    auto* r = twoPointPacket(new PaintPacketText(), *this);
    fillPacketHeader(*r);
    QByteArray utf8 = text_.toUtf8();
    // The UTF-8 text is cut at its first NUL, so anything after an embedded NUL is not sent.
    const qsizetype nul = utf8.indexOf('\0');
    if (nul >= 0) utf8.truncate(nul);
    r->text.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    r->fontBlock = fontBlock;
    r->textVersion = textVersion_;
    r->extra2 = extra2;
    return r;
}

// --- open polyline ----------------------------------------------------------

QPainterPath VectogramShape11::outline() const {
    QPainterPath path;
    // addPolygon leaves the line open, so the eraser is tested against the drawn segments only.
    path.addPolygon(scaledPolygon(linePoints));
    return path;
}

void VectogramShape11::paint(QPainter* painter) {
    if (!painter || linePoints.isEmpty()) return;
    const QPainterPath path = outline();
    PainterState state(painter);
    painter->setPen(pen());
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path);
}

bool VectogramShape11::hitTest(const QPoint& point, int eraserSize) const {
    return eraserHitsOutline(outline(), point, eraserSize);
}

PaintPacket* VectogramShape11::toPacket() const {
    auto* r = new PaintPacketPoints(11);
    fillPacketHeader(*r);
    for (const QPoint& p : linePoints) r->points.push_back(toWire(p));
    return r;
}

// --- circle -----------------------------------------------------------------

void VectogramCircle::setStartPoint(const QPoint& p) {
    startPoint = p;
    centre = p;
    // Each move of either point makes startPoint the centre and recomputes the radius: start (0,0)
    // and end (3,4) give a radius of 5.
    radius = distance(startPoint, endPoint);
}

void VectogramCircle::setEndPoint(const QPoint& p) {
    endPoint = p;
    centre = startPoint;
    radius = distance(startPoint, endPoint);
}

QRectF VectogramCircle::scaledBounds() const {
    // A square of side 2 * radius around the centre, saturated before it is scaled.
    return QRectF(spf(offset(centre, -std::int64_t{radius}, -std::int64_t{radius})),
                  spf(offset(centre, radius, radius)));
}

QPainterPath VectogramCircle::outline() const {
    QPainterPath path;
    path.addEllipse(scaledBounds());
    return path;
}

void VectogramCircle::paint(QPainter* painter) {
    if (!painter) return;
    PainterState state(painter);
    painter->setPen(pen());
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(scaledBounds());
}

bool VectogramCircle::hitTest(const QPoint& point, int eraserSize) const {
    return eraserHitsOutline(outline(), point, eraserSize);
}

PaintPacket* VectogramCircle::toPacket() const {
    auto* r = new PaintPacketCircle();
    fillPacketHeader(*r);
    r->centreX = centre.x();
    r->centreY = centre.y();
    r->radius = radius;
    r->extra1 = extra1;
    r->extra2 = extra2;
    return r;
}

// --- polygon shapes ---------------------------------------------------------

void VectogramPolygonBase::setEndPoint(const QPoint& p) {
    endPoint = p;
    // Each shape's buildPolygon rebuilds the corners from the two drag points.
    buildPolygon(startPoint, endPoint);
}

void VectogramPolygonBase::setCorners(int x1, int y1, int x2, int y2, int x3, int y3) {
    // The unused fourth corner is zeroed. corners repeats the first point at the end, so the path
    // is closed: four entries here, five for a four-corner shape.
    cornerPoints = {QPoint(x1, y1), QPoint(x2, y2), QPoint(x3, y3), QPoint()};
    cornerCount = 3;
    corners = {cornerPoints[0], cornerPoints[1], cornerPoints[2], cornerPoints[0]};
}

void VectogramPolygonBase::setCorners(int x1, int y1, int x2, int y2, int x3, int y3, int x4,
                                      int y4) {
    cornerPoints = {QPoint(x1, y1), QPoint(x2, y2), QPoint(x3, y3), QPoint(x4, y4)};
    cornerCount = 4;
    corners = {cornerPoints[0], cornerPoints[1], cornerPoints[2], cornerPoints[3], cornerPoints[0]};
}

QPainterPath VectogramPolygonBase::outline() const {
    QPainterPath path;
    if (corners.isEmpty()) return path;
    QPolygonF poly = scaledPolygon(corners);
    // The polygon is closed only when its scaled ends differ; corners made by setCorners already
    // end where they start.
    if (poly.size() >= 3 && poly.last() != poly.first()) poly.append(poly.first());
    path.addPolygon(poly);
    return path;
}

void VectogramPolygonBase::paint(QPainter* painter) {
    if (!painter || corners.isEmpty()) return;
    const QPainterPath path = outline();
    PainterState state(painter);
    painter->setPen(pen());
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path);
}

bool VectogramPolygonBase::hitTest(const QPoint& point, int eraserSize) const {
    return eraserHitsOutline(outline(), point, eraserSize);
}

PaintPacket* VectogramPolygonBase::cornerPacket() const {
    const auto type = static_cast<std::uint32_t>(drawType());
    // Types 14 and 15 use the three-corner layout; every other type uses four corners.
    if (type == 14 || type == 15) {
        auto* r = new PaintPacketTriangle(type);
        fillPacketHeader(*r);
        for (int i = 0; i < 3; ++i) r->corners[i] = toWire(cornerPoints[i]);
        r->extra1 = extra1;
        r->extra2 = extra2;
        return r;
    }
    auto* r = new PaintPacketQuad(type);
    fillPacketHeader(*r);
    for (int i = 0; i < 4; ++i) r->corners[i] = toWire(cornerPoints[i]);
    r->extra1 = extra1;
    r->extra2 = extra2;
    return r;
}

void VectogramPolygon::setSquare(int x, int y, int s) {
    topLeft = QPoint(x, y);
    side = s;
    const QPoint tl(x, y);
    // The corner offsets saturate, and the list ends on tl again so the square is closed.
    corners = {tl, offset(tl, s, 0), offset(tl, s, s), offset(tl, 0, s), tl};
}

void VectogramPolygon::buildPolygon(const QPoint& start, const QPoint& end) {
    QPoint e = end;
    const std::int64_t dx = std::int64_t{end.x()} - start.x();
    const std::int64_t dy = std::int64_t{end.y()} - start.y();
    const std::int64_t adx = dx < 0 ? -dx : dx;
    const std::int64_t ady = dy < 0 ? -dy : dy;
    // dy / ady is 1 or -1, so the longer side is cut to the shorter one's length in its own
    // direction. Start (0,0) and end (30,-50) give e = (0,-30), then a square at (0,-30) with side
    // 30. A zero dx or dy gives side 0.
    if (dx != 0 && dy != 0) {
        // The shorter side wins.
        if (adx <= ady)
            e.setY(sat(start.y() + adx * (dy / ady)));
        else
            e.setX(sat(start.x() + ady * (dx / adx)));
    } else {
        e = start;
    }
    setSquare(std::min(start.x(), e.x()), std::min(start.y(), e.y()), sat(std::min(adx, ady)));
}

// Only the top-left corner and the side go on the wire, not the corner list.
PaintPacket* VectogramPolygon::toPacket() const {
    auto* r = new PaintPacketSquare();
    fillPacketHeader(*r);
    r->left = topLeft.x();
    r->top = topLeft.y();
    r->side = side;
    r->extra1 = extra1;
    r->extra2 = extra2;
    return r;
}

namespace {

// s + (e - s) * num / den for one coordinate, without overflow.
int between(int s, int e, int num, int den) {
    // The division truncates toward zero: between(0, 5, 1, 2) is 2 and between(0, -5, 1, 2) is -2.
    return sat(s + (std::int64_t{e} - s) * num / den);
}

}  // namespace

void VectogramShape14::buildPolygon(const QPoint& s, const QPoint& e) {
    // The apex is at the middle of the top edge and the base lies along end y: s (0,0) and e
    // (10,20) give (5,0), (10,20), (0,20).
    setCorners(between(s.x(), e.x(), 1, 2), s.y(), e.x(), e.y(), s.x(), e.y());
}

void VectogramShape15::buildPolygon(const QPoint& s, const QPoint& e) {
    // The right angle sits at (s.x, e.y).
    setCorners(s.x(), s.y(), e.x(), e.y(), s.x(), e.y());
}

void VectogramShape16::buildPolygon(const QPoint& s, const QPoint& e) {
    // The top edge runs from one quarter to three quarters of the width and the bottom edge is
    // full width: s (0,0) and e (100,50) give (25,0), (75,0), (100,50), (0,50).
    setCorners(between(s.x(), e.x(), 1, 4), s.y(), between(s.x(), e.x(), 3, 4), s.y(), e.x(), e.y(),
               s.x(), e.y());
}

void VectogramShape17::buildPolygon(const QPoint& s, const QPoint& e) {
    // The top edge runs from s.x to three quarters and the bottom edge from one quarter to e.x,
    // which gives slanted sides.
    setCorners(s.x(), s.y(), between(s.x(), e.x(), 3, 4), s.y(), e.x(), e.y(),
               between(s.x(), e.x(), 1, 4), e.y());
}

void VectogramShape18::buildPolygon(const QPoint& s, const QPoint& e) {
    const int mx = between(s.x(), e.x(), 1, 2);
    const int my = between(s.y(), e.y(), 1, 2);
    // The corners are the midpoints of the four edges of the drag box, which makes a diamond.
    setCorners(mx, s.y(), e.x(), my, mx, e.y(), s.x(), my);
}

namespace {

PaintPacket* pointListPacket(const VectogramPolygonBase& o, std::uint32_t type) {
    auto* r = new PaintPacketPolygon(type);
    // The closed corner list is sent, so the first point appears again at the end. The header is
    // not filled here, so each caller fills it afterwards.
    for (const QPoint& p : o.corners) r->points.push_back(toWire(p));
    r->extra1 = o.extra1;
    r->extra2 = o.extra2;
    return r;
}

}  // namespace

PaintPacket* VectogramShape19::toPacket() const {
    PaintPacket* r = pointListPacket(*this, 19);
    fillPacketHeader(*r);
    return r;
}

PaintPacket* VectogramShape20::toPacket() const {
    PaintPacket* r = pointListPacket(*this, 20);
    fillPacketHeader(*r);
    return r;
}
