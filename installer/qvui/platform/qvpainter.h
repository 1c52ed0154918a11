#pragma once
// The painting layer: paint surfaces over QImage and QPainter, and the
// QvPainter that item paint code receives.
//
// A QvPaintSurface is the back buffer of a native window (ARGB32,
// premultiplied): its QPainter is made by the first begin() after a resize,
// which clears the surface; later begins reuse it without clearing (the
// view clears what it repaints). A QvLayerSurface is an off-screen layer
// of one item, drawn with an opacity and, when disabled, in grey.
//
// QvPainter forwards every call to its surface. Integer rectangles are
// inclusive: (l, t, r, b) covers r - l + 1 by b - t + 1 pixels. Clip
// operations: 1 replace, 2 intersect, 3 unite, anything else replaces.
// Drawing operations are virtual so that a recording surface can stand in
// for the real one in tests.
//
// Text is drawn with its font colour, an opaque colour as alpha 254;
// characters the family lacks come from the fallback fonts (QvFont).
//
// Thread rules: UI thread only.
#include <QtGui/QImage>

#include <cstdint>

#include "installer/qvui/core/qvgeometry.h"
#include "installer/qvui/core/qvmetaclass.h"
#include "installer/qvui/core/qvobject.h"
#include "installer/qvui/core/qvstring.h"
#include "installer/qvui/core/qvtransform.h"
#include "installer/qvui/gui/qvcolor.h"
#include "installer/qvui/gui/qvfont.h"

class QPainter;
class QvImage;
class QvLayerSurface;
class QvRegion;

// The rendering settings every painter of the framework gets.
struct QvRenderHints {
    int textRenderingHint = 3;   // anti-aliased text
    int interpolationMode = 1;   // no smoothing of scaled pictures
    int compositingQuality = 1;  // plain source-over
    static const QvRenderHints& instance();
};

enum QvClipOperation { QvClipReplace = 1, QvClipIntersect = 2, QvClipUnite = 3 };

class QvPaintSurface : public QvRttiObject {
public:
    QvPaintSurface();
    QvPaintSurface(const QvPaintSurface&) = delete;
    QvPaintSurface& operator=(const QvPaintSurface&) = delete;
    ~QvPaintSurface() override;

    // Nothing at the current size; otherwise a new buffer, and the next
    // begin() starts afresh.
    virtual void resize(const QvSize& size);
    // Empties the saved states; makes the painter (clearing the surface)
    // when there is none.
    virtual void begin();
    virtual void end();

    QvSize size() const { return {width_, height_}; }
    // The pixels (premultiplied ARGB32).
    const QImage& image() const { return image_; }
    // The painter between begin() and a resize; null otherwise.
    QPainter* graphics() const { return graphics_; }

    virtual void drawNinePatch(const QvRect& target, const QvImage& image, const QvRect& margins);
    virtual void drawImage(const QvRectF& target, const QvImage& image);
    virtual void drawImage(const QvRectF& target, const QvImage& image, const QvRectF& source);
    virtual void drawLine(const QvPointF& from, const QvPointF& to, const QvColor& color);
    virtual void drawRect(const QvRectF& rect, const QvColor& color);
    virtual void drawText(const QvRectF& rect, const QvString& text, const QvFont& font);
    virtual void fillRect(const QvRectF& rect, const QvColor& color);
    virtual void drawLayer(const QvLayerSurface& layer);
    virtual void save();
    // Nothing without a saved state.
    virtual void restore();
    virtual void setClipRegion(const QvRegion& region, int op);
    virtual void setClipRect(const QvRectF& rect, int op);
    virtual void setTransform(const QvTransform& transform);
    // With doClear: rect made transparent (an inverted rect: everything).
    virtual void clear(const QvRect& rect, bool doClear);

    int savedCount() const { return saved_; }

protected:
    // Makes the painter on image_ with the render hints.
    void makeGraphics();
    void dropGraphics();

    int width_ = 0;
    int height_ = 0;
    QImage image_;
    QPainter* graphics_ = nullptr;
    int saved_ = 0;
};

class QvLayerSurface : public QvPaintSurface {
public:
    // Sized, begun and transparent.
    explicit QvLayerSurface(const QvSize& size);
    ~QvLayerSurface() override;

    void resize(const QvSize& size) override;
    void begin() override;
    // Ends the layer's painter.
    void end() override;

    double opacity() const { return opacity_; }
    void setOpacity(double opacity) { opacity_ = opacity; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

    // The picture as drawLayer puts it down: grey (0.3 R + 0.59 G + 0.11 B)
    // when disabled; the opacity is applied by the drawing.
    QImage composed() const;

private:
    double opacity_ = 1.0;
    bool enabled_ = true;
};

// What item paint code draws with; a framework object so that paint
// events can hold it guarded.
class QvPainter : public QvRttiObject, public QvObject {
public:
    explicit QvPainter(QvPaintSurface* surface) : QvObject(nullptr), surface_(surface) {}
    ~QvPainter() override = default;

    QvPaintSurface* surface() const { return surface_; }

    void drawNinePatch(const QvRect& target, const QvImage& image, const QvRect& margins);
    void drawImage(int x, int y, int width, int height, const QvImage& image);
    void drawImage(const QvRect& target, const QvImage& image, const QvRect& source);
    void drawLine(const QvPoint& from, const QvPoint& to, const QvColor& color);
    void drawRect(const QvRectF& rect, const QvColor& color);
    void drawText(const QvRectF& rect, const QvString& text, const QvFont& font);
    void fillRect(const QvRectF& rect, const QvColor& color);
    void save();
    void restore();
    void setClipRegion(const QvRegion& region, int op);
    void setClipRect(const QvRect& rect, int op);
    void setTransform(const QvTransform& transform);

private:
    QvPaintSurface* surface_;
};

// A finished layer at (0, 0) of the painter's coordinates.
void drawLayer(QvPainter* painter, QvLayerSurface* layer);
// Painting is available from here (the application's constructor).
void qvGdiplusStartup();
// Clears the image cache; pictures must not be drawn afterwards.
void qvGdiplusShutdown();
