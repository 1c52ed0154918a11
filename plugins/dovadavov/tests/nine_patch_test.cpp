// Fragment pictures: layout from the marker pixels, the nine-patch drawing
// against an ImageMagick composition of the same pieces, and the cache.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <string>
#include <vector>

#include "plugins/dovadavov/tests/support/classroom_test.h"
#include "plugins/dovadavov/window/nine_patch.h"

namespace {

using dovadavov_test::ClassroomTest;
using NinePatch = ClassroomTest;

// These are the pixel values the layout scans for. Columns filled with kSeparator split the
// picture into fragments, and kMarker pixels in row 0 or column 0 set the stretch margins.
constexpr QRgb kSeparator = 0xFFA200A2;
constexpr QRgb kMarker = 0xFFFF00FF;

// A picture of the given width, 30 high, filled with a plain colour, with
// separators and row-0 markers at the given columns.
QPixmap picture(int width, std::vector<int> separators, std::vector<int> markers,
                std::vector<int> leftColumnMarkers = {}) {
    // The height of 30 matches the 30-pixel crops in the ImageMagick reference.
    QImage img(width, 30, QImage::Format_ARGB32);
    img.fill(QColor(40, 120, 200));
    for (int x : separators)
        for (int y = 0; y < 30; ++y) img.setPixel(x, y, kSeparator);
    for (int x : markers) img.setPixel(x, 0, kMarker);
    for (int y : leftColumnMarkers) img.setPixel(0, y, kMarker);
    return QPixmap::fromImage(img);
}

// Draws one fragment into a transparent premultiplied image, so every pixel the fragment does not
// cover reads as 0.
QImage draw(const QPixmap& pm, QSize size, int index) {
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    drawPixmapFragment(&p, out.rect(), pm, index);
    p.end();
    return out;
}

// base_btn.png is 139 wide with separators at 34, 69 and 104. That gives four fragments, each 34
// wide, starting at 0, 35, 70 and 105, since 4 × 34 + 3 separator columns = 139. Each fragment has
// 14-pixel left and right margins.
TEST_F(NinePatch, ShippedButtonLayout) {
    const QPixmap pm(QStringLiteral(":/theme/whiteboard/base_btn.png"));
    ASSERT_EQ(pm.size(), QSize(139, 30));
    const QList<PixmapFragment> f = pixmapFragments(pm);
    ASSERT_EQ(f.size(), 4);
    const int lefts[] = {0, 35, 70, 105};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f[i].rect, QRect(lefts[i], 0, 34, 30)) << i;
        EXPECT_EQ(f[i].margins, QMargins(14, 0, 14, 0)) << i;
    }
    int count = 0;
    EXPECT_TRUE(isFragmentPixmap(pm, &count));
    EXPECT_EQ(count, 4);
}

// Right and bottom margins are counted from the far edge. Markers at 10 and 29 in a 40-wide
// picture give 10 and 40 − 29 − 1 = 10, and a marker at 12 in a 20-wide picture gives 20 − 12 − 1
// = 7. Column markers at 3 and 25 in the 30-high picture give top 3 and bottom 30 − 25 − 1 = 4. A
// separator that touches another separator or the right edge leaves a zero-width fragment. Any
// picture with separators or markers counts as a fragment picture.
TEST_F(NinePatch, LayoutRules) {
    struct Case {
        const char* what;
        QPixmap pm;
        QList<QRect> rects;
        QList<QMargins> margins;
        bool fragment;
    } cases[] = {
        {"no separators, no markers: one plain fragment",
         picture(40, {}, {}),
         {QRect(0, 0, 40, 30)},
         {QMargins()},
         false},
        {"markers without separators: one fragment picture",
         picture(40, {}, {10, 29}),
         {QRect(0, 0, 40, 30)},
         {QMargins(10, 0, 10, 0)},
         true},
        {"a marker in the first column reads as a zero left margin",
         picture(20, {}, {0, 5, 12}),
         {QRect(0, 0, 20, 30)},
         {QMargins(5, 0, 7, 0)},
         true},
        {"top and bottom markers in the left column",
         picture(20, {}, {}, {3, 25}),
         {QRect(0, 0, 20, 30)},
         {QMargins(0, 3, 0, 4)},
         true},
        {"adjacent separators: an empty fragment",
         picture(30, {10, 11}, {}),
         {QRect(0, 0, 10, 30), QRect(11, 0, 0, 30), QRect(12, 0, 18, 30)},
         {QMargins(), QMargins(), QMargins()},
         true},
        {"a separator in the last column",
         picture(30, {29}, {}),
         {QRect(0, 0, 29, 30), QRect(30, 0, 0, 30)},
         {QMargins(), QMargins()},
         true},
    };
    // count starts at -1, so a value left unwritten would fail the count check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QList<PixmapFragment> f = pixmapFragments(c.pm);
        ASSERT_EQ(f.size(), c.rects.size());
        for (int i = 0; i < f.size(); ++i) {
            EXPECT_EQ(f[i].rect, c.rects[i]) << i;
            EXPECT_EQ(f[i].margins, c.margins[i]) << i;
        }
        int count = -1;
        EXPECT_EQ(isFragmentPixmap(c.pm, &count), c.fragment);
        EXPECT_EQ(count, f.size());
    }

    // Markers are compared in the picture's own format: opaque pictures are
    // held as RGB32, those with transparency as premultiplied ARGB32.
    QImage translucent = picture(139, {34, 69, 104}, {14, 19}).toImage();
    // A single fully transparent pixel is enough for the pixmap to be held in another format, as
    // the following assertion confirms. Both versions must still give the same layout.
    translucent = translucent.convertToFormat(QImage::Format_ARGB32);
    translucent.setPixel(50, 20, 0x00000000);
    const QPixmap opaque = picture(139, {34, 69, 104}, {14, 19});
    const QPixmap alpha = QPixmap::fromImage(translucent);
    ASSERT_NE(opaque.toImage().format(), alpha.toImage().format());
    for (const QPixmap& pm : {opaque, alpha}) {
        const QList<PixmapFragment> f = pixmapFragments(pm);
        ASSERT_EQ(f.size(), 4);
        EXPECT_EQ(f[0].margins, QMargins(14, 0, 14, 0));
        EXPECT_EQ(f[3].rect, QRect(105, 0, 34, 30));
    }

    // For a null picture, isFragmentPixmap returns false and leaves count at 77, and the layout is
    // empty.
    int count = 77;
    EXPECT_FALSE(isFragmentPixmap(QPixmap(), &count));
    EXPECT_EQ(count, 77);
    EXPECT_TRUE(pixmapFragments(QPixmap()).isEmpty());
}

// Index 7 draws exactly as 3 does while 2 differs, so an index past the end falls back to a
// fragment (3 here) rather than to nothing. -1 draws nothing, and a one-fragment picture draws the
// same for any index.
TEST_F(NinePatch, IndexRules) {
    const QPixmap pm(QStringLiteral(":/theme/whiteboard/base_btn2.png"));
    EXPECT_EQ(draw(pm, QSize(120, 40), 7), draw(pm, QSize(120, 40), 3));
    EXPECT_NE(draw(pm, QSize(120, 40), 2), draw(pm, QSize(120, 40), 3));
    const QImage none = draw(pm, QSize(120, 40), -1);
    EXPECT_EQ(none.pixel(60, 20), 0u);
    const QPixmap single = picture(40, {}, {10, 29});
    EXPECT_EQ(draw(single, QSize(90, 30), 5), draw(single, QSize(90, 30), 0));
    // An empty fragment draws nothing.
    EXPECT_EQ(draw(picture(30, {10, 11}, {}), QSize(50, 30), 1).pixel(25, 15), 0u);
    // A null painter or picture is no fault.
    drawPixmapFragment(nullptr, QRect(0, 0, 10, 10), pm, 0);
    EXPECT_EQ(draw(QPixmap(), QSize(10, 10), 0).pixel(5, 5), 0u);
}

// The same nine-patch composed by ImageMagick from the picture's pieces:
// left border, middle and right border, each resized by pixel sampling.
bool imageMagickReference(const std::string& source, int fragmentLeft, QSize size,
                          const std::string& out) {
    // Builds a convert command line: a transparent w×h canvas, then for each piece a crop of sw
    // columns starting at x = sx. Each crop is resized with -sample to exactly tw×h, where the "!"
    // ignores the aspect ratio, and composited at x = tx.
    const int w = size.width(), h = size.height();
    auto piece = [&](int sx, int sw, int tw, int tx) {
        return std::vector<std::string>{"(",
                                        source,
                                        "-crop",
                                        std::to_string(sw) + "x30+" + std::to_string(sx) + "+0",
                                        "+repage",
                                        "-sample",
                                        std::to_string(tw) + "x" + std::to_string(h) + "!",
                                        ")",
                                        "-geometry",
                                        "+" + std::to_string(tx) + "+0",
                                        "-composite"};
    };
    std::vector<std::string> args{"/usr/bin/convert", "-size",
                                  std::to_string(w) + "x" + std::to_string(h), "xc:none"};
    auto add = [&args](const std::vector<std::string>& more) {
        args.insert(args.end(), more.begin(), more.end());
    };
    // The left border is the fragment's first 14 columns and the middle its next 6. The right
    // border is the last 14, starting at fragmentLeft + 20, so the three pieces together span the
    // whole 34-pixel fragment.
    add(piece(fragmentLeft, 14, 14, 0));
    // With w = 20 the middle is skipped and the right border is placed at x = 6, overlapping the
    // left one. At w = 28 the two borders just meet.
    if (w - 28 > 0) add(piece(fragmentLeft + 14, 6, w - 28, 14));
    add(piece(fragmentLeft + 20, 14, 14, w - 14));
    args.push_back(out);
    const auto r = dovadavov_test::runProgram(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Returns whether convert succeeded; when it did not, its error output has already been
    // recorded as a test failure.
    return r.exitCode == 0;
}

// Each of the four fragments, with fragment i taken from x = i × 35, is drawn at three sizes. Each
// drawing is compared with its reference using the AE metric, and compare exits 0 only when the
// two images match.
TEST_F(NinePatch, DrawingMatchesImageMagick) {
    const QPixmap pm(QStringLiteral(":/theme/whiteboard/base_btn.png"));
    const std::string source = dovadavov_test::scratchPath("base_btn.png");
    ASSERT_TRUE(pm.save(QString::fromStdString(source), "PNG"));
    // 34x30 is one fragment's own size, and 20x10 is narrower than the two 14-pixel borders
    // together.
    for (QSize size : {QSize(300, 40), QSize(20, 10), QSize(34, 30)}) {  // and its own size
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                         " fragment " + std::to_string(i));
            const std::string tag = std::to_string(size.width()) + "_" + std::to_string(i);
            const std::string ours = dovadavov_test::scratchPath("ours_" + tag + ".png");
            const std::string ref = dovadavov_test::scratchPath("ref_" + tag + ".png");
            ASSERT_TRUE(draw(pm, size, i).save(QString::fromStdString(ours), "PNG"));
            ASSERT_TRUE(imageMagickReference(source, i * 35, size, ref));
            const auto r = dovadavov_test::runProgram(
                {"/usr/bin/compare", "-metric", "AE", ours, ref, "null:"});
            EXPECT_EQ(r.exitCode, 0) << "differing pixels: " << r.err;
        }
    }
}

// A copied pixmap keeps its cache key, so a second lookup adds no entry. The cache grows by one
// per new picture; once it holds 257 entries, the next new picture empties it and is then the only
// entry.
TEST_F(NinePatch, CacheKeepsOneEntryPerPictureAndEmptiesPast256) {
    const QPixmap pm = picture(139, {34, 69, 104}, {14, 19});
    const QList<PixmapFragment> first = pixmapFragments(pm);
    const int size = pixmapFragmentCacheSize();
    const QPixmap copy = pm;  // the same picture: the same cache key
    const QList<PixmapFragment> again = pixmapFragments(copy);
    EXPECT_EQ(pixmapFragmentCacheSize(), size);
    ASSERT_EQ(again.size(), first.size());
    EXPECT_EQ(again[2].rect, first[2].rect);

    // Fill the cache to 257 entries with new pictures; the next one empties it.
    int added = 0;
    // The widths cycle through 20 to 69, but each fromImage pixmap is a new picture and so a new
    // entry. The cap of 600 keeps the loop finite if the cache stopped growing.
    while (pixmapFragmentCacheSize() < 257 && added < 600) {
        pixmapFragments(picture(20 + added % 50, {}, {}));
        ++added;
    }
    ASSERT_EQ(pixmapFragmentCacheSize(), 257);
    // This 258th picture clears the cache and is then stored, leaving a size of 1.
    pixmapFragments(picture(33, {5}, {}));
    EXPECT_EQ(pixmapFragmentCacheSize(), 1);
}

}  // namespace
