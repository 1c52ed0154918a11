/*
 * Implements the paint surfaces and the QvPainter that forwards to them, drawing on a
 * premultiplied ARGB32 QImage through a QPainter. A surface's painter is made by begin() and
 * dropped by resize() or destruction after unwinding the save() states it counted; every draw call
 * does nothing while there is no painter. Integer QvRect values are inclusive and pass through
 * inclusive() before reaching the floating-point calls. Layer surfaces remake their painter on
 * each begin() and are drawn onto another surface through drawLayer(), in grey when disabled;
 * qvGdiplusShutdown() empties the image cache.
 */
#include "installer/qvui/platform/qvpainter.h"

#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtGui/QTextOption>

#include <algorithm>
#include <cmath>

#include "installer/qvui/gui/qvregion.h"
#include "installer/qvui/platform/qvimage.h"

namespace {

QColor toQColor(const QvColor& c) {
    return QColor(c.red(), c.green(), c.blue(), c.alpha());
}

QRectF toQRectF(const QvRectF& r) {
    return QRectF(r.x, r.y, r.width, r.height);
}

QvRectF inclusive(const QvRect& r) {
    return QvRectF(r);
}

QString toQString(const QvString& s) {
    return QString::fromUtf16(s.utf16(), s.length());
}

Qt::ClipOperation clipOperation(int op) {
    // Only replace and intersect reach Qt here; callers handle unite before this, and any other
    // value replaces.
    return op == QvClipIntersect ? Qt::IntersectClip : Qt::ReplaceClip;
}

}  // namespace

const QvRenderHints& QvRenderHints::instance() {
    static const QvRenderHints hints;
    return hints;
}

QvPaintSurface::QvPaintSurface() = default;

QvPaintSurface::~QvPaintSurface() {
    dropGraphics();
}

void QvPaintSurface::makeGraphics() {
    graphics_ = new QPainter(&image_);
    const QvRenderHints& hints = QvRenderHints::instance();
    // With the default hints (interpolation 1, text 3), scaled pictures are not smoothed and text
    // is anti-aliased; shape anti-aliasing starts off.
    graphics_->setRenderHint(QPainter::SmoothPixmapTransform, hints.interpolationMode > 1);
    graphics_->setRenderHint(QPainter::TextAntialiasing, hints.textRenderingHint >= 3);
    graphics_->setRenderHint(QPainter::Antialiasing, false);
}

void QvPaintSurface::dropGraphics() {
    if (!graphics_) return;
    // States saved through save() are restored before end(), so the QPainter ends with a balanced
    // save stack.
    while (saved_ > 0) {
        graphics_->restore();
        --saved_;
    }
    graphics_->end();
    delete graphics_;
    graphics_ = nullptr;
}

void QvPaintSurface::resize(const QvSize& size) {
    // An unchanged size keeps the painter and the pixels; a new size drops the painter, so the
    // next begin() clears the new buffer and makes another.
    if (size.width == width_ && size.height == height_) return;
    dropGraphics();
    // Negative sizes give a zero-sized null image, on which begin() makes no painter.
    image_ = QImage(std::max(size.width, 0), std::max(size.height, 0),
                    QImage::Format_ARGB32_Premultiplied);
    width_ = size.width;
    height_ = size.height;
}

void QvPaintSurface::begin() {
    // States left by the previous frame are dropped.
    while (graphics_ && saved_ > 0) {
        graphics_->restore();
        --saved_;
    }
    saved_ = 0;
    // An existing painter is reused without clearing; only a newly made one starts from a
    // transparent buffer.
    if (graphics_ || image_.isNull()) return;
    image_.fill(Qt::transparent);
    makeGraphics();
}

void QvPaintSurface::end() {}

// Margins are pixel widths in the picture. Corners are copied at their own size to the target's
// corners, and the top, bottom, left and right strips are tiled, never scaled. Example: picture
// width 30 with left and right margins 10 gives MW 10; target left 0 and right 34 give span 34 - 0
// - 10 - 10 + 1 = 15, so n is 1 and rest is 5. That draws tiles at x 10 (width 10) and x 20 (width
// 5), and the right corner at 34 - 10 + 1 = 25.
void QvPaintSurface::drawNinePatch(const QvRect& t, const QvImage& image, const QvRect& m) {
    if (image.isNull()) return;
    const int W = image.size().width;
    const int H = image.size().height;
    const int L = m.left;
    const int T = m.top;
    const int R = m.right;
    const int B = m.bottom;
    const auto piece = [&](double sx, double sy, double w, double h, double dx, double dy) {
        drawImage(QvRectF(dx, dy, w, h), image, QvRectF(sx, sy, w, h));
    };
    if (L > 0 && T > 0) piece(0, 0, L, T, t.left, t.top);
    if (R > 0 && T > 0) piece(W - R, 0, R, T, t.right - R + 1, t.top);
    if (L > 0 && B > 0) piece(0, H - B, L, B, t.left, t.bottom - B + 1);
    if (R > 0 && B > 0) piece(W - R, H - B, R, B, t.right - R + 1, t.bottom - B + 1);
    const int MW = W - R - L;
    const int MH = H - B - T;
    if (MW > 0 && (T > 0 || B > 0)) {
        const int span = t.right - t.left - R - L + 1;
        if (span > 0) {
            const int n = span / MW;
            const int rest = span % MW;
            for (int k = 0; k <= n; ++k) {
                const int w = k < n ? MW : rest;
                // When the span is a whole number of tiles, rest is 0 and the last pass draws
                // nothing.
                if (w <= 0) break;
                const int x = t.left + L + k * MW;
                if (T > 0) piece(L, 0, w, T, x, t.top);
                if (B > 0) piece(L, H - B, w, B, x, t.bottom - B + 1);
            }
        }
    }
    if (MH > 0 && (L > 0 || R > 0)) {
        const int span = t.bottom - t.top - B - T + 1;
        if (span > 0) {
            const int n = span / MH;
            const int rest = span % MH;
            for (int k = 0; k <= n; ++k) {
                const int h = k < n ? MH : rest;
                if (h <= 0) break;
                const int y = t.top + T + k * MH;
                if (L > 0) piece(0, T, L, h, t.left, y);
                if (R > 0) piece(W - R, T, R, h, t.right - R + 1, y);
            }
        }
    }
}

void QvPaintSurface::drawImage(const QvRectF& target, const QvImage& image) {
    if (!graphics_ || image.isNull()) return;
    graphics_->drawImage(toQRectF(target), image.bitmap());
}

void QvPaintSurface::drawImage(const QvRectF& target, const QvImage& image, const QvRectF& source) {
    if (!graphics_ || image.isNull()) return;
    graphics_->drawImage(toQRectF(target), image.bitmap(), toQRectF(source));
}

void QvPaintSurface::drawLine(const QvPointF& from, const QvPointF& to, const QvColor& color) {
    if (!graphics_) return;
    graphics_->setPen(QPen(toQColor(color), 1.0));
    graphics_->drawLine(QPointF(from.x, from.y), QPointF(to.x, to.y));
}

void QvPaintSurface::drawRect(const QvRectF& rect, const QvColor& color) {
    if (!graphics_) return;
    graphics_->setPen(QPen(toQColor(color), 1.0));
    graphics_->setBrush(Qt::NoBrush);
    graphics_->drawRect(toQRectF(rect));
}

void QvPaintSurface::drawText(const QvRectF& rect, const QvString& text, const QvFont& font) {
    if (!graphics_ || text.isEmpty()) return;
    QvColor color = font.color();
    // Opaque text is drawn just short of opaque.
    if (color.alpha() == 255) color.setAlpha(254);
    // Laid out as QvFont measures: wrapped at the rectangle's width, line
    // breaks kept, clipped to the rectangle.
    QString s = toQString(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Each line break becomes QChar::LineSeparator, which QTextLayout breaks at within one
    // paragraph; CRLF is folded first so it gives a single separator.
    s.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(s, font.toQFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    double y = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width is kept at least 1 so an empty or negative rectangle still lays out. Lines
        // stack from y 0 in layout coordinates, and the layout is drawn at the rectangle's corner.
        line.setLineWidth(std::max(rect.width, 1.0));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    // The clip and pen are set inside save() and restore(), so they do not stay on the painter;
    // saved_ is not touched because these states are never counted.
    graphics_->save();
    graphics_->setClipRect(toQRectF(rect), Qt::IntersectClip);
    graphics_->setPen(toQColor(color));
    layout.draw(graphics_, QPointF(rect.x, rect.y));
    graphics_->restore();
}

void QvPaintSurface::fillRect(const QvRectF& rect, const QvColor& color) {
    if (!graphics_) return;
    graphics_->fillRect(toQRectF(rect), toQColor(color));
}

void QvPaintSurface::drawLayer(const QvLayerSurface& layer) {
    if (!graphics_) return;
    const QImage picture = layer.composed();
    if (picture.isNull()) return;
    const double opacity = graphics_->opacity();
    // The layer's opacity multiplies the current one, so 0.5 within 0.8 draws at 0.4, and the
    // previous opacity is then put back.
    graphics_->setOpacity(opacity * layer.opacity());
    graphics_->drawImage(QPointF(0, 0), picture);
    graphics_->setOpacity(opacity);
}

void QvPaintSurface::save() {
    if (!graphics_) return;
    graphics_->save();
    // Counted so that begin() and dropGraphics() can unwind states left open.
    ++saved_;
}

void QvPaintSurface::restore() {
    // Without a counted save this does nothing, so it never pops a state saved internally by
    // drawText or clear.
    if (!graphics_ || saved_ == 0) return;
    graphics_->restore();
    --saved_;
}

void QvPaintSurface::setClipRegion(const QvRegion& region, int op) {
    if (!graphics_ || !region.region()) return;
    const QRegion& r = *region.region();
    // Unite is built as the union of the current clip and the region; a painter without clipping
    // already draws everywhere, so nothing changes then.
    if (op == QvClipUnite) {
        // No clip means everything already.
        if (!graphics_->hasClipping()) return;
        graphics_->setClipRegion(graphics_->clipRegion() | r, Qt::ReplaceClip);
        return;
    }
    graphics_->setClipRegion(r, clipOperation(op));
}

void QvPaintSurface::setClipRect(const QvRectF& rect, int op) {
    if (!graphics_) return;
    if (op == QvClipUnite) {
        if (!graphics_->hasClipping()) return;
        // The rectangle is widened to whole pixels because QRegion holds integers.
        const QRect aligned = toQRectF(rect).toAlignedRect();
        graphics_->setClipRegion(graphics_->clipRegion() | QRegion(aligned), Qt::ReplaceClip);
        return;
    }
    graphics_->setClipRect(toQRectF(rect), clipOperation(op));
}

void QvPaintSurface::setTransform(const QvTransform& t) {
    if (!graphics_) return;
    graphics_->setTransform(QTransform(t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()));
}

void QvPaintSurface::clear(const QvRect& rect, bool doClear) {
    if (!doClear || !graphics_) return;
    const QPainter::CompositionMode mode = graphics_->compositionMode();
    // Source mode makes the transparent fill replace pixels; under source-over, a transparent fill
    // would leave them unchanged.
    graphics_->setCompositionMode(QPainter::CompositionMode_Source);
    if (rect.left <= rect.right && rect.top <= rect.bottom) {
        graphics_->fillRect(toQRectF(inclusive(rect)), Qt::transparent);
    } else {
        graphics_->save();
        graphics_->resetTransform();
        graphics_->setClipping(false);
        graphics_->fillRect(QRect(0, 0, width_, height_), Qt::transparent);
        graphics_->restore();
    }
    graphics_->setCompositionMode(mode);
}

QvLayerSurface::QvLayerSurface(const QvSize& size) {
    resize(size);
    // The layer's begin() does not clear, so the buffer is filled transparent here.
    begin();
    if (!image_.isNull()) image_.fill(Qt::transparent);
}

QvLayerSurface::~QvLayerSurface() {
    end();
}

void QvLayerSurface::resize(const QvSize& size) {
    // A layer makes a new buffer even at the same size, and stores the clamped sizes.
    dropGraphics();
    width_ = std::max(size.width, 0);
    height_ = std::max(size.height, 0);
    image_ = QImage(width_, height_, QImage::Format_ARGB32_Premultiplied);
}

void QvLayerSurface::begin() {
    // Each begin() makes a fresh painter, so no saved state, clip or transform carries over
    // between passes, but the pixels do.
    dropGraphics();
    saved_ = 0;
    if (!image_.isNull()) makeGraphics();
}

void QvLayerSurface::end() {
    dropGraphics();
}

QImage QvLayerSurface::composed() const {
    if (enabled_ || image_.isNull()) return image_;
    // Grey from the premultiplied channels stays premultiplied.
    QImage grey = image_.copy();
    for (int y = 0; y < grey.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const QRgb p = row[x];
            // The grey value is clamped to alpha so it stays a valid premultiplied value; for
            // example, alpha 128 with red 128 and no green or blue gives round(38.4) = 38.
            const int g = std::clamp(
                static_cast<int>(std::lround(0.3 * qRed(p) + 0.59 * qGreen(p) + 0.11 * qBlue(p))),
                0, qAlpha(p));
            row[x] = qRgba(g, g, g, qAlpha(p));
        }
    }
    return grey;
}

void QvPainter::drawNinePatch(const QvRect& target, const QvImage& image, const QvRect& margins) {
    surface_->drawNinePatch(target, image, margins);
}

// Width and height here are sizes, not an inclusive right and bottom as in the QvRect overloads.
void QvPainter::drawImage(int x, int y, int width, int height, const QvImage& image) {
    surface_->drawImage(QvRectF(x, y, width, height), image);
}

void QvPainter::drawImage(const QvRect& target, const QvImage& image, const QvRect& source) {
    surface_->drawImage(inclusive(target), image, inclusive(source));
}

void QvPainter::drawLine(const QvPoint& from, const QvPoint& to, const QvColor& color) {
    surface_->drawLine(QvPointF(from), QvPointF(to), color);
}

void QvPainter::drawRect(const QvRectF& rect, const QvColor& color) {
    surface_->drawRect(rect, color);
}

void QvPainter::drawText(const QvRectF& rect, const QvString& text, const QvFont& font) {
    surface_->drawText(rect, text, font);
}

void QvPainter::fillRect(const QvRectF& rect, const QvColor& color) {
    surface_->fillRect(rect, color);
}

void QvPainter::save() {
    surface_->save();
}

void QvPainter::restore() {
    surface_->restore();
}

void QvPainter::setClipRegion(const QvRegion& region, int op) {
    surface_->setClipRegion(region, op);
}

void QvPainter::setClipRect(const QvRect& rect, int op) {
    surface_->setClipRect(inclusive(rect), op);
}

void QvPainter::setTransform(const QvTransform& transform) {
    surface_->setTransform(transform);
}

void drawLayer(QvPainter* painter, QvLayerSurface* layer) {
    // A null painter or layer draws nothing; otherwise the layer goes straight to the painter's
    // surface.
    if (painter && layer) painter->surface()->drawLayer(*layer);
}

// Empty: painters are made per surface in begin().
void qvGdiplusStartup() {}

void qvGdiplusShutdown() {
    // Releases the cache's references; records still held by QvImage handles live until those
    // handles are destroyed.
    QvImageCache::instance().clear();
}
