// One whiteboard page: its states, frame JSON, letterboxed background and
// the thumbnail it renders.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>

#include <cstdlib>
#include <memory>
#include <string>

#include "plugins/dovadavov/canvas/page_id.h"
#include "plugins/dovadavov/canvas/wh_scale_helper.h"
#include "plugins/dovadavov/canvas/zq_page_item.h"
#include "plugins/dovadavov/tests/support/classroom_rig.h"
#include "plugins/dovadavov/tests/support/classroom_test.h"
#include "plugins/dovadavov/tests/support/recording_canvas_host.h"

namespace dovadavov_test {
namespace {

// Writes a w x h PNG to the scratch path and returns that path. The save result is checked, but
// the path is returned either way.
QString picture(const std::string& name, int w, int h, const QColor& colour) {
    const QString path = QString::fromStdString(scratchPath(name));
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    // A darker left half, so that scaling and placement show.
    QPainter(&image).fillRect(0, 0, w / 2, h, colour.darker(200));
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

// Fixture: one page, p1, on a recording host, filling the full 960 x 720 view of a 20000 x 15000
// frame.
class PageItem : public ClassroomTest {
protected:
    void SetUp() override {
        WHScaleHelper::instance()->setViewSize(960, 720);
        WHScaleHelper::instance()->setFrameSize(20000, 15000);
        // The host records the calls the page makes, including the canvas creation checked below.
        item = std::make_unique<ZQPageItem>(&host, QStringLiteral("p1"), 7001, 42);
        item->setRect(QRect(0, 0, 960, 720));
    }

    RecordingCanvasHost host;
    std::unique_ptr<ZQPageItem> item;
};

TEST_F(PageItem, StatesDecideReadinessHitsAndDoubleClicks) {
    ClassroomRig rig;
    // The page is attached to the rig's class, whose sigPageItemChanged emissions are counted
    // below.
    item->setClass(rig.zq.get());
    QSignalSpy changed(rig.zq.get(), SIGNAL(sigPageItemChanged(int)));
    ASSERT_NE(item->canvas(), nullptr);
    // Creating the page asked the host for a canvas with the page id and 7001.
    EXPECT_EQ(host.calls.front(), "createCanvas p1 7001");
    // Draw type 3 is set first, so in the rows below only the state changes.
    item->canvas()->setDrawType(3);
    const struct {
        int state;
        bool ready;
    } cases[] = {{0, true}, {1, true}, {2, false}, {3, false}};
    // States 0 and 1 are ready; states 2 and 3 are not.
    for (const auto& c : cases) {
        item->setState(c.state);
        EXPECT_EQ(item->isReady(), c.ready) << c.state;
        // Inside the page a ready page answers 9 and any other answers 0. The point (2000, 10) is
        // outside the 960-wide rectangle and gives 0 in every row.
        EXPECT_EQ(item->hitCode(QPoint(10, 10)), c.ready ? 9 : 0) << c.state;
        EXPECT_EQ(item->hitCodeValue(), c.ready ? 11 : 10);
        EXPECT_EQ(item->hitCode(QPoint(2000, 10)), 0);
        // Only a ready page takes a double click.
        EXPECT_EQ(item->mouseDoubleClick(QPointF(10, 10)), c.ready) << c.state;
    }
    // Each of the four setState calls emits once, and the first emission carries 8.
    EXPECT_EQ(changed.count(), 4);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 8);
    // Each pair maps a hit code to a shape; 10 and 12 both give 0.
    for (const auto& [code, shape] : std::vector<std::pair<int, int>>{{0, 8},
                                                                      {3, 8},
                                                                      {1, 7},
                                                                      {2, 7},
                                                                      {4, 5},
                                                                      {5, 5},
                                                                      {6, 6},
                                                                      {7, 6},
                                                                      {11, 9},
                                                                      {10, 0},
                                                                      {12, 0}})
        EXPECT_EQ(cursorShapeForHit(code), shape) << code;

    // Without a tool the mouse reaches no canvas.
    item->canvas()->setDrawType(canvas::UnKnown);
    // With canvas::UnKnown as the draw type, press, move and release all return false and nothing
    // is painted.
    EXPECT_FALSE(item->mousePress(QPointF(10, 10)));
    EXPECT_FALSE(item->mouseMove(QPointF(12, 10)));
    EXPECT_FALSE(item->mouseRelease(QPointF(12, 10)));
    EXPECT_EQ(item->canvas()->paintCount(), 0);
}

TEST_F(PageItem, FrameJsonRoundTripsAndItsSizeGoesToTheScaleRecord) {
    item->setFrameJson(QStringLiteral(
        "{\"cmd\":\"frame\",\"data\":{\"PakCrc\":7,\"jpgUrl\":\"http://x/a.png\",\"msec\":9}}"));
    EXPECT_EQ(item->jpgUrl(), QStringLiteral("http://x/a.png"));
    EXPECT_EQ(item->msec(), 9u);
    // A frame without pageType is read as type 0.
    EXPECT_EQ(item->pageType(), 0);
    // No sizes: the scale record is left as it was.
    EXPECT_EQ(WHScaleHelper::instance()->frameWidth(), 20000);
    EXPECT_EQ(WHScaleHelper::instance()->frameHeight(), 15000);
    // Writing the frame back fills in every key. Missing values get defaults, the frame size comes
    // from the scale record, and the slashes in the URL are escaped.
    EXPECT_EQ(item->frameJson().toStdString(),
              std::string("{\"cmd\":\"frame\",\"data\":{\"pageType\":0,\"PakCrc\":7,"
                          "\"backgroundPakCrc\":0,\"frameHeight\":15000,\"frameWidth\":20000,"
                          "\"jpgUrl\":\"http:\\/\\/x\\/a.png\",\"msec\":9,\"pakUrl\":\"\","
                          "\"backgroundPakUrl\":\"\"}}"));
    // Not a frame, or not JSON: nothing changes.
    for (const char* bad : {"", "{", "{\"cmd\":\"other\",\"data\":{\"msec\":1}}"}) {
        item->setFrameJson(QString::fromLatin1(bad));
        EXPECT_EQ(item->msec(), 9u) << bad;
    }
    // A frame built from empty strings clears the picture URL.
    item->setFrameJson(makeFrameJson(QString(), QString(), QString(), 5));
    EXPECT_EQ(item->jpgUrl(), QString());
    // A frame that carries sizes writes them into the shared scale record.
    item->setFrameJson(QStringLiteral(
        "{\"cmd\":\"frame\",\"data\":{\"pageType\":1,\"frameWidth\":1000,\"frameHeight\":750}}"));
    EXPECT_EQ(item->pageType(), 1);
    EXPECT_EQ(WHScaleHelper::instance()->frameWidth(), 1000);
    // The scale record is shared by later tests, so the original frame size is restored.
    WHScaleHelper::instance()->setFrameSize(20000, 15000);
}

TEST_F(PageItem, ABackgroundIsLetterboxedInto960By720) {
    const QString wide = picture("wide.png", 1600, 900, QColor(200, 0, 0));
    // Scaling 1600 x 900 to 960 wide gives 540 high. Centred in 720, that leaves (720 - 540) / 2 =
    // 90 white rows above and below: rows 0 to 89 and 630 to 719. Column 700 lies in the lighter
    // right half.
    const QImage boxed = ZQPageItem::loadPicture(wide);
    ASSERT_EQ(boxed.size(), QSize(960, 720));
    EXPECT_EQ(boxed.pixelColor(480, 89), QColor(Qt::white));
    EXPECT_EQ(boxed.pixelColor(700, 91), QColor(200, 0, 0));
    EXPECT_EQ(boxed.pixelColor(700, 628), QColor(200, 0, 0));
    EXPECT_EQ(boxed.pixelColor(480, 631), QColor(Qt::white));
    // A picture already 960 x 720 keeps its bottom-right pixel unchanged.
    const QString exact = picture("exact.png", 960, 720, QColor(0, 0, 200));
    EXPECT_EQ(ZQPageItem::loadPicture(exact).pixelColor(959, 719), QColor(0, 0, 200));
    // A missing file gives a null image.
    EXPECT_TRUE(ZQPageItem::loadPicture(QStringLiteral("/no/such.png")).isNull());

    const int before = host.updates;
    // A missing file changes nothing and requests no update.
    item->setBackgroundFile(QStringLiteral("/no/such.png"), true);
    EXPECT_EQ(host.updates, before);
    EXPECT_TRUE(item->background().isNull());
    item->setBackgroundFile(wide, true);
    EXPECT_EQ(host.updates, before + 1);
    EXPECT_EQ(item->backgroundFile(), wide);
    // Setting the same file again is skipped, so no second update is requested.
    item->setBackgroundFile(wide, true);
    EXPECT_EQ(host.updates, before + 1);

    // Painted into the page rectangle over the page colour.
    QImage page(960, 720, QImage::Format_ARGB32);
    // The page is filled black first, so white at (10, 10) can only come from the letterbox band.
    page.fill(Qt::black);
    QPainter p(&page);
    item->paint(&p);
    p.end();
    EXPECT_EQ(page.pixelColor(10, 10), QColor(Qt::white));
    EXPECT_EQ(page.pixelColor(700, 360), QColor(200, 0, 0));
}

TEST_F(PageItem, TheThumbnailMatchesItsGoldenPicture) {
    // A 320-pixel view makes one pixel 62.5 frame units, so the stroke's x range of 2000 to 17000
    // lands at pixels 32 to 272.
    WHScaleHelper::instance()->setViewSize(320, 240);
    item->setRect(QRect(0, 0, 320, 240));
    item->setBackgroundFile(picture("thumb_bg.png", 64, 48, QColor(120, 180, 240)), true);
    std::vector<std::unique_ptr<PaintPacket>> packets;
    // A polyline of 11 points that zig-zags between y 3000 and y 7000.
    auto* stroke = new PaintPacketPoints(3);
    stroke->paintId = "wb_9_1_1";
    stroke->color = 0xFF0000;
    stroke->penWidth = 4;
    for (int i = 0; i <= 10; ++i)
        stroke->points.push_back({2000 + 1500 * i, 3000 + (i % 2) * 4000});
    packets.emplace_back(stroke);
    // A rectangle from (4000, 9000) to (16000, 13000): pixels 64 to 256 across and 144 to 208 down
    // on the 320 x 240 view.
    auto* rect = new PaintPacketRect(9);
    rect->paintId = "wb_9_1_2";
    rect->color = 0x008000;
    rect->penWidth = 3;
    rect->startX = 4000, rect->startY = 9000, rect->endX = 16000, rect->endY = 13000;
    packets.emplace_back(rect);
    // setPaintList receives raw pointers, while the packets vector keeps ownership and lives until
    // the end of the test.
    std::vector<PaintPacket*> raw;
    for (const auto& r : packets) raw.push_back(r.get());
    item->canvas()->setPaintList(raw);

    const QPixmap thumb = item->renderPixmap();
    ASSERT_EQ(thumb.size(), QSize(320, 240));
    const QString ours = QString::fromStdString(scratchPath("thumbnail.png"));
    ASSERT_TRUE(thumb.save(ours, "PNG"));
    const std::string golden = testDataPath("page_thumbnail.png");
    // When ORV_WRITE_GOLDEN is set, the rendered picture is copied to the golden path.
    if (std::getenv("ORV_WRITE_GOLDEN")) QFile::copy(ours, QString::fromStdString(golden));
    // compare counts the pixels that differ by more than the 2% fuzz and writes that count to
    // standard error; null: discards the difference image.
    const auto r = runProgram(
        {"/usr/bin/compare", "-metric", "AE", "-fuzz", "2%", ours.toStdString(), golden, "null:"});
    // AE: the number of pixels that differ beyond the fuzz.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "0") << ours.toStdString();
    // The shared view size is restored for later tests.
    WHScaleHelper::instance()->setViewSize(960, 720);
}

TEST_F(PageItem, OnlyPicturePagesWithoutTheirFileShowTheDownloadText) {
    // Counts the non-white pixels on every other row and column.
    const auto inked = [](const QPixmap& pixmap) {
        const QImage image = pixmap.toImage();
        int n = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                if (image.pixelColor(x, y) != QColor(Qt::white)) ++n;
        return n;
    };
    // A plain page with no background renders entirely white.
    EXPECT_EQ(inked(item->renderPixmap()), 0);
    // Page type 1 without its background file draws the download text.
    item->setPageType(1);
    EXPECT_GT(inked(item->renderPixmap()), 100);
    // A page constructed with 0 as its last argument renders no pixmap at all.
    ZQPageItem empty(&host, QStringLiteral("p2"), 7001, 0);
    EXPECT_TRUE(empty.renderPixmap().isNull());
}

}  // namespace
}  // namespace dovadavov_test
