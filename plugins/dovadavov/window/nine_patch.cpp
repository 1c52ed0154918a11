#include "plugins/dovadavov/window/nine_patch.h"

#include <QHash>
#include <QImage>
#include <QPainter>

namespace {

constexpr QRgb kSeparator = 0xFFA200A2;
constexpr QRgb kMarginMarker = 0xFFFF00FF;
constexpr int kCacheLimit = 256;

// The two marker colours as a picture of the given format reads them back.
struct Markers {
    QRgb separator;
    QRgb margin;
};

Markers markersFor(QImage::Format format) {
    static const QImage source = [] {
        QImage m(2, 1, QImage::Format_ARGB32_Premultiplied);
        m.setPixel(0, 0, kSeparator);
        m.setPixel(1, 0, kMarginMarker);
        return m;
    }();
    const QImage converted = source.format() == format ? source : source.convertToFormat(format);
    return Markers{converted.pixel(0, 0), converted.pixel(1, 0)};
}

QHash<qint64, QList<PixmapFragment>>& cache() {
    static QHash<qint64, QList<PixmapFragment>> entries;
    return entries;
}

// The first two markers along a line from `from` to `to` (inclusive): the
// distance of the first from `from` and of the second from `to`. A marker at
// `from` itself gives 0, so the next one counts as a first marker again.
template <typename PixelAt>
void scanMargins(int from, int to, QRgb marker, PixelAt pixelAt, int& lead, int& trail) {
    lead = 0;
    trail = 0;
    for (int i = from; i <= to; ++i) {
        if (pixelAt(i) != marker) continue;
        if (lead == 0) {
            lead = i - from;
        } else {
            trail = to - i;
            return;
        }
    }
}

QList<PixmapFragment> measure(const QPixmap& pixmap) {
    QList<PixmapFragment> list;
    const QImage image = pixmap.toImage();
    if (image.isNull()) return list;
    const Markers markers = markersFor(image.format());
    const int width = image.width();
    const int height = image.height();

    QList<int> separators;
    for (int x = 0; x < width; ++x)
        if (image.pixel(x, 0) == markers.separator) separators.append(x);

    for (int i = 0; i <= separators.size(); ++i) {
        const int left = i == 0 ? 0 : separators[i - 1] + 1;
        const int right = i < separators.size() ? separators[i] - 1 : width - 1;
        PixmapFragment f;
        f.rect = QRect(QPoint(left, 0), QPoint(right, height - 1));
        if (f.rect.width() > 0) {
            int l = 0, r = 0, t = 0, b = 0;
            scanMargins(
                left, right, markers.margin, [&](int x) { return image.pixel(x, 0); }, l, r);
            scanMargins(
                0, height - 1, markers.margin, [&](int y) { return image.pixel(left, y); }, t, b);
            f.margins = QMargins(l, t, r, b);
        }
        list.append(f);
    }
    return list;
}

// The nine patches with stretch rules and equal source and target margins,
// in the order corners, top and bottom edges, left and right edges, centre:
// a later patch covers an earlier one where a target is smaller than its
// borders. Each patch is drawn only when both its rectangles are non-empty.
void drawNinePatch(QPainter* painter, const QRect& target, const QPixmap& pixmap,
                   const QRect& source, const QMargins& m) {
    const int sl = source.left(), st = source.top();
    const int sr = source.left() + source.width(), sb = source.top() + source.height();
    const int scl = sl + m.left(), sct = st + m.top(), scr = sr - m.right(), scb = sb - m.bottom();
    const int tl = target.left(), tt = target.top();
    const int tr = target.left() + target.width(), tb = target.top() + target.height();
    const int tcl = tl + m.left(), tct = tt + m.top(), tcr = tr - m.right(), tcb = tb - m.bottom();
    auto patch = [&](int tx, int ty, int tw, int th, int sx, int sy, int sw, int sh) {
        if (tw > 0 && th > 0 && sw > 0 && sh > 0)
            painter->drawPixmap(QRect(tx, ty, tw, th), pixmap, QRect(sx, sy, sw, sh));
    };
    patch(tl, tt, m.left(), m.top(), sl, st, m.left(), m.top());
    patch(tcr, tt, m.right(), m.top(), scr, st, m.right(), m.top());
    patch(tl, tcb, m.left(), m.bottom(), sl, scb, m.left(), m.bottom());
    patch(tcr, tcb, m.right(), m.bottom(), scr, scb, m.right(), m.bottom());
    patch(tcl, tt, tcr - tcl, m.top(), scl, st, scr - scl, m.top());
    patch(tcl, tcb, tcr - tcl, m.bottom(), scl, scb, scr - scl, m.bottom());
    patch(tl, tct, m.left(), tcb - tct, sl, sct, m.left(), scb - sct);
    patch(tcr, tct, m.right(), tcb - tct, scr, sct, m.right(), scb - sct);
    patch(tcl, tct, tcr - tcl, tcb - tct, scl, sct, scr - scl, scb - sct);
}

}  // namespace

QList<PixmapFragment> pixmapFragments(const QPixmap& pixmap) {
    if (pixmap.isNull()) return {};
    auto& entries = cache();
    const qint64 key = pixmap.cacheKey();
    const auto found = entries.constFind(key);
    if (found != entries.constEnd() && !found->isEmpty()) return *found;
    const QList<PixmapFragment> list = measure(pixmap);
    if (entries.size() > kCacheLimit) entries.clear();
    entries.insert(key, list);
    return list;
}

bool isFragmentPixmap(const QPixmap& pixmap, int* count) {
    if (pixmap.isNull()) return false;
    const QList<PixmapFragment> list = pixmapFragments(pixmap);
    if (count) *count = static_cast<int>(list.size());
    if (list.size() >= 2) return true;
    return list.size() == 1 && !list.front().margins.isNull();
}

void drawPixmapFragment(QPainter* painter, const QRect& target, const QPixmap& pixmap, int index) {
    if (!painter || pixmap.isNull() || index < 0) return;
    const QList<PixmapFragment> list = pixmapFragments(pixmap);
    if (list.isEmpty()) return;
    if (index >= list.size()) index = static_cast<int>(list.size()) - 1;
    const PixmapFragment& f = list[index];
    if (f.rect.width() <= 0 || f.rect.height() <= 0) return;
    // At the fragment's own size every patch is copied one to one: the same
    // pixels in one call instead of nine.
    if (target.size() == f.rect.size()) {
        painter->drawPixmap(target.topLeft(), pixmap, f.rect);
        return;
    }
    drawNinePatch(painter, target, pixmap, f.rect, f.margins);
}

int pixmapFragmentCacheSize() {
    return static_cast<int>(cache().size());
}
