// The painting layer: nine-patch pieces as a recording surface sees them,
// and pixels of the real surfaces.
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtGui/QImage>

#include <string>
#include <vector>

#include "installer/qvui/platform/qvimage.h"
#include "installer/qvui/platform/qvpainter.h"
#include "installer/qvui/tests/gui_app.h"
#include "installer/qvui/tests/qv_printers.h"
#include "installer/qvui/tests/scene_harness.h"

namespace {

// A picture of w x h pixels, decoded from PNG bytes like a pack's.
QvImage picture(int w, int h, const char* name) {
    // The picture is encoded to PNG in memory so QvImage gets encoded bytes, the form a pack
    // supplies; the checks below compare only rectangles, never this red fill.
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return QvImage(QvString(name), QvByteArray(png.constData(), static_cast<int>(png.size())));
}

// One expected draw: the rectangle taken from the picture and the rectangle it fills on the
// surface.
struct Piece {
    QvRectF source;
    QvRectF target;
};

// Each case draws one picture into a target on a recording surface and lists the pieces in the
// order they are expected.
TEST(QvPainter, NinePatchPieces) {
    // QvRect values are inclusive edges, so target {0, 0, 4, 3} spans 5 x 4. In the first case
    // each corner is 1 x 1 and the middle tile is 3 - 2 = 1 pixel wide, so the 3 middle columns
    // give three top and bottom pairs and the 2 middle rows give two side pairs: 4 + 6 + 4 = 14
    // pieces. In the third case the 5-wide source has a 3-wide middle tile, longer than the 2-wide
    // span, so one 2-wide piece is cut from the tile's start.
    struct Case {
        int w, h;
        QvRect margins, target;
        std::vector<Piece> pieces;
    } cases[] = {
        // 3 x 3 with margins 1 into 5 x 4: corners, tiled top and bottom, then sides.
        {3,
         3,
         {1, 1, 1, 1},
         {0, 0, 4, 3},
         {{{0, 0, 1, 1}, {0, 0, 1, 1}},
          {{2, 0, 1, 1}, {4, 0, 1, 1}},
          {{0, 2, 1, 1}, {0, 3, 1, 1}},
          {{2, 2, 1, 1}, {4, 3, 1, 1}},
          {{1, 0, 1, 1}, {1, 0, 1, 1}},
          {{1, 2, 1, 1}, {1, 3, 1, 1}},
          {{1, 0, 1, 1}, {2, 0, 1, 1}},
          {{1, 2, 1, 1}, {2, 3, 1, 1}},
          {{1, 0, 1, 1}, {3, 0, 1, 1}},
          {{1, 2, 1, 1}, {3, 3, 1, 1}},
          {{0, 1, 1, 1}, {0, 1, 1, 1}},
          {{2, 1, 1, 1}, {4, 1, 1, 1}},
          {{0, 1, 1, 1}, {0, 2, 1, 1}},
          {{2, 1, 1, 1}, {4, 2, 1, 1}}}},
        // 3 x 3 at (10, 20) into 3 x 3: corners and one middle piece each way.
        {3,
         3,
         {1, 1, 1, 1},
         {10, 20, 12, 22},
         {{{0, 0, 1, 1}, {10, 20, 1, 1}},
          {{2, 0, 1, 1}, {12, 20, 1, 1}},
          {{0, 2, 1, 1}, {10, 22, 1, 1}},
          {{2, 2, 1, 1}, {12, 22, 1, 1}},
          {{1, 0, 1, 1}, {11, 20, 1, 1}},
          {{1, 2, 1, 1}, {11, 22, 1, 1}},
          {{0, 1, 1, 1}, {10, 21, 1, 1}},
          {{2, 1, 1, 1}, {12, 21, 1, 1}}}},
        // A span shorter than one middle tile: only the rest (first columns).
        {5,
         3,
         {1, 1, 1, 1},
         {0, 0, 3, 2},
         {{{0, 0, 1, 1}, {0, 0, 1, 1}},
          {{4, 0, 1, 1}, {3, 0, 1, 1}},
          {{0, 2, 1, 1}, {0, 2, 1, 1}},
          {{4, 2, 1, 1}, {3, 2, 1, 1}},
          {{1, 0, 2, 1}, {1, 0, 2, 1}},
          {{1, 2, 2, 1}, {1, 2, 2, 1}},
          {{0, 1, 1, 1}, {0, 1, 1, 1}},
          {{4, 1, 1, 1}, {3, 1, 1, 1}}}},
        // No middle column: corners and sides only.
        {2,
         3,
         {1, 1, 1, 1},
         {0, 0, 5, 2},
         {{{0, 0, 1, 1}, {0, 0, 1, 1}},
          {{1, 0, 1, 1}, {5, 0, 1, 1}},
          {{0, 2, 1, 1}, {0, 2, 1, 1}},
          {{1, 2, 1, 1}, {5, 2, 1, 1}},
          {{0, 1, 1, 1}, {0, 1, 1, 1}},
          {{1, 1, 1, 1}, {5, 1, 1, 1}}}},
        // All margins 0: nothing.
        {3, 3, {0, 0, 0, 0}, {0, 0, 9, 9}, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        qvtest::RecordingSurface surface;
        QvPainter painter(&surface);
        const std::string name = "ninepatch" + std::to_string(c.w) + "x" + std::to_string(c.h);
        painter.drawNinePatch(c.target, picture(c.w, c.h, name.c_str()), c.margins);
        // ASSERT ends the whole test on a count mismatch, so the loop below never indexes past the
        // recorded ops.
        ASSERT_EQ(surface.ops.size(), c.pieces.size()) << "case " << n;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_EQ(surface.ops[i].source, c.pieces[i].source) << "case " << n << " piece " << i;
            EXPECT_EQ(surface.ops[i].target, c.pieces[i].target) << "case " << n << " piece " << i;
        }
        ++n;
    }
}

// SetUpTestSuite creates the GUI application once, before any surface exists. painter is declared
// after surface, so it is built on an already constructed surface; the body then sizes that
// surface to 40 x 40 and begins it.
struct Pixels : ::testing::Test {
    static void SetUpTestSuite() { qvtest::guiApp(); }
    Pixels() {
        surface.resize(QvSize(40, 40));
        surface.begin();
    }
    QRgb at(int x, int y) const { return surface.image().pixel(x, y); }
    // The most opaque pixel of the surface.
    int maxAlpha() const {
        // Scans the fixed 40 x 40 area that the constructor sets up.
        int a = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) a = std::max(a, qAlpha(at(x, y)));
        return a;
    }
    QvPaintSurface surface;
    QvPainter painter{&surface};
};

TEST_F(Pixels, OpaqueTextIsDrawnJustShortOfOpaque) {
    for (int alpha : {255, 128}) {
        // An empty rectangle with doClear true wipes the surface, so the first pass's pixels
        // cannot raise the second pass's maximum.
        surface.clear(QvRect(), true);
        QvFont font(QvString(u"DejaVu Sans"), 30);
        font.setColor(QvColor(0, 0, 0, static_cast<std::uint8_t>(alpha)));
        painter.drawText(QvRectF(0, 0, 40, 40), QvString(u"\u2588"), font);
        // The test expects an opaque color to end at most at 254, while alpha 128 comes through
        // unchanged.
        EXPECT_EQ(maxAlpha(), alpha == 255 ? 254 : 128);
    }
}

TEST_F(Pixels, LayersAreGreyWhenDisabledAndFadedByTheirOpacity) {
    // Each case pairs a layer state with the red channel and alpha read at (1, 1); the third
    // case's 38 is half of the first case's 76, matching its 0.5 opacity.
    struct Case {
        bool enabled;
        double opacity;
        int grey, alpha;  // expected red channel and alpha of the result
    } cases[] = {{false, 1.0, 76, 255}, {true, 0.5, 128, 128}, {false, 0.5, 38, 128}};
    for (const Case& c : cases) {
        surface.clear(QvRect(), true);
        QvLayerSurface layer(QvSize(4, 4));
        QvPainter layerPainter(&layer);
        layerPainter.fillRect(QvRectF(0, 0, 4, 4), QvColor(255, 0, 0));
        layer.setEnabled(c.enabled);
        layer.setOpacity(c.opacity);
        drawLayer(&painter, &layer);
        // (1, 1) lies inside the 4 x 4 layer; EXPECT_NEAR accepts a difference of up to 2 in each
        // channel.
        const QRgb p = at(1, 1);
        EXPECT_NEAR(qRed(p), c.grey, 2) << c.enabled << c.opacity;
        EXPECT_NEAR(qAlpha(p), c.alpha, 2) << c.enabled << c.opacity;
        // A grey result has equal red and green; only the disabled cases are checked for it.
        if (!c.enabled) {
            EXPECT_EQ(qGreen(p), qRed(p));
        }
        // (10, 10) lies outside the layer and must stay transparent.
        EXPECT_EQ(qAlpha(at(10, 10)), 0);
    }
}

TEST_F(Pixels, ClearRestoreAndResize) {
    painter.fillRect(QvRectF(0, 0, 40, 40), QvColor(0, 0, 255));
    surface.clear(QvRect(0, 0, 9, 9), false);  // doClear false: nothing
    EXPECT_EQ(qAlpha(at(5, 5)), 255);
    // Edges 0..9 cover (5, 5) but not (10, 10), which keeps the blue fill.
    surface.clear(QvRect(0, 0, 9, 9), true);
    EXPECT_EQ(qAlpha(at(5, 5)), 0);
    EXPECT_EQ(qAlpha(at(10, 10)), 255);
    painter.restore();  // nothing saved: nothing happens
    EXPECT_EQ(surface.savedCount(), 0);
    // The same size keeps the content and the painter; a new one starts clear.
    QPainter* graphics = surface.graphics();
    surface.resize(QvSize(40, 40));
    surface.begin();
    // The same QPainter pointer after a same-size resize and begin shows that the painter was
    // kept.
    EXPECT_EQ(surface.graphics(), graphics);
    EXPECT_EQ(qAlpha(at(10, 10)), 255);
    surface.clear(QvRect(5, 5, 2, 2), true);  // inverted: everything
    EXPECT_EQ(qAlpha(at(10, 10)), 0);
    painter.fillRect(QvRectF(0, 0, 40, 40), QvColor(0, 0, 255));
    surface.resize(QvSize(30, 30));
    surface.begin();
    EXPECT_EQ(qAlpha(surface.image().pixel(10, 10)), 0);

    // Clipping: a unite adds to the clip, an intersect narrows it.
    surface.clear(QvRect(), true);
    // Replace sets the clip to edges 0..4 and unite adds 10..14; the full fill then lands at (2,
    // 2) and (12, 12) but not at (7, 7), which lies between the two squares.
    painter.setClipRect(QvRect(0, 0, 4, 4), QvClipReplace);
    painter.setClipRect(QvRect(10, 10, 14, 14), QvClipUnite);
    painter.fillRect(QvRectF(0, 0, 30, 30), QvColor(0, 255, 0));
    EXPECT_EQ(qAlpha(surface.image().pixel(2, 2)), 255);
    EXPECT_EQ(qAlpha(surface.image().pixel(12, 12)), 255);
    EXPECT_EQ(qAlpha(surface.image().pixel(7, 7)), 0);
}

}  // namespace
