// The page list control: its layout and input mask, opening and closing
// with the focus, the page counter and the arrows.
#include <gtest/gtest.h>

#include <QGraphicsSceneMouseEvent>
#include <QLineEdit>
#include <QSignalSpy>

#include "plugins/dovadavov/canvas/ppt_list.h"
#include "plugins/dovadavov/tests/support/widget_events.h"

namespace dovadavov_test {
namespace {

TEST(PageList, LayoutAndMaskAdmitOnlyTheBarAndTheStrip) {
    PPTList list;
    list.show();
    list.resize(800, 120);
    ASSERT_NE(list.button(), nullptr);
    ASSERT_NE(list.thumbnails(), nullptr);
    // At 800 by 120 the 152 by 30 bar is centred at x = (800 - 152) / 2 = 324, and the thumbnail
    // strip fills the 90 pixels below it.
    EXPECT_EQ(list.button()->geometry(), QRect(324, 0, 152, 30));
    EXPECT_EQ(list.thumbnails()->geometry(), QRect(0, 30, 800, 90));
    // A resize to the same size changes nothing.
    const QRegion mask = list.mask();
    list.resize(800, 120);
    EXPECT_EQ(list.mask(), mask);
    // Probes at region edges: (475, 29) is the bar's last pixel, (323, 10) and (476, 10) lie just
    // outside it, (799, 119) is the strip's last pixel, and the top band beside the bar, such as
    // (5, 5) and (700, 29), is outside the mask.
    const struct {
        QPoint p;
        bool inside;
    } probes[] = {{{330, 5}, true}, {{475, 29}, true},  {{5, 100}, true},   {{799, 119}, true},
                  {{5, 5}, false},  {{323, 10}, false}, {{476, 10}, false}, {{700, 29}, false}};
    for (const auto& probe : probes)
        EXPECT_EQ(list.mask().contains(probe.p), probe.inside) << probe.p.x() << "," << probe.p.y();

    // The bar's items at their places.
    PptLisButton* bar = list.button();
    // The arrows take 30 pixels at each end of the 152-pixel bar, and the background button spans
    // 31 to 120 between them; the page labels and the up-down icon sit within that span.
    const struct {
        const char* name;
        QRect rect;
    } items[] = {{"prevBtn", {0, 0, 30, 30}},        {"nextBtn", {122, 0, 30, 30}},
                 {"backgroundBtn", {31, 0, 90, 30}}, {"lab1", {31, 3, 30, 24}},
                 {"lab2", {61, 3, 8, 24}},           {"labTotal", {69, 3, 30, 24}},
                 {"updownBtn", {101, 9, 12, 12}}};
    for (const auto& item : items) {
        ASSERT_NE(bar->toolButton(item.name), nullptr) << item.name;
        EXPECT_EQ(bar->toolButton(item.name)->geometry(), item.rect) << item.name;
    }
}

TEST(PageList, OpeningTakesTheFocusAndLosingItCloses) {
    // The list needs a sibling that can take focus, so that moving focus away can close it.
    QWidget window;
    window.resize(800, 400);
    auto* list = new PPTList(&window);
    auto* other = new QLineEdit(&window);
    other->setGeometry(0, 300, 100, 30);
    list->setGeometry(0, 280, 800, 120);
    // Activates the window so focus can move between its two children.
    activate(&window);
    QSignalSpy shown(list, SIGNAL(sigPPTButtonClick(bool)));
    PptLisButton* bar = list->button();
    EXPECT_FALSE(list->isListOpen());
    // While closed, the background button shows ppt_btn2.
    EXPECT_EQ(bar->backgroundBtn()->pixmap(0), QStringLiteral(":/theme/whiteboard/ppt_btn2.png"));

    // Clicking the background button opens the list: one signal carrying true, focus on the list
    // and switched icons.
    ASSERT_TRUE(clickItem(bar, "backgroundBtn"));
    ASSERT_EQ(shown.count(), 1);
    EXPECT_TRUE(shown.at(0).at(0).toBool());
    EXPECT_TRUE(list->isListOpen());
    EXPECT_TRUE(list->hasFocus());
    EXPECT_EQ(bar->backgroundBtn()->pixmap(0), QStringLiteral(":/theme/whiteboard/ppt_btn.png"));
    EXPECT_EQ(bar->updownBtn()->pixmap(0), QStringLiteral(":/theme/whiteboard/icon-down.png"));
    // The arrows are hidden while open.
    EXPECT_FALSE(bar->prevBtn()->isVisible());
    EXPECT_FALSE(bar->nextBtn()->isVisible());

    // Focus moves to the line edit, and processEvents delivers the change before the checks, which
    // expect a second signal carrying false, the arrows shown again and the up icon.
    other->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(shown.count(), 2);
    EXPECT_FALSE(shown.at(1).at(0).toBool());
    EXPECT_FALSE(list->isListOpen());
    EXPECT_TRUE(bar->prevBtn()->isVisible());
    EXPECT_EQ(bar->updownBtn()->pixmap(0), QStringLiteral(":/theme/whiteboard/icon-up.png"));
}

TEST(PageList, CounterAndArrows) {
    PPTList list;
    list.resize(800, 120);
    PptLisButton* bar = list.button();
    // setPageNumbers(3, 12) shows the current page in orange and the total in white.
    list.setPageNumbers(3, 12);
    auto* current = qobject_cast<ZQToolText*>(bar->toolButton("lab1"));
    auto* total = qobject_cast<ZQToolText*>(bar->toolButton("labTotal"));
    ASSERT_NE(current, nullptr);
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(current->text(), QStringLiteral("3"));
    EXPECT_EQ(current->textColor(), QColor(251, 121, 35, 255));
    EXPECT_EQ(total->text(), QStringLiteral("12"));
    EXPECT_EQ(total->textColor(), QColor(255, 255, 255, 255));

    QSignalSpy prev(&list, SIGNAL(sig_prevFrame()));
    QSignalSpy next(&list, SIGNAL(sig_nextFrame()));
    // A disabled arrow shows its disabled pixmap and a click on it emits nothing; once enabled
    // again, a click emits exactly one signal.
    list.setPrevDisabled();
    EXPECT_EQ(bar->prevBtn()->pixmap(0), QStringLiteral(":/theme/whiteboard/left_disable.png"));
    ASSERT_TRUE(clickItem(bar, "prevBtn"));
    EXPECT_EQ(prev.count(), 0);
    list.setPrevEnabled();
    EXPECT_EQ(bar->prevBtn()->pixmap(0), QStringLiteral(":/theme/whiteboard/left.png"));
    ASSERT_TRUE(clickItem(bar, "prevBtn"));
    EXPECT_EQ(prev.count(), 1);
    list.setNextDisabled();
    EXPECT_EQ(bar->nextBtn()->pixmap(0), QStringLiteral(":/theme/whiteboard/right_disable.png"));
    ASSERT_TRUE(clickItem(bar, "nextBtn"));
    EXPECT_EQ(next.count(), 0);
    list.setNextEnabled();
    ASSERT_TRUE(clickItem(bar, "nextBtn"));
    EXPECT_EQ(next.count(), 1);
}

TEST(PageList, AThumbnailClickAsksForItsPage) {
    PPTList list;
    list.resize(800, 120);
    // Two pages are added; the click below must select the second.
    list.addPage(QStringLiteral("1400000001000_7001_blank_0_0_0"), false);
    list.addPage(QStringLiteral("1400000002000_7001_blank_0_0_0"), true);
    QSignalSpy goTo(&list, SIGNAL(sig_gotoFrame(QString)));
    CZelThumbnailsScrollView* strip = list.thumbnails()->strip();
    // A press and then a release at the same position, sent straight to the strip through its
    // scene, make one click.
    for (QEvent::Type type : {QEvent::GraphicsSceneMousePress, QEvent::GraphicsSceneMouseRelease}) {
        QGraphicsSceneMouseEvent e(type);
        e.setPos(QPointF(180, 40));
        e.setButton(Qt::LeftButton);
        list.thumbnails()->scene()->sendEvent(strip, &e);
    }
    // Posted events are delivered first, so an emission queued by the release is counted.
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(goTo.count(), 1);
    EXPECT_EQ(goTo.at(0).at(0).toString(), QStringLiteral("1400000002000_7001_blank_0_0_0"));
}

}  // namespace
}  // namespace dovadavov_test
