/*
 * Turns paint records into paint objects and back, and holds the compression, path-smoothing and
 * image-fitting helpers used around them. createVectogramData picks the class from the record's
 * drawType, then copyPaintHeader fills the common fields and fillFromPacket the type-specific
 * geometry; cloneVectogramData copies an object by writing it to a record and reading that record
 * back. compressData deflates through one reused deflate state per thread and appends the input
 * length. unpackPaintData inflates into a buffer that grows up to a configured cap, then
 * unmarshals the record. The remaining helpers stand alone.
 */
#include "plugins/dovadavov/paint/vectogram_data.h"

#include <zlib.h>

#include <QFile>
#include <QPainter>
#include <climits>
#include <memory>
#include <new>

#include "platform/win/settings.h"
#include "platform/win/strings.h"

namespace {

QPoint fromWire(const ZQPoint& p) {
    return QPoint(p.x, p.y);
}

// Works on any sized container of ZQPoint, keeping their order; an empty container gives an empty
// list.
template <typename Points>
QList<QPoint> pointList(const Points& points) {
    QList<QPoint> out;
    out.reserve(static_cast<qsizetype>(points.size()));
    for (const ZQPoint& p : points) out.append(fromWire(p));
    return out;
}

}  // namespace

// The colour is rebuilt from red, green and blue only, so it is always opaque. The owner is the
// record's ownerUid, or *fallback when that is zero, or 0 with no fallback: ownerUid 0 with
// fallback 42 gives 42.
void copyPaintHeader(const PaintPacket& r, VectogramDataBase& o, const std::uint32_t* fallback) {
    o.paintId = QString::fromStdString(r.paintId);
    o.color = QColor(qRed(r.color), qGreen(r.color), qBlue(r.color));
    o.penWidth = r.penWidth;
    o.paintKind = r.paintKind;
    o.itemId = QString::fromStdString(r.itemId);
    o.ownerUid = static_cast<int>(r.ownerUid != 0 ? r.ownerUid : fallback ? *fallback : 0);
}

void fillFromPacket(const PaintPacket& r, VectogramDataBase& o) {
    const int type = o.drawType();
    // A record whose drawType differs from the object's class changes nothing.
    if (static_cast<std::uint32_t>(type) != r.drawType) return;
    switch (type) {
        case 0: {
            // Each case casts to the record class it expects; a record of any other class leaves
            // the object as it was.
            const auto* l = dynamic_cast<const PaintPacketRoundRect*>(&r);
            auto* t = dynamic_cast<VectogramRoundRect*>(&o);
            if (!l || !t) return;
            t->setStartPoint(QPoint(l->startX, l->startY));
            t->setEndPoint(QPoint(l->endX, l->endY));
            t->extra1 = l->extra1;
            t->extra2 = l->extra2;
            break;
        }
        case 1:
        case 9: {
            const auto* l = dynamic_cast<const PaintPacketRect*>(&r);
            if (!l) return;
            // Through the virtual setters, so the ellipse and rectangle overrides, if any, apply;
            // both read the same record class.
            o.setStartPoint(QPoint(l->startX, l->startY));
            o.setEndPoint(QPoint(l->endX, l->endY));
            if (auto* t = dynamic_cast<VectogramEllipse*>(&o)) {
                t->extra1 = l->extra1;
                t->extra2 = l->extra2;
            } else if (auto* t2 = dynamic_cast<VectogramRect*>(&o)) {
                t2->extra1 = l->extra1;
                t2->extra2 = l->extra2;
            }
            break;
        }
        case 2:
        case 10: {
            const auto* l = dynamic_cast<const PaintPacketLine*>(&r);
            if (!l) return;
            o.setStartPoint(QPoint(l->startX, l->startY));
            o.setEndPoint(QPoint(l->endX, l->endY));
            break;
        }
        case 3:
        case 8: {
            const auto* l = dynamic_cast<const PaintPacketPoints*>(&r);
            auto* t = dynamic_cast<VectogramStroke*>(&o);
            if (l && t) t->addReceivedPoints(l->points);
            break;
        }
        case 11: {
            const auto* l = dynamic_cast<const PaintPacketPoints*>(&r);
            auto* t = dynamic_cast<VectogramShape11*>(&o);
            if (l && t) t->linePoints = pointList(l->points);
            break;
        }
        case 12: {
            const auto* l = dynamic_cast<const PaintPacketCircle*>(&r);
            auto* t = dynamic_cast<VectogramCircle*>(&o);
            if (!l || !t) return;
            // The circle's centre and radius are set directly, bypassing its setStartPoint and
            // setEndPoint overrides.
            t->centre = QPoint(l->centreX, l->centreY);
            t->radius = l->radius;
            t->extra1 = l->extra1;
            t->extra2 = l->extra2;
            break;
        }
        case 13: {
            const auto* l = dynamic_cast<const PaintPacketSquare*>(&r);
            auto* t = dynamic_cast<VectogramPolygon*>(&o);
            if (!l || !t) return;
            t->setSquare(l->left, l->top, l->side);
            t->extra1 = l->extra1;
            t->extra2 = l->extra2;
            break;
        }
        case 14:
        case 15: {
            const auto* l = dynamic_cast<const PaintPacketTriangle*>(&r);
            auto* t = dynamic_cast<VectogramPolygonBase*>(&o);
            if (!l || !t) return;
            const auto& c = l->corners;
            // Reads the first three corners; setCorners rebuilds the corner list from them.
            t->setCorners(c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y);
            t->extra1 = l->extra1;
            t->extra2 = l->extra2;
            break;
        }
        case 16:
        case 17:
        case 18: {
            const auto* l = dynamic_cast<const PaintPacketQuad*>(&r);
            auto* t = dynamic_cast<VectogramPolygonBase*>(&o);
            if (!l || !t) return;
            const auto& c = l->corners;
            t->setCorners(c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y);
            t->extra1 = l->extra1;
            t->extra2 = l->extra2;
            break;
        }
        case 19:
        case 20: {
            const auto* l = dynamic_cast<const PaintPacketPolygon*>(&r);
            auto* t = dynamic_cast<VectogramPolygonBase*>(&o);
            if (!l || !t) return;
            // The received points become the corner list as they are, replacing any corners
            // already held.
            t->corners = pointList(l->points);
            t->extra1 = l->extra1;
            t->extra2 = l->extra2;
            break;
        }
        case 4: {
            const auto* l = dynamic_cast<const PaintPacketText*>(&r);
            auto* t = dynamic_cast<VectogramText*>(&o);
            // A record older than the text's current version is ignored, while an equal or newer
            // one is applied: at version 3, a version 2 record is dropped and a version 3 record
            // is applied.
            if (!l || !t || l->textVersion < t->textVersion()) return;
            t->setStartPoint(QPoint(l->startX, l->startY));
            t->setEndPoint(QPoint(l->endX, l->endY));
            // The text ends at its first NUL, as it was written.
            const std::size_t nul = l->text.find('\0');
            const std::size_t n = nul == std::string::npos ? l->text.size() : nul;
            t->setText(QString::fromUtf8(l->text.data(), static_cast<qsizetype>(n)));
            t->setFontBlock(l->fontBlock);
            t->setVersion(l->textVersion);
            t->extra2 = l->extra2;
            break;
        }
        default:
            break;
    }
}

// Returns null for a null record and for draw types with no class (5 to 7, and above 20).
QSharedPointer<VectogramDataBase> createVectogramData(const PaintPacket* r,
                                                      const std::uint32_t* fallback) {
    if (!r) return {};
    QSharedPointer<VectogramDataBase> o;
    switch (r->drawType) {
        case 0:
            o.reset(new VectogramRoundRect());
            break;
        case 1:
            o.reset(new VectogramEllipse());
            break;
        case 2:
            o.reset(new VectogramClosedPath());
            break;
        case 3:
            o.reset(new VectogramStroke());
            break;
        case 4:
            o.reset(new VectogramText());
            break;
        case 8:
            o.reset(new VectogramShape8());
            break;
        case 9:
            o.reset(new VectogramRect());
            break;
        case 10:
            o.reset(new VectogramLine());
            break;
        case 11: {
            const auto* l = dynamic_cast<const PaintPacketPoints*>(r);
            // A type 11 record that is not a point record gives an empty polyline.
            o.reset(l ? new VectogramShape11(pointList(l->points)) : new VectogramShape11());
            break;
        }
        case 12:
            o.reset(new VectogramCircle());
            break;
        case 13:
            o.reset(new VectogramPolygon());
            break;
        case 14:
            o.reset(new VectogramShape14());
            break;
        case 15:
            o.reset(new VectogramShape15());
            break;
        case 16:
            o.reset(new VectogramShape16());
            break;
        case 17:
            o.reset(new VectogramShape17());
            break;
        case 18:
            o.reset(new VectogramShape18());
            break;
        case 19:
        case 20: {
            const auto* l = dynamic_cast<const PaintPacketPolygon*>(r);
            const QList<QPoint> pts = l ? pointList(l->points) : QList<QPoint>();
            if (r->drawType == 19)
                o.reset(new VectogramShape19(pts));
            else
                o.reset(new VectogramShape20(pts));
            break;
        }
        default:
            return {};
    }
    // The header comes first, then the geometry; fillFromPacket's type check always passes here
    // because the class was chosen from the same drawType.
    copyPaintHeader(*r, *o, fallback);
    fillFromPacket(*r, *o);
    return o;
}

// Only what toPacket writes survives the copy; other fields start at their defaults, except
// complete, which is set true.
QSharedPointer<VectogramDataBase> cloneVectogramData(QSharedPointer<VectogramDataBase> source) {
    if (!source) return {};
    // unique_ptr deletes the record, as toPacket's contract leaves that to the caller.
    std::unique_ptr<PaintPacket> r(source->toPacket());
    if (!r) return {};
    // The fallback is the record's own ownerUid, so an owner of zero stays zero.
    QSharedPointer<VectogramDataBase> copy = createVectogramData(r.get(), &r->ownerUid);
    if (copy) copy->complete = true;
    return copy;
}

namespace {

// One deflate state per thread, reset between streams: setting one up
// allocates and clears about 256 KiB, which costs more than deflating a
// stroke. A reset stream deflates exactly as a new one.
class Deflater {
public:
    Deflater() = default;
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    // deflateEnd runs only when deflateInit succeeded.
    ~Deflater() {
        if (ready_) deflateEnd(&z_);
    }

    // The first call sets up the stream at level 9 and later calls reset it; nullptr means that
    // set-up or reset failed.
    z_stream* stream() {
        if (ready_) return deflateReset(&z_) == Z_OK ? &z_ : nullptr;
        // Zeroed allocator fields make zlib use its default allocators.
        z_ = z_stream{};
        if (deflateInit(&z_, 9) != Z_OK) return nullptr;
        ready_ = true;
        return &z_;
    }

private:
    z_stream z_{};
    bool ready_ = false;
};

}  // namespace

bool compressData(const void* bytes, std::size_t length, std::string* result) {
    // avail_in is a uInt, so inputs above UINT_MAX are refused; on these early failures result is
    // left untouched.
    if (!bytes || length == 0 || !result || length > UINT_MAX) return false;
    result->clear();
    // Enough room for any deflate of this input, so one Z_FINISH call completes: 10000 bytes give
    // 10000 + 2 + 0 + 0 + 13 = 10015.
    const std::size_t bound = length + (length >> 12) + (length >> 14) + (length >> 25) + 13;
    // The stream is deflated straight into the result.
    try {
        result->resize(bound);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // thread_local gives each thread its own state, ended when the thread exits.
    thread_local Deflater deflater;
    z_stream* z = deflater.stream();
    if (!z) {
        result->clear();
        return false;
    }
    z->next_in = static_cast<Bytef*>(const_cast<void*>(bytes));
    z->avail_in = static_cast<uInt>(length);
    z->next_out = reinterpret_cast<Bytef*>(result->data());
    // The bound passes UINT_MAX only for inputs close to it, so it is clamped to avail_out's type.
    z->avail_out = static_cast<uInt>(bound > UINT_MAX ? UINT_MAX : bound);
    const int rc = deflate(z, Z_FINISH);
    // total_out counts only this stream, because the state was reset.
    const std::size_t produced = z->total_out;
    if (rc != Z_STREAM_END) {
        result->clear();
        return false;
    }
    result->resize(produced);
    const auto n = static_cast<std::uint32_t>(length);
    // The input length follows the stream in four bytes, low byte first: 300 (0x12C) is written as
    // 2C 01 00 00.
    const char trailer[4] = {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                             static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
    result->append(trailer, sizeof trailer);
    return true;
}

PaintPacket* unpackPaintData(const void* compressed, std::size_t length, const std::string& frameId,
                             const std::string& paintId) {
    if (!compressed || length == 0) return nullptr;
    const long long limit = win::settingInt("dovadavov", "PaintStreamMaxBytes", 64LL << 20);
    // A setting of zero or below turns inflation off, and every call returns null.
    const std::size_t cap = limit > 0 ? static_cast<std::size_t>(limit) : 0;
    if (cap == 0) return nullptr;
    // Starts at four times the input, or at the cap when that would exceed it; comparing with cap
    // / 4 keeps the product from overflowing.
    std::size_t capacity = length > cap / 4 ? cap : 4 * length;
    std::unique_ptr<Bytef[]> out;
    uLongf produced = 0;
    for (;;) {
        out.reset(new (std::nothrow) Bytef[capacity]);
        if (!out) return nullptr;
        // produced goes in as the buffer size and comes back as the bytes written.
        produced = capacity;
        const int rc = uncompress(out.get(), &produced, static_cast<const Bytef*>(compressed),
                                  static_cast<uLong>(length));
        if (rc == Z_OK) break;
        // Beyond the cap a stream counts as damaged.
        if (rc != Z_BUF_ERROR || capacity >= cap) return nullptr;
        // Doubles, clamped to the cap: a 1000-byte input tries 4000, 8000, 16000 and so on.
        capacity = capacity > cap / 2 ? cap : capacity * 2;
    }
    // Only the bytes actually inflated are unmarshalled.
    ZQUnPack up(out.get(), produced);
    PaintPacket* r = unmarshalPaintPacket(&up);
    if (!r) return nullptr;
    // The frame and paint ids come from the arguments, whatever the stream held.
    r->frameId = frameId;
    r->paintId = paintId;
    return r;
}

// Appends to path from a new subpath; an empty list returns false and leaves path unchanged.
bool buildSmoothPath(const QVector<QPointF>& p, QPainterPath& path) {
    if (p.isEmpty()) return false;
    path.moveTo(p[0]);
    if (p.size() == 1) {
        // A single point becomes a one-unit segment, so something is still drawn.
        path.lineTo(p[0].x(), p[0].y() + 1.0);
    } else if (p.size() <= 3) {
        for (qsizetype i = 1; i < p.size(); ++i) path.lineTo(p[i]);
    } else {
        // Each step uses the previous point as control and ends midway to the next, so the path
        // stops at the midpoint of the last two points: x values 0, 10, 20 and 30 end at x 25.
        for (qsizetype i = 1; i < p.size(); ++i) path.quadTo(p[i - 1], (p[i - 1] + p[i]) / 2.0);
    }
    return true;
}

// The image format is detected from the file's bytes; the result is false when the file cannot be
// opened or its data cannot be decoded.
bool loadImageFromFile(QImage& image, const std::u16string& path) {
    QFile f(QString::fromStdU16String(path));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    f.close();
    return image.loadFromData(bytes);
}

QSize fitSizeKeepAspect(const QSize& source, const QSize& bounds) {
    // Equal sizes are returned as they are, before the check for zero sizes.
    if (source == bounds) return source;
    if (source.width() <= 0 || source.height() <= 0) return QSize(0, 0);
    // The cross products compare the two aspect ratios in 64 bits without overflow; a <= b means
    // the height limits the fit.
    const std::int64_t a = std::int64_t{bounds.height()} * source.width();
    const std::int64_t b = std::int64_t{source.height()} * bounds.width();
    // Division truncates. For a 200x400 source in 100x100 bounds, a = 20000 and b = 40000, giving
    // 50x100; a 400x200 source gives 100x50.
    if (a <= b) return QSize(static_cast<int>(a / source.height()), bounds.height());
    return QSize(bounds.width(), static_cast<int>(b / source.width()));
}

bool fitImageToSize(const QImage& source, int width, int height, QImage& result) {
    if (source.isNull() || width <= 0 || height <= 0) return false;
    const QSize fitted = fitSizeKeepAspect(source.size(), QSize(width, height));
    // When the fitted size is the target size, the source is returned without scaling.
    if (fitted == QSize(width, height)) {
        result = source;
        return true;
    }
    const QImage scaled = source.scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The canvas is filled white, so the bars beside the centred image are white.
    QImage canvas(width, height, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(canvas.rect(), Qt::white);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Centred by integer division: a 50-pixel-wide image in a 100-pixel-wide canvas starts at x
    // 25.
    painter.drawImage(QRect((width - scaled.width()) / 2, (height - scaled.height()) / 2,
                            scaled.width(), scaled.height()),
                      scaled);
    // The painter is ended before the canvas is copied out.
    painter.end();
    result = canvas;
    return true;
}
