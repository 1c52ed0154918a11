#pragma once
// The leaf items every widget is drawn from: one picture, a picture as a
// nine-patch, one line of text, and a filled rectangle.
//
// A pixmap and a nine-patch item take their picture's size when given one;
// a text item takes the size its font measures for its text. They draw only
// through the painter they are handed; nothing is drawn from a setter, which
// only asks the scene for a repaint.
//
// Thread rules: UI thread only.
#include <cstdint>

#include "installer/qvui/core/qvgeometry.h"
#include "installer/qvui/core/qvstring.h"
#include "installer/qvui/gui/qvcolor.h"
#include "installer/qvui/gui/qvfont.h"
#include "installer/qvui/gui/qvgraphicsitem.h"
#include "installer/qvui/platform/qvimage.h"

class QvGraphicsScene;

class QvGraphicsPixmapItem : public QvGraphicsItem {
    QV_RTTI(QvGraphicsPixmapItem)
public:
    explicit QvGraphicsPixmapItem(QvGraphicsItem* parent = nullptr);
    ~QvGraphicsPixmapItem() override;

    // The item's rectangle becomes (0, 0, image width, image height).
    void setImage(const QvImage& image);
    // Through the image cache; a missing picture gives a 0 x 0 item.
    void setImage(const QvString& url);
    const QvImage& image() const { return image_; }

    // The whole picture scaled into the item's rounded size.
    void paint(QvPainter* painter) override;

private:
    QvImage image_;
    double offsetX_ = 0;
    double offsetY_ = 0;
};

class QvGraphicsMarginsPixmapItem : public QvGraphicsItem {
    QV_RTTI(QvGraphicsMarginsPixmapItem)
public:
    explicit QvGraphicsMarginsPixmapItem(QvGraphicsItem* parent = nullptr);
    ~QvGraphicsMarginsPixmapItem() override;

    // left, top, right and bottom as the rectangle's four fields.
    void setMargins(const QvRect& margins);
    const QvRect& margins() const { return margins_; }
    // The item is resized to the picture's size.
    void setImage(const QvImage& image);
    void setImage(const QvString& url);
    const QvImage& image() const { return image_; }
    // Whether the middle of the picture is drawn (it is at construction).
    void setDrawCenter(bool on);
    bool drawsCenter() const { return (options_ & kDrawCenter) != 0; }

    // Corners unscaled, edges tiled, the middle scaled; a picture drawn at
    // its own size, or one without margins, is drawn whole and scaled.
    void paint(QvPainter* painter) override;

private:
    static constexpr std::uint8_t kDrawCenter = 1;

    QvRect margins_{0, 0, 0, 0};
    QvImage image_;
    std::uint8_t options_ = kDrawCenter;
};

class QvGraphicsSimpleTextItem : public QvGraphicsItem {
    QV_RTTI(QvGraphicsSimpleTextItem)
public:
    explicit QvGraphicsSimpleTextItem(QvGraphicsItem* parent = nullptr);
    ~QvGraphicsSimpleTextItem() override;

    // Each re-measures: the item's rectangle becomes the text's extent.
    void setText(const QvString& text);
    // Family, style, size and colour.
    void setFont(const QvFont& font);
    void setPointSize(double size);
    // Only the colour: the size stays.
    void setColor(const QvColor& color);
    const QvString& text() const { return text_; }
    const QvFont& font() const { return font_; }

    // The text in the item's rectangle (wrapped at its width, clipped).
    void paint(QvPainter* painter) override;

private:
    void measure();

    QvString text_;
    QvFont font_;
};

// Fills its rectangle with one colour: backgrounds and separators.
class QvGraphicsRectItem : public QvGraphicsItem {
    QV_RTTI(QvGraphicsRectItem)
public:
    // Opaque white.
    explicit QvGraphicsRectItem(QvGraphicsItem* parent = nullptr, QvGraphicsScene* scene = nullptr);
    ~QvGraphicsRectItem() override;

    void setColor(const QvColor& color);
    const QvColor& color() const { return color_; }

    void paint(QvPainter* painter) override;

private:
    QvColor color_{255, 255, 255, 255};
};
