// The page canvas: its lists against server records, the student's tools
// with the mouse at 960 x 720 over a 20000 x 15000 frame, texts, and the
// paint stream it packs.
#include <gtest/gtest.h>

#include <QFont>
#include <QPainter>
#include <QSignalSpy>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "plugins/dovadavov/canvas/shape_recognizer.h"
#include "plugins/dovadavov/canvas/wh_scale_helper.h"
#include "plugins/dovadavov/canvas/zqcanvas.h"
#include "plugins/dovadavov/paint/vectogram_data.h"
#include "plugins/dovadavov/tests/support/classroom_test.h"
#include "plugins/dovadavov/tests/support/recording_canvas_host.h"
#include "plugins/dovadavov/tests/support/stroke_shapes.h"
#include "testing/python_fixture.h"

namespace dovadavov_test {
namespace {

// The canvas's own user id; ids the canvas makes for its own paints begin with "wb_7001_", as the
// pen test checks.
constexpr std::uint32_t kStudent = 7001;
// The other author; it matches the ownerUid that strokePacket sets and the "wb_9_" prefix of the
// server ids used below.
constexpr std::uint32_t kTeacher = 9;

using Packet = std::unique_ptr<PaintPacket>;

// Builds a type-3 points record owned by uid 9, with the points 200 frame units apart on one row.
// For example, points=3 and y=100 give (1000,100), (1200,100) and (1400,100). The returned Packet
// keeps ownership, so callers pass get() to the canvas and keep the Packet alive.
Packet strokePacket(const std::string& id, int points, int y = 100) {
    auto* r = new PaintPacketPoints(3);
    r->paintId = id;
    r->paintKind = 0;
    r->penWidth = 2;
    r->ownerUid = 9;
    for (int i = 0; i < points; ++i) r->points.push_back({1000 + 200 * i, y});
    return Packet(r);
}

// Builds a type-9 rectangle from (100,100) to (x2,900). Two records with the same id differ only
// by x2, which the first test reads back as endPoint.x.
Packet rectPacket(const std::string& id, int x2) {
    auto* r = new PaintPacketRect(9);
    r->paintId = id;
    r->paintKind = 0;
    r->startX = 100;
    r->startY = 100;
    r->endX = x2;
    r->endY = 900;
    return Packet(r);
}

// Non-owning pointers in list order for setPaintList and setUndoneList. The packets vector must
// outlive every use of the result.
std::vector<PaintPacket*> raw(const std::vector<Packet>& packets) {
    std::vector<PaintPacket*> out;
    for (const auto& p : packets) out.push_back(p.get());
    return out;
}

// Paint ids in list order, so the comparisons check order as well as membership.
std::vector<std::string> ids(const ZQCanvas::PaintList& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p->paintId.toStdString());
    return out;
}

// The first argument of each recorded signal, one entry per emission.
std::vector<std::string> texts(const QList<QList<QVariant>>& spy) {
    std::vector<std::string> out;
    for (const auto& args : spy) out.push_back(args.at(0).toString().toStdString());
    return out;
}

// Joins the id vector of each emission with commas, one string per emission. For example, an
// emission carrying {a, b} becomes "a,b", so the order of ids inside one signal is checked too.
std::vector<std::string> idLists(const QList<QList<QVariant>>& spy) {
    std::vector<std::string> out;
    for (const auto& args : spy) {
        std::string joined;
        for (const QString& id : args.at(0).value<std::vector<QString>>())
            joined += (joined.empty() ? "" : ",") + id.toStdString();
        out.push_back(joined);
    }
    return out;
}

// Each test gets a fresh canvas for user 7001 on a 960 x 720 view over a 20000 x 15000 frame. Time
// moves only through the manual clock.
class Canvas : public ClassroomTest {
protected:
    // The scale helper is set before the canvas is built. Both sizes give about 20.83 frame units
    // per view pixel: 20000/960 and 15000/720.
    void SetUp() override {
        clock = &manualClock();
        WHScaleHelper::instance()->setViewSize(960, 720);
        WHScaleHelper::instance()->setFrameSize(20000, 15000);
        // The recording host is passed for both host arguments, so every call to it lands in
        // host.calls.
        canvas = std::make_unique<ZQCanvas>(&host, &host, kStudent);
        canvas->setRect(QRect(0, 0, 960, 720));
    }
    void TearDown() override {
        // The canvas is destroyed before the base class tears down its own state.
        canvas.reset();
        ClassroomTest::TearDown();
    }

    // A gesture in view points, the clock moving stepMs before each point
    // after the first.
    void drag(const std::vector<QPointF>& points, int stepMs = 20) {
        // A single-point list presses and releases at the same point with no move in between,
        // which is the click used in the pattern test.
        canvas->mousePress(points.front());
        for (std::size_t i = 1; i < points.size(); ++i) {
            clock->advanceMs(stepMs);
            canvas->mouseMove(points[i]);
        }
        canvas->mouseRelease(points.back());
    }
    // An own stroke across the page at view height y.
    ZQCanvas::Paint ownStroke(int y) {
        // Selects the pen (type 3) and returns the last paint in the list, which is the new stroke
        // as long as the gesture adds nothing after it.
        canvas->setDrawType(3);
        drag({QPointF(100, y), QPointF(200, y), QPointF(300, y)});
        return canvas->paintList().back();
    }

    // Points at the base class's manual clock, so the thinning and id tests control every
    // millisecond.
    win::ManualClock* clock = nullptr;
    RecordingCanvasHost host;
    std::unique_ptr<ZQCanvas> canvas;
};

// The same id arriving three times leaves one paint. The stroke keeps its 9 points even after the
// 5-point record comes again.
TEST_F(Canvas, OnePaintIdKeepsTheLongerStrokeAndTheNewestOfOtherTypes) {
    const auto shorter = strokePacket("wb_9_1_0", 5);
    const auto longer = strokePacket("wb_9_1_0", 9);
    canvas->addPaintPacket(shorter.get());
    canvas->addPaintPacket(longer.get());
    canvas->addPaintPacket(shorter.get());
    ASSERT_EQ(canvas->paintCount(), 1);
    EXPECT_EQ(canvas->paintList()[0]->points().size(), 9u);

    // A list from the server keeps one entry per id the same way.
    const std::vector<Packet> list = [] {
        std::vector<Packet> v;
        v.push_back(strokePacket("wb_9_1_1", 7));
        v.push_back(rectPacket("wb_9_1_2", 500));
        v.push_back(strokePacket("wb_9_1_1", 3));
        v.push_back(rectPacket("wb_9_1_2", 800));
        return v;
    }();
    canvas->setPaintList(raw(list));
    ASSERT_EQ(ids(canvas->paintList()), (std::vector<std::string>{"wb_9_1_1", "wb_9_1_2"}));
    EXPECT_EQ(canvas->paintList()[0]->points().size(), 7u);
    EXPECT_EQ(canvas->paintList()[1]->endPoint.x(), 800);
    // A record without a paint class is skipped.
    PaintPacket none;
    none.paintId = "wb_9_1_3";
    canvas->addPaintPacket(&none);
    EXPECT_EQ(canvas->paintCount(), 2);
}

// Undo, redo and clear by another user act only on that user's paints.
TEST_F(Canvas, ServerUndoRedoAndClearGoByAuthor) {
    std::vector<Packet> list;
    // strokePacket gives all three records ownerUid 9, yet the test expects the "wb_7001_" one to
    // be refused. So the author is taken from the id here.
    for (const char* id : {"wb_9_1_1", "wb_9_1_2", "wb_7001_1_3"})
        list.push_back(strokePacket(id, 3));
    canvas->setPaintList(raw(list));

    // A successful undo returns the undone id. Another author's id, an unknown id and an empty id
    // all return an empty string.
    EXPECT_EQ(canvas->undoById(kTeacher, "wb_9_1_1"), QStringLiteral("wb_9_1_1"));
    EXPECT_EQ(canvas->undoById(kTeacher, "wb_7001_1_3"), QString());  // another author
    EXPECT_EQ(canvas->undoById(kTeacher, "wb_9_9_9"), QString());
    EXPECT_EQ(canvas->undoById(kTeacher, QString()), QString());
    EXPECT_EQ(ids(canvas->paintList()), (std::vector<std::string>{"wb_9_1_2", "wb_7001_1_3"}));
    EXPECT_EQ(ids(canvas->undoneList()), (std::vector<std::string>{"wb_9_1_1"}));
    // The undone paint leaves the display list as well as the paint list.
    EXPECT_EQ(ids(canvas->displayList()), ids(canvas->paintList()));

    EXPECT_EQ(canvas->redoById(kTeacher, "wb_9_1_1"), QStringLiteral("wb_9_1_1"));
    EXPECT_EQ(canvas->undoById(kTeacher, "wb_9_1_2"), QStringLiteral("wb_9_1_2"));
    // A new paint of an author empties that author's undone paints only.
    const auto other = strokePacket("wb_7001_1_4", 2);
    // The undone list is replaced with all three records. The new 7001 paint then removes only
    // wb_7001_1_3 from it, leaving the teacher's two.
    canvas->setUndoneList(raw(list));
    canvas->addPaintPacket(other.get());
    EXPECT_EQ(ids(canvas->undoneList()), (std::vector<std::string>{"wb_9_1_1", "wb_9_1_2"}));

    // clearUser returns true only when it removed something. It takes the teacher's paints and
    // undone entries, so the second call returns false.
    EXPECT_TRUE(canvas->clearUser(kTeacher));
    EXPECT_EQ(ids(canvas->paintList()), (std::vector<std::string>{"wb_7001_1_3", "wb_7001_1_4"}));
    EXPECT_TRUE(canvas->undoneList().empty());
    EXPECT_FALSE(canvas->clearUser(kTeacher));
    EXPECT_TRUE(canvas->hasOwnPaints());
    EXPECT_FALSE(canvas->hasOwnUndone());
}

TEST_F(Canvas, ThePenSendsItsStrokeWhileDrawingAndKeepsTheThinnedPoints) {
    // With the counter at 0, the first id made below ends in "_0".
    setPaintIdCounter(0);
    QSignalSpy data(canvas.get(), SIGNAL(sigSendPaintData(QString)));
    QSignalSpy value(canvas.get(), SIGNAL(sigSendPaintValue(QString, ZelStatis::ClassPaintSource)));
    canvas->setDrawType(3);
    canvas->setPenWidthFor(3, 4);
    // The press itself announces the new id once and starts the 200 ms brush timer.
    canvas->mousePress(QPointF(100, 100));
    ASSERT_EQ(data.count(), 1);
    const QString id = data.at(0).at(0).toString();
    EXPECT_TRUE(id.startsWith(QStringLiteral("wb_7001_"))) << id.toStdString();
    EXPECT_TRUE(id.endsWith(QStringLiteral("_0"))) << id.toStdString();
    ASSERT_NE(canvas->brushTimer(), nullptr);
    EXPECT_TRUE(canvas->brushTimer()->isActive());
    EXPECT_EQ(canvas->brushTimer()->interval(), 200);

    // 5 ms between points: a point within 10 ms of the last kept one is
    // dropped; the brush timer announces the growing stroke every 200 ms.
    std::vector<QPoint> expected{WHScaleHelper::instance()->unscalePoint(QPoint(100, 100))};
    int sinceKept = 0;
    // Mirrors the thinning with 5 ms steps: 5 and 10 ms are dropped, and 15 ms is kept, so every
    // third move survives. That gives 40 of 120 moves plus the press point, 41 points in all.
    for (int i = 1; i <= 120; ++i) {
        clock->advanceMs(5);
        sinceKept += 5;
        const QPoint view(100 + 3 * i, 100 + i);
        canvas->mouseMove(view);
        if (sinceKept > 10) {
            expected.push_back(WHScaleHelper::instance()->unscalePoint(view));
            sinceKept = 0;
        }
        // The timeout is driven by hand at moves 40, 80 and 120. With the press, that makes the
        // four announcements of one id checked below.
        if (i % 40 == 0) canvas->on_brush_time_out();
    }
    // The release point equals move 120, (100+360, 100+120), which was already kept, so the
    // expected list needs no extra point.
    canvas->mouseRelease(QPointF(460, 220));
    EXPECT_FALSE(canvas->brushTimer()->isActive());
    EXPECT_EQ(texts(data), (std::vector<std::string>(4, id.toStdString())));
    ASSERT_EQ(value.count(), 1);
    EXPECT_EQ(value.at(0).at(0).toString(), id);
    // The release sends the finished value once, with paint source 1.
    EXPECT_EQ(value.at(0).at(1).toInt(), 1);

    ASSERT_EQ(canvas->paintCount(), 1);
    const auto stroke = canvas->paintList()[0];
    EXPECT_EQ(stroke->points(), expected);
    EXPECT_EQ(stroke->penWidth, 4);
    EXPECT_EQ(stroke->color, QColor(255, 0, 0));
    EXPECT_EQ(stroke->ownerUid, 7001);
    EXPECT_EQ(canvas->currentPaint(), nullptr);
    // The finished stroke was drawn into the cache, which stays valid.
    QPixmap page(960, 720);
    page.fill(Qt::white);
    QPainter painter(&page);
    canvas->paint(&painter);
    painter.end();
    const QPoint mid = WHScaleHelper::instance()->scalePoint(expected[expected.size() / 2]);
    EXPECT_NE(page.toImage().pixelColor(mid), QColor(Qt::white));
    EXPECT_EQ(canvas->cache().size(), QSize(960, 720));

    // Two ids in one millisecond differ by the counter.
    EXPECT_NE(makePaintId(kStudent), makePaintId(kStudent));
}

TEST_F(Canvas, TheEraserErasesOwnPaintsAndTheUndoOfAnEraseBringsThemBack) {
    // The teacher's stroke sits at frame y 2000, about view y 96, far from the student's stroke at
    // view y 200.
    const auto teacher = strokePacket("wb_9_1_1", 4, 2000);
    canvas->addPaintPacket(teacher.get());
    const auto mine = ownStroke(200);
    QSignalSpy data(canvas.get(), SIGNAL(sigSendPaintData(QString)));
    QSignalSpy undo(canvas.get(), SIGNAL(sigSendUndo(std::vector<QString>)));

    canvas->setDrawType(5);
    // Level 1 is a 16-pixel eraser, per the size table in the settings test.
    canvas->setEraserSize(1);
    // Hovering only highlights; pressing and moving erases once.
    canvas->mouseMove(QPointF(200, 200));
    EXPECT_TRUE(mine->highlighted);
    EXPECT_EQ(data.count(), 0);
    // Another author's paint is never hit.
    canvas->mouseMove(QPointF(1000 * 960 / 20000 + 10, 2000 * 720 / 15000));
    EXPECT_FALSE(mine->highlighted);
    // A press with two moves across the own stroke sends one data signal, the id of a single erase
    // record.
    canvas->mousePress(QPointF(150, 200));
    canvas->mouseMove(QPointF(200, 200));
    canvas->mouseMove(QPointF(250, 200));
    canvas->mouseRelease(QPointF(250, 200));
    ASSERT_EQ(data.count(), 1);
    // The erase is itself a paint in the list, pointing at the erased stroke through itemId. The
    // display list then hides that stroke.
    const auto erase = canvas->findPaint(data.at(0).at(0).toString());
    ASSERT_TRUE(erase);
    EXPECT_EQ(erase->paintKind, PaintKind::Erase);
    EXPECT_EQ(erase->itemId, mine->paintId);
    EXPECT_EQ(ids(canvas->displayList()), (std::vector<std::string>{"wb_9_1_1"}));

    // Undoing the erase sends its id, and the erased stroke shows again.
    canvas->undo();
    ASSERT_EQ(undo.count(), 1);
    EXPECT_EQ(idLists(undo), (std::vector<std::string>{erase->paintId.toStdString()}));
    EXPECT_EQ(ids(canvas->displayList()),
              (std::vector<std::string>{"wb_9_1_1", mine->paintId.toStdString()}));

    // The delete key's road: the paint under the cursor.
    host.cursor = QPoint(200, 200);
    canvas->eraseAtCursor();
    EXPECT_EQ(ids(canvas->displayList()), (std::vector<std::string>{"wb_9_1_1"}));
}

// A pattern-pen stroke in view points whose stored points the recognizer
// reads as the code.
std::vector<QPointF> patternStroke(StrokeShape shape, ShapeCode code) {
    // Tries seeds 1 to 199 and returns the view points of the first stroke whose frame points the
    // recognizer reads as the wanted code. It returns an empty list if none match.
    for (std::uint32_t seed = 1; seed < 200; ++seed) {
        StrokeStyle style;
        style.step = 8;
        const std::vector<ShapePoint> raw = makeStroke(shape, seed, style);
        std::vector<QPointF> view;
        std::vector<ShapePoint> stored;
        for (const ShapePoint& p : raw) {
            // Each raw point is shifted by (200,150) into the view and then mapped to frame units.
            const QPoint v(static_cast<int>(p.x) + 200, static_cast<int>(p.y) + 150);
            const QPoint s = WHScaleHelper::instance()->unscalePoint(v);
            const auto seen = [&s](const ShapePoint& q) { return q.x == s.x() && q.y == s.y(); };
            // A view point landing on an already stored frame point is skipped, which keeps the
            // view list and the recognized frame list in step.
            if (std::any_of(stored.begin(), stored.end(), seen)) continue;
            view.push_back(QPointF(v));
            stored.push_back({static_cast<float>(s.x()), static_cast<float>(s.y())});
        }
        std::vector<ShapePoint> corners;
        if (recognizeShape(stored, corners) == code) return view;
    }
    return {};
}

TEST_F(Canvas, ARecognisedShapeHidesItsStrokeAndUndoesAndRedoesWithIt) {
    const auto view = patternStroke(StrokeShape::Triangle, ShapeIsoscelesTriangle);
    ASSERT_FALSE(view.empty());
    QSignalSpy value(canvas.get(), SIGNAL(sigSendPaintValue(QString, ZelStatis::ClassPaintSource)));
    QSignalSpy undo(canvas.get(), SIGNAL(sigSendUndo(std::vector<QString>)));
    QSignalSpy redo(canvas.get(), SIGNAL(sigSendRedo(std::vector<QString>)));
    // Type 8 is the pattern pen. Its colour is set so the recognized shape can be checked to take
    // it.
    canvas->setDrawType(8);
    canvas->setColorFor(8, QColor(0, 0, 255));
    // The drag's 20 ms step is above the 10 ms thinning gap, so every view point is stored.
    drag(view);
    // The tool stays the pattern pen after a recognition.
    EXPECT_EQ(canvas->drawType(), 8);
    // The raw type-8 stroke comes first and the type-14 shape after it. The shape refers to the
    // stroke through itemId and is the only one announced and displayed.
    ASSERT_EQ(canvas->paintCount(), 2);
    const auto stroke = canvas->paintList()[0];
    const auto shape = canvas->paintList()[1];
    EXPECT_EQ(stroke->drawType(), 8);
    EXPECT_EQ(shape->drawType(), 14);
    EXPECT_EQ(shape->paintKind, PaintKind::Recognized);
    EXPECT_EQ(shape->itemId, stroke->paintId);
    EXPECT_EQ(shape->color, QColor(0, 0, 255));
    EXPECT_EQ(texts(value), (std::vector<std::string>{shape->paintId.toStdString()}));
    EXPECT_EQ(ids(canvas->displayList()), (std::vector<std::string>{shape->paintId.toStdString()}));

    // One undo signal carries both ids, shape first. Both leave the paint list, and the undone
    // list holds stroke then shape.
    canvas->undo();
    const std::string both = shape->paintId.toStdString() + "," + stroke->paintId.toStdString();
    EXPECT_EQ(idLists(undo), (std::vector<std::string>{both}));
    EXPECT_TRUE(canvas->paintList().empty());
    EXPECT_EQ(ids(canvas->undoneList()), (std::vector<std::string>{stroke->paintId.toStdString(),
                                                                   shape->paintId.toStdString()}));
    // Redo sends both ids in the same order and restores the paint list in its original order.
    canvas->redo();
    EXPECT_EQ(idLists(redo), (std::vector<std::string>{both}));
    EXPECT_EQ(ids(canvas->paintList()), (std::vector<std::string>{stroke->paintId.toStdString(),
                                                                  shape->paintId.toStdString()}));
    EXPECT_TRUE(canvas->undoneList().empty());
}

TEST_F(Canvas, PatternStrokesWithoutShapeAndCircles) {
    canvas->setDrawType(8);
    // A click: one point, too few corners: a plain stroke hides it.
    drag({QPointF(300, 300)});
    ASSERT_EQ(canvas->paintCount(), 2);
    EXPECT_EQ(canvas->paintList()[1]->drawType(), 3);
    EXPECT_EQ(canvas->paintList()[1]->paintKind, PaintKind::Recognized);
    EXPECT_EQ(canvas->paintList()[1]->itemId, canvas->paintList()[0]->paintId);
    EXPECT_EQ(canvas->displayList().size(), 1u);
    EXPECT_EQ(canvas->drawType(), 8);

    const auto view = patternStroke(StrokeShape::Circle, ShapeCircle);
    ASSERT_FALSE(view.empty());
    drag(view);
    const auto circle = canvas->paintList().back();
    // Checked with ASSERT so the static_cast below is done only on a type-12 paint.
    ASSERT_EQ(circle->drawType(), 12);
    // Centred on the corners' box, its radius reaching the box's bottom.
    const auto* c = static_cast<const VectogramCircle*>(circle.data());
    // The end point lies straight below the centre, and the radius is the vertical distance from
    // the centre to it.
    EXPECT_EQ(c->endPoint.x(), c->centre.x());
    EXPECT_EQ(c->radius, c->endPoint.y() - c->centre.y());
    EXPECT_EQ(canvas->drawType(), 8);
}

TEST_F(Canvas, ADraggedTextIsAddedAndHidesTheOriginal) {
    canvas->setDrawType(4);
    // An empty item id starts a new text rather than an edit of an existing one.
    canvas->startTextPaint(QString());
    ASSERT_TRUE(canvas->updateText(QStringLiteral("abc"), QRect(100, 100, 200, 60),
                                   QFont(QStringLiteral("Lucida Sans Unicode")), 20, true));
    const auto text = canvas->textPaint();
    QSignalSpy value(canvas.get(), SIGNAL(sigSendPaintValue(QString, ZelStatis::ClassPaintSource)));
    QSignalSpy cursor(canvas.get(), SIGNAL(sigReqChangeCursor(int)));

    // With the text tool a text is highlighted without a cursor request.
    canvas->mouseMove(QPointF(150, 120));
    EXPECT_TRUE(text->highlighted);
    EXPECT_EQ(cursor.count(), 0);
    canvas->setDrawType(3);
    canvas->mouseMove(QPointF(151, 120));
    EXPECT_EQ(cursor.count(), 1);
    // The pen's drag from (150,120) to (400,300) over the text produces a copy instead of a
    // stroke.
    canvas->mousePress(QPointF(150, 120));
    canvas->mouseMove(QPointF(400, 300));
    canvas->mouseRelease(QPointF(400, 300));

    ASSERT_EQ(value.count(), 1);
    const auto copy = canvas->findPaint(value.at(0).at(0).toString());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->paintKind, PaintKind::Move);
    EXPECT_EQ(copy->itemId, text->paintId);
    EXPECT_FALSE(copy->highlighted);
    // The copy is shifted by the frame-unit difference of the two view points.
    EXPECT_EQ(copy->startPoint - text->startPoint,
              WHScaleHelper::instance()->unscalePoint(QPoint(400, 300)) -
                  WHScaleHelper::instance()->unscalePoint(QPoint(150, 120)));
    // Only the copy is displayed, while both the original and the copy stay in the paint list.
    EXPECT_EQ(ids(canvas->displayList()), (std::vector<std::string>{copy->paintId.toStdString()}));
    EXPECT_EQ(canvas->paintCount(), 2);
}

TEST_F(Canvas, TextsAnnounceGrowthAndTheirEmptyingOnce) {
    QSignalSpy data(canvas.get(), SIGNAL(sigSendPaintData(QString)));
    canvas->setDrawType(4);
    // A press with the text tool asks the host to open the editor at the press point.
    canvas->mousePress(QPointF(120, 130));
    EXPECT_EQ(host.calls.back(), "openTextEditor 120,130");
    EXPECT_TRUE(canvas->isTextEditing());
    canvas->mouseRelease(QPointF(120, 130));
    // A press while the editor is open only closes (commits) it.
    canvas->mousePress(QPointF(500, 500));
    EXPECT_EQ(host.calls.back(), "closeTextEditor 1");
    EXPECT_FALSE(canvas->isTextEditing());
    canvas->mouseRelease(QPointF(500, 500));
    data.clear();

    const QFont font(QStringLiteral("Lucida Sans Unicode"));
    const QRect box(96, 48, 192, 96);
    // Passing an existing id starts an edit: the new text's itemId points at the old paint.
    canvas->startTextPaint(QStringLiteral("wb_7001_1_old"));
    const auto t = canvas->textPaint().staticCast<VectogramText>();
    EXPECT_EQ(t->paintKind, PaintKind::Text);
    EXPECT_EQ(t->itemId, QStringLiteral("wb_7001_1_old"));
    EXPECT_FALSE(t->complete);
    // An empty first update returns false.
    EXPECT_FALSE(canvas->updateText(QString(), box, font, 20, false));

    // The version counts announcements. Shortening "abc" to "a" is neither announced nor counted.
    // The change to "ax" and the emptying are both announced and counted.
    const struct {
        const char* text;
        bool announced;
        int version;
    } steps[] = {
        {"ab", true, 1}, {"abc", true, 2}, {"a", false, 2}, {"ax", true, 3}, {"", true, 4}};
    for (const auto& s : steps) {
        data.clear();
        ASSERT_TRUE(canvas->updateText(QString::fromUtf8(s.text), box, font, 20, false)) << s.text;
        EXPECT_EQ(data.count(), s.announced ? 1 : 0) << s.text;
        EXPECT_EQ(t->text(), QString::fromUtf8(s.text));
        EXPECT_EQ(t->textVersion(), s.version) << s.text;
    }
    EXPECT_FALSE(t->complete);
    data.clear();
    // Completing with empty text returns false and sends nothing.
    EXPECT_FALSE(canvas->updateText(QString(), box, font, 20, true));
    EXPECT_EQ(data.count(), 0);

    ASSERT_TRUE(canvas->updateText(QStringLiteral("done"), box, font, 20, true));
    // The box's top-left (96,48) times about 20.83 gives (2000,1000). The end is QRect's
    // bottomRight, (96+192-1, 48+96-1) = (287,143), in frame units.
    EXPECT_EQ(t->startPoint, QPoint(2000, 1000));
    EXPECT_EQ(t->endPoint, WHScaleHelper::instance()->unscalePoint(box.bottomRight()));
    EXPECT_EQ(t->fontPixelSize(), 20);
    EXPECT_EQ(t->extra2, 1);
    EXPECT_EQ(t->color, canvas->colorFor(4));
}

TEST_F(Canvas, ToolSettingsAndEdgeCases) {
    // The eraser (type 5) stays red with width 1, whatever its setters are given.
    EXPECT_EQ(canvas->colorFor(5), QColor(255, 0, 0, 255));
    EXPECT_EQ(canvas->penWidthFor(5), 1);
    canvas->setColorFor(5, Qt::blue);
    canvas->setPenWidthFor(5, 9);
    EXPECT_EQ(canvas->colorFor(5), QColor(255, 0, 0, 255));
    EXPECT_EQ(canvas->penWidthFor(5), 1);
    canvas->setColor(QColor(0, 128, 0));
    // setColor changes every listed type and tells the host the colour as a hex name.
    for (const int type : {0, 1, 2, 3, 4, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20})
        EXPECT_EQ(canvas->colorFor(type), QColor(0, 128, 0)) << type;
    EXPECT_EQ(host.calls.back(), "colorChanged #008000");
    canvas->setDrawType(9);
    // The width change goes to the current tool (type 9) only, and the pen keeps width 2.
    canvas->on_penwidth_changed(6);
    EXPECT_EQ(canvas->penWidthFor(9), 6);
    EXPECT_EQ(canvas->penWidthFor(3), 2);
    canvas->on_fontheight_changed(18);
    EXPECT_EQ(host.calls.back(), "fontHeightChanged 18");
    // Levels 0 to 2 map to 6, 16 and 30 pixels. Level 3 gives 0.
    for (const auto& [level, pixels] :
         std::vector<std::pair<int, int>>{{0, 6}, {1, 16}, {2, 30}, {3, 0}}) {
        canvas->setEraserSize(level);
        EXPECT_EQ(canvas->eraserSize(), pixels) << level;
    }
    // A release without a press before it, with the round rectangle, drops
    // back to no tool.
    canvas->setDrawType(0);
    canvas->mouseRelease(QPointF(10, 10));
    EXPECT_EQ(canvas->drawType(), canvas::UnKnown);
    // Without a tool nothing is drawn.
    canvas->mousePress(QPointF(10, 10));
    canvas->mouseMove(QPointF(20, 20));
    canvas->mouseRelease(QPointF(20, 20));
    EXPECT_EQ(canvas->paintCount(), 0);
    // Undo, redo and clear without own paints announce nothing.
    QSignalSpy clear(canvas.get(), SIGNAL(sigSendClear()));
    QSignalSpy undo(canvas.get(), SIGNAL(sigSendUndo(std::vector<QString>)));
    canvas->undo();
    canvas->redo();
    canvas->clearOwn();
    EXPECT_EQ(clear.count() + undo.count(), 0);
    // Once an own stroke exists, clearOwn sends one clear and empties the list.
    ownStroke(300);
    canvas->clearOwn();
    EXPECT_EQ(clear.count(), 1);
    EXPECT_EQ(canvas->paintCount(), 0);
}

// Each record is written as its type number and fields followed by "|", in list order. The
// distinct ids keep the one-entry-per-id rule from dropping any.
TEST_F(Canvas, ElementsStringDataOfEveryDrawType) {
    std::vector<Packet> list;
    // Sets the id and kind on the record, then hands its ownership to list.
    const auto add = [&list](PaintPacket* r, const char* id) {
        r->paintId = id;
        r->paintKind = 0;
        list.emplace_back(r);
    };
    auto* rr = new PaintPacketRoundRect();
    rr->startX = 1, rr->startY = 2, rr->endX = 3, rr->endY = 4;
    add(rr, "wb_9_0_0");
    for (const std::uint32_t type : {1u, 9u}) {
        auto* r = new PaintPacketRect(type);
        r->startX = 5, r->startY = 6, r->endX = 7, r->endY = 8;
        add(r, type == 1 ? "wb_9_0_1" : "wb_9_0_9");
    }
    for (const std::uint32_t type : {2u, 10u}) {
        auto* r = new PaintPacketLine(type);
        r->startX = 10, r->startY = 11, r->endX = 12, r->endY = 13;
        add(r, type == 2 ? "wb_9_0_2" : "wb_9_0_10");
    }
    for (const std::uint32_t type : {3u, 8u, 11u}) {
        auto* r = new PaintPacketPoints(type);
        r->points = {{1, 1}, {2, 3}};
        add(r, ("wb_9_0_" + std::to_string(type)).c_str());
    }
    auto* text = new PaintPacketText();
    text->startX = 10, text->startY = 20, text->endX = 30, text->endY = 40;
    // The text mixes ASCII with non-ASCII characters, and the expected output carries them
    // unchanged after version 2 and extra2 1.
    text->text = "hi 你好";
    text->textVersion = 2;
    text->extra2 = 1;
    add(text, "wb_9_0_4");
    auto* circle = new PaintPacketCircle();
    circle->centreX = 100, circle->centreY = 90, circle->radius = 50;
    add(circle, "wb_9_0_12");
    auto* square = new PaintPacketSquare();
    square->left = 1, square->top = 2, square->side = 3;
    add(square, "wb_9_0_13");
    for (const std::uint32_t type : {14u, 15u}) {
        auto* r = new PaintPacketTriangle(type);
        r->corners = {{{0, 0}, {10, 0}, {5, 8}}};
        add(r, ("wb_9_0_" + std::to_string(type)).c_str());
    }
    for (const std::uint32_t type : {16u, 17u, 18u}) {
        auto* r = new PaintPacketQuad(type);
        r->corners = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
        add(r, ("wb_9_0_" + std::to_string(type)).c_str());
    }
    for (const std::uint32_t type : {19u, 20u}) {
        auto* r = new PaintPacketPolygon(type);
        r->points = {{0, 0}, {4, 0}, {2, 3}};
        add(r, ("wb_9_0_" + std::to_string(type)).c_str());
    }
    canvas->setPaintList(raw(list));
    // Point types write "(x,y)" pairs. Circles write centre and radius, squares left, top and
    // side. Triangles write six coordinates, quads eight, and polygons write pairs like points.
    EXPECT_EQ(canvas->elementsStringData(),
              QStringLiteral(u"0,1,2,3,4,|1,5,6,7,8,|9,5,6,7,8,|2,10,11,12,13,|10,10,11,12,13,|"
                             u"3,(1,1)(2,3)|8,(1,1)(2,3)|11,(1,1)(2,3)|4,10,20,30,40,2,1,hi 你好|"
                             u"12,100,90,50,|13,1,2,3,|14,0,0,10,0,5,8,|15,0,0,10,0,5,8,|"
                             u"16,0,0,10,0,10,10,0,10,|17,0,0,10,0,10,10,0,10,|"
                             u"18,0,0,10,0,10,10,0,10,|19,(0,0)(4,0)(2,3)|20,(0,0)(4,0)(2,3)|"));
}

TEST_F(Canvas, PaintStreamsRoundTripAndInflateWithPythonZlib) {
    const auto stroke = strokePacket("wb_7001_5_6", 40);
    stroke->frameId = "page-1";
    stroke->itemId = "wb_7001_5_1";
    stroke->paintKind = PaintKind::Recognized;
    PaintRequest request;
    // The stream is packed under the paint's own id and unpacked with the same frame and paint id.
    // itemId, kind and all 40 points come back.
    ASSERT_TRUE(packPaintStream(request, *stroke, "wb_7001_5_6"));
    EXPECT_EQ(request.paint_id, "wb_7001_5_6");
    const std::unique_ptr<PaintPacket> back(unpackPaintData(
        request.paint_stream.data(), request.paint_stream.size(), "page-1", "wb_7001_5_6"));
    ASSERT_TRUE(back);
    const auto* points = dynamic_cast<const PaintPacketPoints*>(back.get());
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(points->points.size(), 40u);
    EXPECT_EQ(points->itemId, "wb_7001_5_1");
    EXPECT_EQ(points->paintKind, PaintKind::Recognized);

    // The same record is marshalled directly, for comparison with the stream.
    ZQBlockBuffer buffer;
    ZQPack pack(buffer);
    ASSERT_TRUE(marshalPaintPacket(stroke.get(), pack));
    const std::string packed(reinterpret_cast<const char*>(pack.data()), pack.size());
    const std::string streamFile = orvtest::scratchFile("canvas_stream");
    const std::string packedFile = orvtest::scratchFile("canvas_packed");
    orvtest::writeFile(streamFile, request.paint_stream);
    orvtest::writeFile(packedFile, packed);
    // Python's zlib must inflate the stream to exactly the marshalled bytes, which shows the
    // stream is those bytes deflated in zlib format.
    const auto r = orvtest::runPython(
        "import sys,zlib\n"
        "s=open(sys.argv[1],'rb').read(); p=open(sys.argv[2],'rb').read()\n"
        "print('same' if zlib.decompress(s)==p else 'differ')\n",
        {streamFile, packedFile});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "same\n");

    // A record that cannot be packed (a text over the string limit).
    PaintPacketText huge;
    // A text of 70000 characters makes packPaintStream return false.
    huge.text.assign(70000, 'x');
    EXPECT_FALSE(packPaintStream(request, huge, "wb_7001_5_7"));
}

}  // namespace
}  // namespace dovadavov_test
