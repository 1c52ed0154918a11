// The page thumbnail strip: numbering in page order, the current page's
// border, clicks, drags measured on the manual clock, the glide and its
// snapping, the springs at both ends, and a golden picture.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QSignalSpy>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "plugins/dovadavov/canvas/page_id.h"
#include "plugins/dovadavov/canvas/zel_thumbnails.h"
#include "plugins/dovadavov/tests/support/classroom_test.h"

namespace dovadavov_test {
namespace {

constexpr quint64 kB = 1400000000000ULL;

QString pageId(quint64 number) {
    return makePageId(number, QString(), 7001);
}

class Strip : public ClassroomTest {
protected:
    void SetUp() override {
        clock = &manualClock();
        widget = std::make_unique<ZelThumbnailsWidget>();
        widget->resize(600, 90);
        strip = widget->strip();
        ASSERT_NE(strip, nullptr);
    }
    void TearDown() override {
        widget.reset();
        ClassroomTest::TearDown();
    }
    void addPages(int n) {
        for (int i = 0; i < n; ++i) widget->addPlaceholderPage(pageId(kB + 1000 * (i + 1)), false);
    }
    void mouse(QEvent::Type type, const QPointF& pos) {
        QGraphicsSceneMouseEvent e(type);
        e.setPos(pos);
        e.setScenePos(strip->mapToScene(pos));
        e.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
        e.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
        widget->scene()->sendEvent(strip, &e);
        QCoreApplication::sendPostedEvents();
    }
    // A drag from x by dx per step, stepMs apart, released at once.
    void drag(qreal x, qreal dx, int steps, int stepMs) {
        mouse(QEvent::GraphicsSceneMousePress, {x, 40});
        for (int i = 1; i <= steps; ++i) {
            clock->advanceMs(stepMs);
            mouse(QEvent::GraphicsSceneMouseMove, {x + dx * i, 40});
        }
        mouse(QEvent::GraphicsSceneMouseRelease, {x + dx * steps, 40});
    }
    void finishGlide() {
        ASSERT_EQ(strip->animation()->state(), QAbstractAnimation::Running);
        strip->animation()->setCurrentTime(CZelThumbnailsScrollView::kGlideMs);
    }

    win::ManualClock* clock = nullptr;
    std::unique_ptr<ZelThumbnailsWidget> widget;
    CZelThumbnailsScrollView* strip = nullptr;
};

TEST_F(Strip, LabelsAndPlacesFollowPageOrder) {
    // Inserted out of order; the longer number sorts as a decimal fraction.
    const QString ids[] = {pageId(kB + 20000), pageId((kB + 10000) * 10 + 5), pageId(kB + 10000),
                           pageId(kB + 2)};
    for (const QString& id : ids) widget->addPlaceholderPage(id, false);
    const struct {
        QString id;
        const char* label;
        int x;
    } expected[] = {
        {ids[3], "1/4", 0}, {ids[2], "2/4", 120}, {ids[1], "3/4", 240}, {ids[0], "4/4", 360}};
    for (const auto& e : expected) {
        ZelThumbnailsItem* it = strip->item(e.id);
        ASSERT_NE(it, nullptr);
        EXPECT_EQ(it->label(), QString::fromLatin1(e.label));
        EXPECT_EQ(it->pos(), QPointF(e.x, 0));
        EXPECT_EQ(it->picture(0).size(), QSize(108, 72));
    }
    // The row is at least the view's width.
    EXPECT_EQ(strip->rect(), QRectF(0, 0, 600, 90));
    EXPECT_EQ(widget->scene()->sceneRect(), QRectF(0, 0, 600, 90));

    // A placeholder filled later keeps its place and number.
    QPixmap red(216, 144);
    red.fill(Qt::red);
    widget->addPage(ids[2], red);
    EXPECT_EQ(strip->itemCount(), 4);
    EXPECT_EQ(strip->item(ids[2])->label(), QStringLiteral("2/4"));
    EXPECT_EQ(strip->item(ids[2])->picture(0).toImage().pixelColor(54, 36), QColor(Qt::red));

    // After clear, numbering starts again.
    widget->clear();
    EXPECT_EQ(strip->itemCount(), 0);
    widget->addPlaceholderPage(ids[0], true);
    EXPECT_EQ(strip->item(ids[0])->label(), QStringLiteral("1/1"));
}

TEST_F(Strip, TheCurrentPageHasAnOrangeBorder) {
    addPages(3);
    const QString current = pageId(kB + 2000);
    widget->gotoPage(current);
    for (int i = 1; i <= 3; ++i) {
        ZelThumbnailsItem* it = strip->item(pageId(kB + 1000 * i));
        const QImage shown = it->shownPicture().toImage();
        const QColor edge = shown.pixelColor(1, 36);
        if (it->frameId() == current) {
            EXPECT_TRUE(it->isCurrent());
            EXPECT_EQ(edge.red(), 255);
            EXPECT_NEAR(edge.green(), 140, 8);
            EXPECT_LT(edge.blue(), 40);
        } else {
            EXPECT_FALSE(it->isCurrent());
            EXPECT_EQ(edge, QColor(Qt::white));
        }
        // Rounded corners are transparent.
        EXPECT_EQ(shown.pixelColor(0, 0).alpha(), 0);
    }
}

TEST_F(Strip, AStillClickGoesToThePageAndAnyMoveIsADrag) {
    addPages(5);
    QSignalSpy goTo(widget.get(), SIGNAL(sig_gotoFrame(QString)));
    QSignalSpy moveEnd(strip, SIGNAL(sig_moveEnd(QPointF, QPointF)));
    mouse(QEvent::GraphicsSceneMousePress, {250, 40});
    mouse(QEvent::GraphicsSceneMouseRelease, {250, 40});
    ASSERT_EQ(goTo.count(), 1);
    EXPECT_EQ(goTo.at(0).at(0).toString(), pageId(kB + 3000));

    // A move inside the slop reports no offset, but the gesture is a drag.
    drag(250, 10, 1, 20);
    EXPECT_EQ(goTo.count(), 1);
    ASSERT_EQ(moveEnd.count(), 1);
    EXPECT_EQ(strip->position(), QPointF(0, 0));
    // A click between the thumbnails of nothing reports nothing.
    widget->clear();
    mouse(QEvent::GraphicsSceneMousePress, {250, 40});
    mouse(QEvent::GraphicsSceneMouseRelease, {250, 40});
    EXPECT_EQ(goTo.count(), 1);
}

TEST_F(Strip, AReleaseGlidesAndSnapsToAWholeThumbnail) {
    addPages(10);
    const struct {
        int dx;
        qreal target;
    } cases[] = {
        // Slow (200 px/s): the view's right edge on the next thumbnail edge.
        {-20, -120},
        // Fast (500 px/s): two thumbnails further.
        {-50, -480},
    };
    for (const auto& c : cases) {
        strip->setPosition(QPointF(0, 0));
        drag(400, c.dx, 3, 100);
        EXPECT_EQ(strip->position().x(), 3 * c.dx);
        EXPECT_EQ(strip->animation()->duration(), 600);
        EXPECT_EQ(strip->animation()->easingCurve().type(), QEasingCurve::OutCirc);
        EXPECT_FALSE(strip->isEnabled());
        strip->animation()->setCurrentTime(300);
        EXPECT_LT(strip->position().x(), 3 * c.dx);
        EXPECT_GT(strip->position().x(), c.target);
        finishGlide();
        EXPECT_EQ(strip->position(), QPointF(c.target, 0)) << c.dx;
        EXPECT_TRUE(strip->isEnabled());
        EXPECT_TRUE(strip->speeds().isEmpty());
    }
    // A release long after the last move carries no speed: a slow snap.
    strip->setPosition(QPointF(0, 0));
    mouse(QEvent::GraphicsSceneMousePress, {400, 40});
    for (int i = 1; i <= 3; ++i) {
        clock->advanceMs(100);
        mouse(QEvent::GraphicsSceneMouseMove, {400 - 50.0 * i, 40});
    }
    clock->advanceMs(301);
    QSignalSpy moveEnd(strip, SIGNAL(sig_moveEnd(QPointF, QPointF)));
    mouse(QEvent::GraphicsSceneMouseRelease, {250, 40});
    ASSERT_EQ(moveEnd.count(), 1);
    EXPECT_EQ(moveEnd.at(0).at(1).toPointF(), QPointF(0, 0));
    finishGlide();
    // (-500 - 500) / 3 truncates to -333: still fast by the average of three.
    EXPECT_EQ(std::fmod(strip->position().x(), 120.0), 0.0);
}

TEST_F(Strip, TheRowSpringsBackAtBothEnds) {
    addPages(10);
    // Past the start: a fifth of the pointer once past it, back to 0.
    drag(100, 50, 2, 100);
    EXPECT_EQ(strip->position().x(), 50 + 10);
    finishGlide();
    EXPECT_EQ(strip->position().x(), 0);

    // Past the end (the row's end at 600 - 1200).
    strip->setPosition(QPointF(-600, 0));
    drag(400, -50, 2, 100);
    EXPECT_EQ(strip->position().x(), -650 - 10);
    finishGlide();
    EXPECT_EQ(strip->position().x(), -600);

    // Five thumbnails in a 700-pixel view: a fifth either way, then back.
    widget->clear();
    widget->resize(700, 90);
    addPages(5);
    strip->setPosition(QPointF(0, 0));
    EXPECT_EQ(strip->rect().width(), 700);
    drag(300, -50, 2, 100);
    EXPECT_EQ(strip->position().x(), -20);
    finishGlide();
    EXPECT_EQ(strip->position().x(), 0);
}

TEST_F(Strip, EqualTimestampsGiveAFiniteSpeed) {
    addPages(10);
    mouse(QEvent::GraphicsSceneMousePress, {400, 40});
    mouse(QEvent::GraphicsSceneMouseMove, {370, 40});
    ASSERT_FALSE(strip->speeds().isEmpty());
    const QPointF speed = strip->speeds().front();
    EXPECT_TRUE(std::isfinite(speed.x()));
    EXPECT_EQ(speed.x(), -30000.0);
    mouse(QEvent::GraphicsSceneMouseRelease, {370, 40});
}

TEST_F(Strip, FivePagesMatchTheGoldenPicture) {
    addPages(5);
    widget->gotoPage(pageId(kB + 3000));
    QImage image(600, 90, QImage::Format_ARGB32);
    image.fill(QColor(0, 0, 0, 153));
    {
        QPainter painter(&image);
        widget->scene()->render(&painter, QRectF(0, 0, 600, 90), QRectF(0, 0, 600, 90));
    }
    const QString ours = QString::fromStdString(scratchPath("strip.png"));
    ASSERT_TRUE(image.save(ours, "PNG"));
    const std::string golden = testDataPath("thumbnail_strip.png");
    if (std::getenv("ORV_WRITE_GOLDEN")) {
        QFile::remove(QString::fromStdString(golden));
        QFile::copy(ours, QString::fromStdString(golden));
    }
    const auto r = runProgram(
        {"/usr/bin/compare", "-metric", "AE", "-fuzz", "2%", ours.toStdString(), golden, "null:"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "0") << ours.toStdString();
}

}  // namespace
}  // namespace dovadavov_test
