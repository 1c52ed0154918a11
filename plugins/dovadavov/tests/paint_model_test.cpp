/*
 * Tests the drawing model behind the canvas: the shared scale record, the font record block,
 * rounding arithmetic, each shape type's geometry, hit testing, point thinning and painting into
 * an image. WHScaleHelper::instance() is one record for the whole process, so each test that
 * depends on scale sets it through setScale. The PaintModel fixture resets it to 1:1 and makes
 * sure a GUI application exists before each of its tests. Shapes get their geometry from
 * setStartPoint followed by setEndPoint, and paint and hitTest read the scale record at the time
 * they run.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <memory>

#include "platform/win/clock.h"
#include "plugins/dovadavov/canvas/wh_scale_helper.h"
#include "plugins/dovadavov/paint/font_record.h"
#include "plugins/dovadavov/paint/mul_div.h"
#include "plugins/dovadavov/paint/vectogram.h"
#include "plugins/dovadavov/paint/vectogram_data.h"
#include "plugins/dovadavov/tests/qt_test_app.h"

namespace {

using dovtest::setScale;

// Fixture for the tests that build or paint shapes. The plain TEST cases below set up what they
// need themselves.
class PaintModel : public ::testing::Test {
protected:
    void SetUp() override {
        dovtest::ensureGuiApp();
        setScale(1000, 1000, 1000, 1000);
    }
};

// This is not a fixture test, so it sets its own scale; 1 to 2 halves every coordinate. Halves
// round upward: 1 gives 0.5 and then 1, 3 gives 1.5 and then 2, -1 gives -0.5 and then 0, and -3
// gives -1.5 and then -1.
TEST(ScaleHelper, ScalePointRoundsInSinglePrecision) {
    setScale(1, 1, 2, 2);
    const struct {
        int in, out;
    } cases[] = {{1, 1},
                 {3, 2},
                 {2, 1},
                 {-1, 0},
                 {-3, -1},
                 {0, 0},
                 // 16777217 is no float: the quotient is 8388608, not 8388608.5.
                 {16777217, 8388608}};
    for (const auto& c : cases)
        EXPECT_EQ(WHScaleHelper::instance()->scalePoint(QPoint(c.in, c.in)), QPoint(c.out, c.out))
            << c.in;
    // 960 to 20000 across and 720 to 15000 down: 10000 × 960 / 20000 = 480 and 7500 × 720 / 15000
    // = 360.
    setScale(960, 720, 20000, 15000);
    EXPECT_EQ(WHScaleHelper::instance()->scalePoint(QPoint(10000, 7500)), QPoint(480, 360));
    // instance() hands back the same object every time, so the scale set here carries into any
    // later test that does not reset it.
    EXPECT_EQ(WHScaleHelper::instance(), WHScaleHelper::instance());
}

// mulDiv computes a × b / c with halves rounded away from zero: 10/4 = 2.5 gives 3, -10/4 gives
// -3, 7/2 gives 4 and 9/4 gives 2. A zero divisor gives -1, and so does a result past int
// (2147483647 × 2 / 1). 2147483647 × 2 / 2 still comes back exact, so the product does not
// overflow on the way. 20 × 72 / 96 is exactly 15.
TEST(MulDiv, WindowsRounding) {
    const struct {
        int a, b, c, r;
    } cases[] = {{10, 1, 4, 3},          {10, 1, -4, -3},
                 {-10, 1, 4, -3},        {9, 1, 4, 2},
                 {7, 1, 2, 4},           {-7, 1, 2, -4},
                 {5, 0, 3, 0},           {1, 1, 0, -1},
                 {2147483647, 2, 1, -1}, {2147483647, 2, 2, 2147483647},
                 {20, 72, 96, 15}};
    for (const auto& c : cases)
        EXPECT_EQ(mulDiv(c.a, c.b, c.c), c.r) << c.a << " " << c.b << " " << c.c;
}

// There is no fixture here, so the GUI application is made explicitly before fonts are used. A
// 24-pixel font is stored with height -24, and bold as weight 700. The block is 92 bytes, with the
// italic flag at byte 20 and the face name from byte 28 as little-endian UTF-16 units, so the
// first letter is followed by a zero byte. Reading the block back and writing it again gives the
// same bytes.
TEST(FontRecord, NinetyTwoBytesWithThePixelHeightSecond) {
    dovtest::ensureGuiApp();
    QFont f(QStringLiteral("Lucida Sans Unicode"));
    f.setPixelSize(24);
    f.setBold(true);
    f.setItalic(true);
    const FontRecord r = fontRecordFromQFont(f);
    const FontRecord::Bytes b = r.toBytes();
    EXPECT_EQ(b.size(), 92u);
    EXPECT_EQ(fontBlockPixelHeight(b), 24);
    EXPECT_EQ(r.height, -24);
    EXPECT_EQ(r.weight, 700);
    EXPECT_EQ(b[20], 1);  // italic
    EXPECT_EQ(b[28], 'L');
    EXPECT_EQ(b[29], 0);
    EXPECT_EQ(std::u16string(r.faceName), u"Lucida Sans Unicode");
    const FontRecord back = FontRecord::fromBytes(b);
    EXPECT_EQ(back.toBytes(), b);

    // At the 96 dpi checked below, this 12-point font comes to 12 × 96 / 72 = 16, which is the
    // width the record is expected to carry. A face name longer than the field is cut to 31 units.
    QFont points(QStringLiteral("A very long family name that does not fit"));
    points.setPointSize(12);
    const FontRecord p = fontRecordFromQFont(points);
    EXPECT_EQ(screenDpiX(), 96);
    EXPECT_EQ(p.width, 16);
    EXPECT_EQ(std::u16string(p.faceName).size(), 31u);
    FontRecord::Bytes block{};
    // The pixel height is written little-endian at byte 4: 300 is 0x012C, so 0x2C comes before
    // 0x01.
    setFontBlockPixelHeight(block, 300);
    EXPECT_EQ(block[4], 0x2C);
    EXPECT_EQ(block[5], 0x01);
}

// Dragging from (0,0) to (30,-50) keeps the shorter side, 30, and because the drag goes up, the
// top-left corner is at y = -30. Corners run top-left, top-right, bottom-right, bottom-left, then
// repeat the first to close. endPoint stays where the drag ended. A drag with no height gives side
// 0 and five corners all at the start.
TEST_F(PaintModel, SquareKeepsTheShorterSide) {
    VectogramPolygon sq;
    sq.setStartPoint(QPoint(0, 0));
    sq.setEndPoint(QPoint(30, -50));
    EXPECT_EQ(sq.topLeft, QPoint(0, -30));
    EXPECT_EQ(sq.side, 30);
    EXPECT_EQ(sq.corners, (QList<QPoint>{{0, -30}, {30, -30}, {30, 0}, {0, 0}, {0, -30}}));
    EXPECT_EQ(sq.endPoint, QPoint(30, -50));

    VectogramPolygon flat;
    flat.setStartPoint(QPoint(5, 6));
    flat.setEndPoint(QPoint(40, 6));
    EXPECT_EQ(flat.side, 0);
    EXPECT_EQ(flat.corners, QList<QPoint>(5, QPoint(5, 6)));
}

// Within the box (0,0) to (100,60), the five shapes are: an apex at the middle of the top; a right
// angle at the bottom-left; a top edge inset by a quarter of the width on each side; top and
// bottom edges shifted a quarter width against each other; and the four side midpoints. Each list
// repeats its first corner to close, and cornerPoints begins at that same point.
TEST_F(PaintModel, CornerShapes) {
    const QPoint s(0, 0), e(100, 60);
    VectogramShape14 t14;
    VectogramShape15 t15;
    VectogramShape16 t16;
    VectogramShape17 t17;
    VectogramShape18 t18;
    VectogramPolygonBase* shapes[] = {&t14, &t15, &t16, &t17, &t18};
    const QList<QPoint> expected[] = {
        {{50, 0}, {100, 60}, {0, 60}, {50, 0}},
        {{0, 0}, {100, 60}, {0, 60}, {0, 0}},
        {{25, 0}, {75, 0}, {100, 60}, {0, 60}, {25, 0}},
        {{0, 0}, {75, 0}, {100, 60}, {25, 60}, {0, 0}},
        {{50, 0}, {100, 30}, {50, 60}, {0, 30}, {50, 0}},
    };
    for (int i = 0; i < 5; ++i) {
        shapes[i]->setStartPoint(s);
        shapes[i]->setEndPoint(e);
        EXPECT_EQ(shapes[i]->corners, expected[i]) << i;
        EXPECT_EQ(shapes[i]->cornerPoints[0], expected[i][0]) << i;
    }
    // Divisions truncate toward zero when dragged up and left.
    VectogramShape14 back;
    back.setStartPoint(QPoint(0, 0));
    back.setEndPoint(QPoint(-5, -5));
    // -5 / 2 gives -2, so the apex sits at x = -2.
    EXPECT_EQ(back.corners[0], QPoint(-2, 0));
    // The eight-value constructor takes four corners directly and still appends the first one, (1,
    // 2), to close, giving five.
    const VectogramShape18 given(1, 2, 3, 4, 5, 6, 7, 8);
    EXPECT_EQ(given.corners.size(), 5);
    EXPECT_EQ(given.corners.last(), QPoint(1, 2));
}

// After paint, a drag 5 wide and 90 tall has its end x snapped to the start's, and one 80 wide and
// 8 tall has its end y snapped. A 5 by 5 drag keeps its end point.
TEST_F(PaintModel, RoundRectCollapsesIntoALineWhenPainted) {
    QImage img(200, 200, QImage::Format_ARGB32);
    QPainter painter(&img);
    VectogramRoundRect tall;
    tall.setStartPoint(QPoint(100, 10));
    tall.setEndPoint(QPoint(105, 100));
    tall.paint(&painter);
    EXPECT_EQ(tall.endPoint, QPoint(100, 100));
    VectogramRoundRect wide;
    wide.setStartPoint(QPoint(10, 10));
    wide.setEndPoint(QPoint(90, 18));
    wide.paint(&painter);
    EXPECT_EQ(wide.endPoint, QPoint(90, 10));
    VectogramRoundRect box;
    box.setStartPoint(QPoint(10, 10));
    box.setEndPoint(QPoint(15, 15));
    box.paint(&painter);
    EXPECT_EQ(box.endPoint, QPoint(15, 15));
}

// The centre stays at the first point, and the radius is the distance to the drag point truncated:
// (3, 4) away gives 5.
TEST_F(PaintModel, CircleFollowsItsDrag) {
    VectogramCircle c;
    c.setStartPoint(QPoint(10, 10));
    c.setEndPoint(QPoint(13, 14));
    EXPECT_EQ(c.centre, QPoint(10, 10));
    EXPECT_EQ(c.radius, 5);
    c.setEndPoint(QPoint(11, 11));
    EXPECT_EQ(c.radius, 1);  // sqrt(2) truncated
}

// The fixed clock ends at 1,000,025 after the 5 and 20 ms advances, which lets lastKeptTime be
// checked exactly. With thinning on, the point 10 pixels away 5 ms after the start is recorded in
// allPoints but not kept. A point near an edge is kept once per stroke, as edgeKept records, so
// the second edge point is not kept. The point after 20 more ms is kept. allPoints holds the five
// distinct points, and the refused repeat is added nowhere.
TEST_F(PaintModel, StrokeThinning) {
    win::ManualClock clock(0, 1'000'000);
    VectogramStroke s;
    s.thinningOff = false;
    s.area = QRect(0, 0, 1000, 1000);
    s.setStartPoint(QPoint(500, 500));
    clock.advanceMs(5);
    EXPECT_TRUE(s.addPoint(QPoint(510, 500), true));  // within 10 ms, well inside: dropped
    s.setEndPoint(QPoint(20, 500));                   // near the left edge: kept once
    s.setEndPoint(QPoint(500, 975));                  // near the bottom, but one was kept
    EXPECT_TRUE(s.edgeKept);
    clock.advanceMs(20);
    s.setEndPoint(QPoint(600, 600));
    EXPECT_FALSE(s.addPoint(QPoint(600, 600), false));  // repeats are refused
    EXPECT_EQ(s.allPoints.size(), 5);
    EXPECT_EQ(s.keptPoints, (QList<QPoint>{{500, 500}, {20, 500}, {600, 600}}));
    EXPECT_EQ(s.lastKeptTime, 1'000'025);
    // points() returns the kept points in order as a std::vector.
    EXPECT_EQ(s.points(), (std::vector<QPoint>{{500, 500}, {20, 500}, {600, 600}}));

    // Thinning off keeps every point but repeats.
    VectogramStroke all;
    // A default stroke has thinning off. Going back to the start point (1,1) is not kept a second
    // time, but every other point is.
    all.setStartPoint(QPoint(1, 1));
    all.setEndPoint(QPoint(2, 2));
    all.setEndPoint(QPoint(1, 1));
    all.setEndPoint(QPoint(3, 3));
    EXPECT_EQ(all.keptPoints, (QList<QPoint>{{1, 1}, {2, 2}, {3, 3}}));

    auto shared = QSharedPointer<VectogramStroke>::create();
    shared->setStartPoint(QPoint(4, 4));
    shared->lastKeptTime = 77;
    shared->edgeKept = true;
    shared->paintId = QStringLiteral("wb_1_2");
    // Constructing from a shared pointer copies both point lists, the thinning state and paintId.
    const VectogramStroke copy(shared);
    EXPECT_EQ(copy.keptPoints, shared->keptPoints);
    EXPECT_EQ(copy.allPoints, shared->allPoints);
    EXPECT_EQ(copy.lastKeptTime, 77);
    EXPECT_TRUE(copy.edgeKept);
    EXPECT_EQ(copy.paintId, QStringLiteral("wb_1_2"));
}

// A stroke received whole through addReceivedPoints must end in the same state as one built point
// by point with setStartPoint and setEndPoint, for 1, 40 and 600 points. The x and y values cycle
// every 53 and 11 steps, so the longer runs contain repeated points. Both strokes begin with the
// same kept point, (3, 3), and the clock is fixed, so time-based rules see identical times.
TEST_F(PaintModel, ReceivedPointsMatchPointByPoint) {
    win::ManualClock clock(0, 5'000);
    for (const int n : {1, 40, 600}) {
        std::vector<ZQPoint> pts;
        for (int i = 0; i < n; ++i) pts.push_back({(i * 7) % 53, (i * 3) % 11});  // with repeats
        VectogramStroke bulk, single;
        for (VectogramStroke* s : {&bulk, &single}) s->keptPoints = {{3, 3}};  // one held already
        bulk.addReceivedPoints(pts);
        single.setStartPoint(QPoint(pts[0].x, pts[0].y));
        for (std::size_t i = 1; i < pts.size(); ++i) single.setEndPoint(QPoint(pts[i].x, pts[i].y));
        EXPECT_EQ(bulk.keptPoints, single.keptPoints) << n;
        EXPECT_EQ(bulk.allPoints, single.allPoints) << n;
        EXPECT_EQ(bulk.startPoint, single.startPoint) << n;
        EXPECT_EQ(bulk.lastKeptTime, single.lastKeptTime) << n;
    }
    VectogramStroke thinning;
    thinning.thinningOff = false;
    thinning.area = QRect(0, 0, 1000, 1000);
    // Three points 10 pixels apart at the same fixed time: only the first is kept, just as it
    // would be point by point.
    thinning.addReceivedPoints({{500, 500}, {510, 500}, {520, 500}});
    EXPECT_EQ(thinning.keptPoints.size(), 1);  // thinning on: the rule of each point holds
}

TEST_F(PaintModel, SmoothPath) {
    QPainterPath path;
    // An empty point list builds nothing and returns false.
    EXPECT_FALSE(buildSmoothPath({}, path));
    EXPECT_TRUE(path.isEmpty());

    ASSERT_TRUE(buildSmoothPath({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, path));
    // moveTo (0,0), quadTo (0,0)->(5,0), quadTo (10,0)->(10,5), quadTo (10,10)->(5,10); the
    // path keeps each quadratic segment as its cubic twin.
    ASSERT_EQ(path.elementCount(), 10);
    EXPECT_TRUE(path.elementAt(0).isMoveTo());
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(0, 0));
    const QPointF ends[] = {{5, 0}, {10, 5}, {5, 10}};
    const QPointF controls[] = {{0, 0}, {10, 0}, {10, 10}};
    QPointF from(0, 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(path.elementAt(1 + 3 * k).isCurveTo());
        EXPECT_EQ(QPointF(path.elementAt(3 + 3 * k)), ends[k]);
        // A quadratic from p0 with control c becomes a cubic whose first control is p0 + 2/3 (c -
        // p0). Only that first control is checked.
        const QPointF c1 = from + (controls[k] - from) * 2.0 / 3.0;
        EXPECT_NEAR(path.elementAt(1 + 3 * k).x, c1.x(), 1e-9);
        EXPECT_NEAR(path.elementAt(1 + 3 * k).y, c1.y(), 1e-9);
        from = ends[k];
    }

    // A single point becomes a move plus a line one pixel down, to (3,5), so it still leaves a
    // mark. Three points give three elements, the last a straight line rather than a curve.
    QPainterPath one;
    buildSmoothPath({{3, 4}}, one);
    ASSERT_EQ(one.elementCount(), 2);
    EXPECT_EQ(QPointF(one.elementAt(1)), QPointF(3, 5));
    QPainterPath three;
    buildSmoothPath({{0, 0}, {1, 0}, {2, 2}}, three);
    ASSERT_EQ(three.elementCount(), 3);
    EXPECT_TRUE(three.elementAt(2).isLineTo());
}

// fitSizeKeepAspect scales by the tighter of the two ratios. 1920 by 1080 into 960 by 720 uses
// 960/1920 = 0.5 and gives 960 by 540; 900 by 1800 uses 720/1800 = 0.4 and gives 360 by 720. An
// empty side gives 0 by 0.
TEST_F(PaintModel, ImageFitting) {
    EXPECT_EQ(fitSizeKeepAspect(QSize(1920, 1080), QSize(960, 720)), QSize(960, 540));
    EXPECT_EQ(fitSizeKeepAspect(QSize(2000, 1500), QSize(960, 720)), QSize(960, 720));
    EXPECT_EQ(fitSizeKeepAspect(QSize(900, 1800), QSize(960, 720)), QSize(360, 720));
    EXPECT_EQ(fitSizeKeepAspect(QSize(960, 720), QSize(960, 720)), QSize(960, 720));
    EXPECT_EQ(fitSizeKeepAspect(QSize(0, 5), QSize(960, 720)), QSize(0, 0));

    QImage wide(1920, 1080, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    QImage out;
    // fitImageToSize centres the scaled 960 by 540 picture on a 960 by 720 white canvas, with (720
    // - 540) / 2 = 90 rows above. Rows 90 to 629 are therefore red, while rows 40 and 640 are
    // white.
    ASSERT_TRUE(fitImageToSize(wide, 960, 720, out));
    EXPECT_EQ(out.size(), QSize(960, 720));
    EXPECT_EQ(out.pixel(480, 40), qRgb(255, 255, 255));
    EXPECT_EQ(out.pixel(480, 360), qRgb(255, 0, 0));
    EXPECT_EQ(out.pixel(480, 640), qRgb(255, 255, 255));

    QImage exact(2000, 1500, QImage::Format_RGB32);
    exact.fill(Qt::blue);
    ASSERT_TRUE(fitImageToSize(exact, 960, 720, out));
    // A picture that already has the target's ratio comes back at its own size. A null picture or
    // a zero width gives false.
    EXPECT_EQ(out.size(), QSize(2000, 1500));  // returned unscaled
    EXPECT_FALSE(fitImageToSize(QImage(), 960, 720, out));
    EXPECT_FALSE(fitImageToSize(wide, 0, 720, out));

    // Saves the picture under TMPDIR and reads it back through a UTF-16 path; a path that does not
    // exist gives false.
    const std::string file = std::string(std::getenv("TMPDIR")) + "/pic.png";
    ASSERT_TRUE(wide.save(QString::fromStdString(file)));
    QImage loaded;
    EXPECT_TRUE(loadImageFromFile(loaded, QString::fromStdString(file).toStdU16String()));
    EXPECT_EQ(loaded.size(), QSize(1920, 1080));
    EXPECT_FALSE(loadImageFromFile(loaded, u"/no/such/file.png"));
}

// One hit-test case: a label for the failure message, the point, and the expected answer.
struct HitCase {
    const char* what;
    QPoint at;
    bool hit;
};

// Runs each case against one shape with the given eraser size, which is 10 unless set.
void expectHits(const VectogramDataBase& o, std::initializer_list<HitCase> cases, int eraser = 10) {
    for (const HitCase& c : cases) EXPECT_EQ(o.hitTest(c.at, eraser), c.hit) << c.what;
}

// Outlines hit only near their edges. The line hits 6 pixels off but misses 20 off and 11 past its
// end. Rectangle, ellipse, round rectangle and circle all miss their centres, and the ellipse also
// misses its box corner. The open polyline misses the side its ends would close, while the closed
// one hits it. Text is hit inside its box but not in a margin near the far corner, with eraser 0.
TEST_F(PaintModel, HitTestTables) {
    VectogramLine line;
    line.setStartPoint(QPoint(0, 0));
    line.setEndPoint(QPoint(100, 0));
    expectHits(line, {{"on the line", {50, 0}, true},
                      {"beside it", {50, 6}, true},
                      {"away", {50, 20}, false},
                      {"past the end", {111, 0}, false}});

    VectogramRect rect;
    rect.setStartPoint(QPoint(0, 0));
    rect.setEndPoint(QPoint(100, 50));
    expectHits(rect,
               {{"edge", {0, 25}, true}, {"inside", {50, 25}, false}, {"corner", {100, 50}, true}});

    VectogramEllipse ellipse;
    ellipse.setStartPoint(QPoint(0, 0));
    ellipse.setEndPoint(QPoint(100, 50));
    expectHits(
        ellipse,
        {{"top", {50, 0}, true}, {"centre", {50, 25}, false}, {"box corner", {0, 0}, false}});

    VectogramRoundRect rr;
    rr.setStartPoint(QPoint(0, 0));
    rr.setEndPoint(QPoint(100, 50));
    expectHits(rr, {{"edge", {50, 50}, true}, {"inside", {50, 25}, false}});

    VectogramCircle circle;
    circle.setStartPoint(QPoint(50, 50));
    circle.setEndPoint(QPoint(70, 50));
    expectHits(circle, {{"rim", {50, 30}, true}, {"centre", {50, 50}, false}});

    VectogramStroke stroke;
    stroke.setStartPoint(QPoint(0, 0));
    for (const QPoint& p : {QPoint(20, 10), QPoint(40, 0), QPoint(60, 10)}) stroke.setEndPoint(p);
    expectHits(stroke, {{"start", {0, 0}, true}, {"far", {30, 60}, false}});

    VectogramShape11 poly({{0, 0}, {50, 50}, {100, 0}});
    expectHits(poly, {{"vertex", {50, 50}, true}, {"open side", {50, 0}, false}});

    VectogramShape19 closed({{0, 0}, {50, 50}, {100, 0}});
    expectHits(closed, {{"closing side", {50, 0}, true}, {"inside", {50, 20}, false}});

    VectogramText text;
    text.setStartPoint(QPoint(10, 10));
    text.setEndPoint(QPoint(100, 40));
    expectHits(text, {{"inside", {20, 20}, true}, {"cut margin", {90, 35}, false}}, 0);

    VectogramClosedPath arrow;
    arrow.setStartPoint(QPoint(0, 0));
    arrow.setEndPoint(QPoint(100, 0));
    expectHits(arrow, {{"on it", {50, 0}, false}});

    // The eraser follows the height ratio of the scale record.
    setScale(500, 500, 1000, 1000);
    expectHits(line, {{"scaled near", {50, 8}, true}, {"scaled away", {50, 20}, false}});
    // With eraser 0 even a point on the line misses, so the eraser size is the whole tolerance.
    expectHits(line, {{"no eraser", {50, 0}, false}}, 0);
}

// Each shape type reports its own drawType. auxValue stays -1 whatever is set. Only text, type 4,
// is movable and starts incomplete. Each type starts with pen width 1 and thinning off. toPacket
// returns a new packet, held here in a unique_ptr, that carries the same drawType.
TEST_F(PaintModel, CommonOperations) {
    std::vector<std::unique_ptr<VectogramDataBase>> all;
    all.emplace_back(new VectogramRoundRect);
    all.emplace_back(new VectogramEllipse);
    all.emplace_back(new VectogramClosedPath);
    all.emplace_back(new VectogramStroke);
    all.emplace_back(new VectogramText);
    all.emplace_back(new VectogramShape8);
    all.emplace_back(new VectogramRect);
    all.emplace_back(new VectogramLine);
    all.emplace_back(new VectogramShape11);
    all.emplace_back(new VectogramCircle);
    all.emplace_back(new VectogramPolygon);
    all.emplace_back(new VectogramShape14);
    all.emplace_back(new VectogramShape15);
    all.emplace_back(new VectogramShape16);
    all.emplace_back(new VectogramShape17);
    all.emplace_back(new VectogramShape18);
    all.emplace_back(new VectogramShape19);
    all.emplace_back(new VectogramShape20);
    const int types[] = {0, 1, 2, 3, 4, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    for (std::size_t i = 0; i < all.size(); ++i) {
        VectogramDataBase& o = *all[i];
        EXPECT_EQ(o.drawType(), types[i]);
        EXPECT_EQ(o.auxValue(), -1);
        o.setAuxValue(5);
        EXPECT_EQ(o.auxValue(), -1);
        EXPECT_EQ(o.isMovable(), types[i] == 4) << types[i];
        EXPECT_FALSE(o.isMoved());
        EXPECT_EQ(o.complete, types[i] != 4);
        EXPECT_EQ(o.penWidth, 1);
        EXPECT_TRUE(o.thinningOff);
        std::unique_ptr<PaintPacket> r(o.toPacket());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->drawType, static_cast<std::uint32_t>(types[i]));
    }
    VectogramText t;
    t.setStartPoint(QPoint(10, 10));
    t.setEndPoint(QPoint(50, 30));
    t.anchor = QPoint(3, 4);
    // moveTo puts the start at the target minus the anchor, (103, 204) - (3, 4) = (100, 200). It
    // shifts the end by the same (90, 190), from (50, 30) to (140, 220).
    t.moveTo(QPoint(103, 204));
    EXPECT_TRUE(t.isMoved());
    EXPECT_EQ(t.startPoint, QPoint(100, 200));
    EXPECT_EQ(t.endPoint, QPoint(140, 220));
    t.itemId = QStringLiteral("wb_2_1");
    EXPECT_EQ(t.getItemId(), QStringLiteral("wb_2_1"));
}

// Counts pixels of one colour (within a tolerance) in a rectangle.
int countPixels(const QImage& img, const QRect& r, QRgb colour, int tol = 40) {
    // Both edges of the rectangle are included, and a pixel counts only when each of its red,
    // green and blue values is within tol of the colour.
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (std::abs(qRed(p) - qRed(colour)) <= tol &&
                std::abs(qGreen(p) - qGreen(colour)) <= tol &&
                std::abs(qBlue(p) - qBlue(colour)) <= tol)
                ++n;
        }
    return n;
}

TEST_F(PaintModel, PaintsIntoAnImage) {
    // Halving maps each shape into the image: the stroke at y = 20 lands near y = 10 and the
    // one-point stroke at (300, 300) near (150, 150). The rectangle's top edge lands near y = 50,
    // and the arrow runs along y = 150 from x = 100 to 190.
    setScale(200, 200, 400, 400);  // half size
    QImage img(200, 200, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter painter(&img);

    VectogramStroke stroke;
    stroke.color = QColor(0, 0, 255);
    stroke.penWidth = 3;
    stroke.setStartPoint(QPoint(20, 20));
    for (int x = 40; x <= 200; x += 20) stroke.setEndPoint(QPoint(x, 20));
    stroke.paint(&painter);

    VectogramStroke dot;
    dot.color = Qt::black;
    dot.setStartPoint(QPoint(300, 300));
    // A stroke with only a start point must still paint a mark.
    dot.paint(&painter);

    VectogramRect rect;
    rect.color = QColor(0, 128, 0);
    rect.highlighted = true;
    rect.setStartPoint(QPoint(20, 100));
    rect.setEndPoint(QPoint(120, 160));
    rect.paint(&painter);

    VectogramClosedPath arrow;
    arrow.color = QColor(255, 0, 0);
    arrow.highlighted = true;
    arrow.penWidth = 1;
    arrow.setStartPoint(QPoint(200, 300));
    arrow.setEndPoint(QPoint(380, 300));
    arrow.paint(&painter);

    VectogramText text;
    text.color = Qt::black;
    text.setFontPixelSize(40);  // 20 pixels at half size
    text.setText(QStringLiteral("Hello"));
    text.setStartPoint(QPoint(20, 200));
    text.setEndPoint(QPoint(300, 260));
    text.paint(&painter);
    painter.end();

    EXPECT_GT(countPixels(img, QRect(15, 8, 80, 4), qRgb(0, 0, 255)), 100);  // the stroke, y = 10
    EXPECT_GT(countPixels(img, QRect(149, 149, 3, 3), qRgb(0, 0, 0)), 0);    // the one-point stroke
    // The highlighted rectangle is magenta, outline only.
    EXPECT_GT(countPixels(img, QRect(10, 49, 50, 3), qRgb(255, 0, 255)), 30);
    EXPECT_EQ(countPixels(img, QRect(20, 60, 30, 15), qRgb(255, 0, 255)), 0);
    // The arrow's line is magenta, its head filled with its own red.
    EXPECT_GT(countPixels(img, QRect(120, 149, 40, 3), qRgb(255, 0, 255)), 20);
    EXPECT_GT(countPixels(img, QRect(185, 149, 4, 3), qRgb(255, 0, 0), 60), 0);
    // Text in the pinned sans font.
    EXPECT_GT(countPixels(img, QRect(10, 100, 100, 30), qRgb(0, 0, 0), 100), 20);
    // The text box ends at y = 130 after halving, so rows 170 to 194 must hold no dark pixels.
    EXPECT_EQ(countPixels(img, QRect(10, 170, 100, 25), qRgb(0, 0, 0), 100), 0);
}

}  // namespace
