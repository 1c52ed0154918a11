#include <gtest/gtest.h>

#include <QtGui/QFontInfo>

#include "installer/qvui/gui/qvcolor.h"
#include "installer/qvui/gui/qvfont.h"
#include "installer/qvui/gui/qvregion.h"
#include "installer/qvui/tests/gui_app.h"
#include "installer/qvui/tests/qv_printers.h"

namespace {

QvString q(const char* s) {
    return QvString::fromUtf8(s);
}

struct Fonts : ::testing::Test {
    static void SetUpTestSuite() { qvtest::guiApp(); }
};

TEST_F(Fonts, DefaultFontAndItsSize) {
    const QvFont d;
    EXPECT_TRUE(d.family() == q("SimSun"));
    EXPECT_EQ(d.style(), 0);
    EXPECT_EQ(d.color(), QvColor(0, 0, 0, 255));
    const double before = QvFont::defaultFont().pointSize();
    EXPECT_EQ(before, 14.0);
    QvFont::setDefaultPointSize(12.0);
    const QvFont later(q("DejaVu Sans"));
    EXPECT_EQ(later.pointSize(), 12.0);
    EXPECT_EQ(d.pointSize(), 14.0);  // an older font keeps its size
    EXPECT_EQ(QvFont(q("X"), 20.0).pointSize(), 20.0);
    QvFont::setDefaultPointSize(before);
}

TEST_F(Fonts, MissingFamiliesFallBackAndMeasure) {
    const QvFont font;  // SimSun is not installed here
    EXPECT_EQ(QFontInfo(font.toQFont()).family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(QFontInfo(font.toQFont()).pixelSize(), 14);
    const QvRectF latin = font.boundingRect(q("Install"));
    const QvRectF chinese =
        font.boundingRect(q("\xe6\xad\xa3\xe5\x9c\xa8\xe5\xae\x89\xe8\xa3\x85"));
    EXPECT_GT(latin.width, 0);
    EXPECT_GT(latin.height, 0);
    EXPECT_GT(chinese.width, 4 * 14 * 0.9);  // four full-width glyphs, not missing-glyph boxes
    EXPECT_GT(chinese.height, 0);
    // Wider text measures wider; trailing blanks count in both measures.
    EXPECT_GT(font.boundingRect(q("Install now")).width, latin.width);
    EXPECT_GT(font.boundingRect(q("Install  ")).width, latin.width);
    EXPECT_GT(font.measureText(q("Install  "), 0).width, font.measureText(q("Install"), 0).width);
    // A bigger font measures bigger; an empty text measures nothing.
    EXPECT_GT(QvFont(q("SimSun"), 28).boundingRect(q("Install")).height, latin.height);
    EXPECT_EQ(font.boundingRect(QvString()), QvRectF());
    // A line break starts a second line.
    EXPECT_GT(font.boundingRect(q("a\nb")).height, 1.5 * font.boundingRect(q("a")).height);
}

TEST_F(Fonts, WrappingBreaksAtTheWidth) {
    const QvFont font;
    const QvString text = q("The client is installed into the folder that you choose below.");
    const QvRectF line = font.measureText(text, 0);
    const QvRectF wrapped = font.measureText(text, 120);
    EXPECT_EQ(line.x, 0);
    EXPECT_EQ(line.y, 0);
    EXPECT_EQ(line.width, std::ceil(line.width));  // whole pixels
    EXPECT_LE(wrapped.width, 120);
    EXPECT_GT(wrapped.height, 2 * line.height);
    const QvString cjk =
        q("\xe5\xae\x89\xe8\xa3\x85\xe7\xa8\x8b\xe5\xba\x8f\xe5\xb0\x86\xe6\x8a\x8a"
          "\xe5\xae\xa2\xe6\x88\xb7\xe7\xab\xaf\xe5\xae\x89\xe8\xa3\x85\xe5\x88\xb0"
          "\xe8\xbf\x99\xe9\x87\x8c");
    const QvRectF cjkLine = font.measureText(cjk, 0);
    const QvRectF cjkWrapped = font.measureText(cjk, 60);
    EXPECT_LE(cjkWrapped.width, 60);
    EXPECT_GT(cjkWrapped.height, cjkLine.height);
}

TEST_F(Fonts, AMeasuredTextFitsOnOneLineOfItsWidth) {
    // Glyphs that reach past their advance (K, f, y, italic) are measured
    // to their ink, so that a text drawn in its own extent is never broken.
    for (const char* text : {"OK", "K", "Install", "of", "y", "Cancle", "Next step"})
        for (double size : {9.0, 11.0, 14.0, 18.0}) {
            const QvFont font(q("DejaVu Sans"), size);
            const QvRectF one = font.boundingRect(q(text));
            EXPECT_EQ(font.measureText(q(text), one.width).height, one.height)
                << text << " at " << size;
        }
}

TEST(QvFontHeadless, NoApplicationMeansNoExtent) {
    if (QGuiApplication::instance()) GTEST_SKIP() << "an application exists in this process";
    EXPECT_EQ(QvFont().boundingRect(q("abc")), QvRectF());
    EXPECT_EQ(QvFont().measureText(q("abc"), 10), QvRectF());
}

TEST(QvRegion, RoundedRectangleReachesTwoPastTheEdges) {
    const QvRegion region(QvRect(0, 0, 9, 9), 4, 4);
    ASSERT_NE(region.region(), nullptr);
    EXPECT_EQ(region.region()->boundingRect(), QRect(0, 0, 11, 11));
    EXPECT_FALSE(region.region()->contains(QPoint(0, 0)));  // the corner is cut
    EXPECT_TRUE(region.region()->contains(QPoint(5, 5)));
    EXPECT_TRUE(region.region()->contains(QPoint(10, 5)));
    QvRegion* copy = region.clone();
    EXPECT_EQ(*copy->region(), *region.region());
    delete copy;
    // The empty rectangle still reaches one pixel past its edges.
    EXPECT_EQ(QvRegion(QvRect(), 4, 4).region()->boundingRect(), QRect(0, 0, 1, 1));
}

TEST(QvColor, BytesAndArgb) {
    EXPECT_EQ(QvColor(), QvColor(0, 0, 0, 255));
    const QvColor c(143, 201, 151, 245);
    EXPECT_EQ(c.argb(), 0xF58FC997u);
    EXPECT_EQ(c.red(), 143);
    EXPECT_EQ(c.alpha(), 245);
}

}  // namespace
