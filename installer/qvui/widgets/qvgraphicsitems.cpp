/*
 * The four leaf items follow the same pattern. Each setter stores its value, resets the item's
 * rectangle when that value decides the size, and asks for a repaint. Pixels are produced only in
 * paint, through the painter passed in. The string overloads build the image from a QvUrl and then
 * take the image path. The text item measures again through its font whenever the extent can
 * change, while a colour change only repaints.
 */
#include "installer/qvui/widgets/qvgraphicsitems.h"

#include "installer/qvui/core/qvurl.h"
#include "installer/qvui/platform/qvpainter.h"

QV_RTTI_IMPL(QvGraphicsPixmapItem, QvGraphicsItem, qvFourCC("GPPM"))
QV_RTTI_IMPL(QvGraphicsMarginsPixmapItem, QvGraphicsItem, qvFourCC("GMPP"))
QV_RTTI_IMPL(QvGraphicsSimpleTextItem, QvGraphicsItem, qvFourCC("GSTM"))
QV_RTTI_IMPL(QvGraphicsRectItem, QvGraphicsItem, qvFourCC("GRTM"))

QvGraphicsPixmapItem::QvGraphicsPixmapItem(QvGraphicsItem* parent) : QvGraphicsItem(parent) {}
QvGraphicsPixmapItem::~QvGraphicsPixmapItem() = default;

// The image is stored before the size is read back, so the rectangle always matches the new
// picture and starts at (0, 0).
void QvGraphicsPixmapItem::setImage(const QvImage& image) {
    image_ = image;
    const QvSize s = image_.size();
    setRect(QvRectF(0, 0, s.width, s.height));
    update();
}

void QvGraphicsPixmapItem::setImage(const QvString& url) {
    setImage(QvImage(QvUrl(url)));
}

void QvGraphicsPixmapItem::paint(QvPainter* painter) {
    if (image_.isNull()) return;
    const QvRectF r = boundingRect();
    painter->drawImage(qvRound(offsetX_), qvRound(offsetY_), qvRound(r.width), qvRound(r.height),
                       image_);
}

QvGraphicsMarginsPixmapItem::QvGraphicsMarginsPixmapItem(QvGraphicsItem* parent)
    : QvGraphicsItem(parent) {}
QvGraphicsMarginsPixmapItem::~QvGraphicsMarginsPixmapItem() = default;

void QvGraphicsMarginsPixmapItem::setMargins(const QvRect& margins) {
    margins_ = margins;
    update();
}

void QvGraphicsMarginsPixmapItem::setImage(const QvImage& image) {
    image_ = image;
    const QvSize s = image_.size();
    setSize(s.width, s.height);
    update();
}

void QvGraphicsMarginsPixmapItem::setImage(const QvString& url) {
    setImage(QvImage(QvUrl(url)));
}

void QvGraphicsMarginsPixmapItem::setDrawCenter(bool on) {
    // Only the kDrawCenter bit is set or cleared; any other option bits keep their values.
    options_ = on ? options_ | kDrawCenter : options_ & ~kDrawCenter;
    update();
}

void QvGraphicsMarginsPixmapItem::paint(QvPainter* painter) {
    const QvRectF bounds = boundingRect();
    if (image_.isNull() || bounds.width <= 0 || bounds.height <= 0) return;
    const QvSize size = image_.size();
    const QvRect r = bounds.toRect();
    const int L = margins_.left;
    const int T = margins_.top;
    const int R = margins_.right;
    const int B = margins_.bottom;
    // With no margins at all, or with the item exactly the picture's size, the nine-patch would
    // add nothing, so the whole picture is drawn once, scaled into r.
    if ((L == 0 && T == 0 && R == 0 && B == 0) ||
        (r.width() == size.width && r.height() == size.height)) {
        painter->drawImage(r.left, r.top, r.width(), r.height(), image_);
        return;
    }
    // The middle is drawn separately below, and only when drawsCenter() is set.
    painter->drawNinePatch(r, image_, margins_);
    if (!drawsCenter()) return;
    // Rectangles are inclusive, as right and bottom are the last pixel. Take a 30 x 30 picture
    // with 10-pixel margins in r = (0, 0, 99, 49). The target is (10, 10, 89, 39), which is 80 x
    // 30, and the source starts as (10, 10, 19, 19).
    const QvRect target(r.left + L, r.top + T, r.right - R, r.bottom - B);
    QvRect source(L, T, size.width - R - 1, size.height - B - 1);
    // A stretched middle stops one pixel short of the right or bottom edge
    // piece, so that the edge's first column or row is not smeared into it.
    const int innerWidth = size.width - R - L;
    const int innerHeight = size.height - B - T;
    // Continuing that example, innerWidth is 10, which differs from the target width of 80, and R
    // is 10. So source.right becomes 18 and the middle is stretched from a 9-pixel-wide strip.
    if (innerWidth != target.width() && R > 0 && innerWidth > 1) source.right = size.width - R - 2;
    if (innerHeight != target.height() && B > 0 && innerHeight > 1)
        source.bottom = size.height - B - 2;
    // When the margins meet or overlap across the item or across the picture, the target or source
    // is empty and no middle is drawn.
    if (target.width() <= 0 || target.height() <= 0 || source.width() <= 0 ||
        source.height() <= 0)
        return;
    painter->drawImage(target, image_, source);
}

QvGraphicsSimpleTextItem::QvGraphicsSimpleTextItem(QvGraphicsItem* parent)
    : QvGraphicsItem(parent) {}
QvGraphicsSimpleTextItem::~QvGraphicsSimpleTextItem() = default;

// The rectangle always starts at (0, 0) with the font's extent for the current text, so a change
// moves only the far edges, never the origin.
void QvGraphicsSimpleTextItem::measure() {
    const QvRectF extent = font_.boundingRect(text_);
    setRect(QvRectF(0, 0, extent.width, extent.height));
    update();
}

void QvGraphicsSimpleTextItem::setText(const QvString& text) {
    text_ = text;
    measure();
}

void QvGraphicsSimpleTextItem::setFont(const QvFont& font) {
    // The four properties are copied one by one into the item's own font instead of replacing it,
    // so any other setting of font_ stays. Family, style and size can change the extent, hence the
    // measure.
    font_.setFamily(font.family());
    font_.setStyle(font.style());
    font_.setPointSize(font.pointSize());
    font_.setColor(font.color());
    measure();
}

void QvGraphicsSimpleTextItem::setPointSize(double size) {
    font_.setPointSize(size);
    measure();
}

void QvGraphicsSimpleTextItem::setColor(const QvColor& color) {
    // Colour cannot change the extent, so only a repaint is asked for.
    font_.setColor(color);
    update();
}

void QvGraphicsSimpleTextItem::paint(QvPainter* painter) {
    painter->drawText(boundingRect(), text_, font_);
}

QvGraphicsRectItem::QvGraphicsRectItem(QvGraphicsItem* parent, QvGraphicsScene* scene)
    : QvGraphicsItem(parent, scene) {}
QvGraphicsRectItem::~QvGraphicsRectItem() = default;

void QvGraphicsRectItem::setColor(const QvColor& color) {
    color_ = color;
    update();
}

void QvGraphicsRectItem::paint(QvPainter* painter) {
    painter->fillRect(boundingRect(), color_);
}
