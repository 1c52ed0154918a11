// The scripted teacher's paints (testing/fake_wb_teacher.h, what orvanto-sim
// sends) read by the classroom's own decoder field by field: the teacher's
// encoder is written apart from the classroom's, so a layout fault on either
// side shows here.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <memory>
#include <string>

#include "plugins/dovadavov/paint/vectogram.h"
#include "plugins/dovadavov/paint/vectogram_data.h"
#include "plugins/dovadavov/tests/qt_test_app.h"
#include "testing/fake_wb_server.h"
#include "testing/fake_wb_teacher.h"

namespace {

// The paint of a paint message, decoded; the frame and paint ids checked.
std::unique_ptr<PaintPacket> decodePaint(const std::string& frame, const std::string& frameId,
                                         const std::string& paintId) {
    orvtest::WbFrame f;
    EXPECT_TRUE(orvtest::decodeWbFrame(frame, f));
    EXPECT_EQ(f.number(), 1867u);
    orvtest::WbReader r(f.body);
    EXPECT_EQ(r.str(), "S1");
    EXPECT_EQ(r.u32(), 3u);
    EXPECT_EQ(r.str(), frameId);
    EXPECT_EQ(r.str(), paintId);
    const std::string stream = r.str();
    EXPECT_TRUE(r.ok());
    return std::unique_ptr<PaintPacket>(
        unpackPaintData(stream.data(), stream.size(), frameId, paintId));
}

TEST(WbTeacherPaints, TheClassroomReadsEveryFieldAsDrawn) {
    dovtest::ensureGuiApp();
    orvtest::WbTeacher teacher("S1", 3, 9);
    const std::string page = "1500000000000_9_blank_0_0_0";

    const std::string strokeId = teacher.nextPaintId();
    EXPECT_EQ(strokeId.rfind("wb_9_", 0), 0u);
    const auto stroke = decodePaint(teacher.stroke(page, strokeId, {{10, 20}, {30, -40}, {50, 60}}),
                                    page, strokeId);
    const auto* points = dynamic_cast<const PaintPacketPoints*>(stroke.get());
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(points->drawType, 3u);
    ASSERT_EQ(points->points.size(), 3u);
    EXPECT_EQ(points->points[1].x, 30);
    EXPECT_EQ(points->points[1].y, -40);
    EXPECT_EQ(points->ownerUid, 9u);
    EXPECT_EQ(points->color, 0xFF1E5AC8u);

    const std::string textId = teacher.nextPaintId();
    EXPECT_NE(textId, strokeId);
    const auto text =
        decodePaint(teacher.text(page, textId, {100, 200}, 30, "1/2 + 1/4 = 3/4"), page, textId);
    const auto* t = dynamic_cast<const PaintPacketText*>(text.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text, "1/2 + 1/4 = 3/4");
    EXPECT_EQ(t->startX, 100);
    EXPECT_EQ(t->startY, 200);
    EXPECT_EQ(t->ownerUid, 9u);
    EXPECT_EQ(t->textVersion, 1);
    EXPECT_EQ(t->endX, 100 + 30 * 15);
    EXPECT_EQ(t->endY, 200 + 60);

    const std::string shapeId = teacher.nextPaintId();
    const auto shape =
        decodePaint(teacher.rectangle(page, shapeId, {1, 2}, {300, 400}), page, shapeId);
    const auto* rect = dynamic_cast<const PaintPacketRect*>(shape.get());
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->drawType, 9u);
    EXPECT_EQ(rect->endX, 300);
    EXPECT_EQ(rect->endY, 400);
    EXPECT_EQ(rect->ownerUid, 9u);
}

// The text as orvanto-sim sends it, on a page of its size in a view of the
// classroom's size: the font height comes from the word the classroom reads,
// and the box holds the whole line (the classroom clips the text to it).
TEST(WbTeacherPaints, TheTextShowsWholeOnTheSimPage) {
    dovtest::ensureGuiApp();
    dovtest::setScale(812, 609, 20000, 15000);
    orvtest::WbTeacher teacher("S1", 3, 9);
    const std::string page = "1500000000000_9_blank_0_0_0";
    const std::string id = teacher.nextPaintId();
    const auto packet =
        decodePaint(teacher.text(page, id, {2000, 8000}, 600, "1/2 + 1/4 = 3/4"), page, id);
    ASSERT_NE(packet, nullptr);
    const auto paint = createVectogramData(packet.get(), &packet->ownerUid);
    auto* text = dynamic_cast<VectogramText*>(paint.data());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->fontPixelSize(), 600);

    const auto draw = [text] {
        QImage img(812, 609, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter painter(&img);
        text->paint(&painter);
        return img;
    };
    const QImage inBox = draw();
    text->setEndPoint(QPoint(20000, 15000));
    const QImage unclipped = draw();
    int ink = 0;
    for (int y = 0; y < inBox.height(); ++y)
        for (int x = 0; x < inBox.width(); ++x) ink += inBox.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_GT(ink, 200) << "nothing drawn";
    EXPECT_TRUE(inBox == unclipped) << "the text is clipped by its box";
}

}  // namespace
