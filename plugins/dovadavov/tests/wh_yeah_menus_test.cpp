// Pop-up menus: a click hides the menu before it reports, focus loss reports
// -1, and the notice card's three heights with their pictures and layout.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>

#include <memory>
#include <vector>

#include "plugins/dovadavov/tests/support/classroom_test.h"
#include "plugins/dovadavov/tests/support/widget_events.h"
#include "plugins/dovadavov/window/wh_yeah_menus.h"

namespace {

using dovadavov_test::ClassroomTest;

// Each test gets an 800 x 600 active window with a line edit that can take the focus away from a
// menu.
class Menus : public ClassroomTest {
protected:
    void SetUp() override {
        window_ = std::make_unique<QWidget>();
        window_->resize(800, 600);
        other_ = new QLineEdit(window_.get());
        dovadavov_test::activate(window_.get());
    }
    void TearDown() override {
        window_.reset();
        ClassroomTest::TearDown();
    }
    // Shows the menu with the focus, as its owner would.
    void open(WHWidgetBase* menu) {
        menu->showAndRepaint();
        menu->setFocus();
        // An ASSERT in a helper ends only the helper, but the failure is still recorded.
        ASSERT_TRUE(menu->hasFocus());
    }
    // The values of sigSelectCmd with whether the menu was visible at each.
    struct Seen {
        int value;
        bool visible;
    };
    template <class Menu>
    std::vector<Seen>* record(Menu* menu) {
        // The heap vector lives in recorded_ until the fixture is destroyed, so the pointer held
        // by the lambda and by the test stays valid.
        auto* seen = new std::vector<Seen>;
        recorded_.emplace_back(seen);
        QObject::connect(menu, &Menu::sigSelectCmd, [=](int v) {
            // Reads visibility at the moment the signal is sent, to prove the menu hides before it
            // reports.
            seen->push_back({v, menu->isVisible()});
        });
        return seen;
    }

    std::unique_ptr<QWidget> window_;
    QLineEdit* other_ = nullptr;
    std::vector<std::unique_ptr<std::vector<Seen>>> recorded_;
};

TEST_F(Menus, PenMenuReportsTheDotAfterHiding) {
    auto* menu = new WHYeahPenMenu(window_.get());
    EXPECT_EQ(menu->size(), QSize(196, 142));
    EXPECT_EQ(menu->menuBackground().size(), QSize(196, 142));  // from 392 x 304
    EXPECT_EQ(menu->title(), QStringLiteral("画图笔"));
    EXPECT_EQ(menu->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(menu->color(3), QColor(252, 185, 50, 255));
    const auto* seen = record(menu);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // Dots form a 3 x 2 grid of 44 x 44 cells: i = 4 is column 1, row 1, at (31 + 49, 41 + 44)
        // = (80, 85).
        EXPECT_EQ(menu->toolButton(QByteArray::number(i).constData())->geometry(),
                  QRect(31 + 49 * (i % 3), 41 + 44 * (i / 3), 44, 44));
        // Each click hides the menu, so it is opened again for every dot.
        open(menu);
        ASSERT_TRUE(dovadavov_test::clickItem(menu, QByteArray::number(i).constData()));
        // Hiding the focused menu loses the focus first: -1, then the dot.
        ASSERT_GE(seen->size(), 1u);
        EXPECT_EQ(seen->back().value, i);
        EXPECT_FALSE(seen->back().visible);
        EXPECT_FALSE(menu->isVisible());
    }
    // A click between the dots reports nothing.
    const size_t before = seen->size();
    menu->showAndRepaint();
    // x = 10 lies left of the first column at 31, so no dot is hit and the menu stays open.
    dovadavov_test::click(menu, QPoint(10, 120));
    EXPECT_EQ(seen->size(), before);
    EXPECT_TRUE(menu->isVisible());
}

TEST_F(Menus, EraserMenuReportsSizesAndClear) {
    auto* menu = new WHYeahEraseMenu(window_.get());
    EXPECT_EQ(menu->title(), QStringLiteral("白板擦"));
    EXPECT_EQ(menu->menuBackground().size(), QSize(196, 142));
    const auto* seen = record(menu);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        open(menu);
        ASSERT_TRUE(dovadavov_test::clickItem(menu, QByteArray::number(i).constData()));
        EXPECT_EQ(seen->back().value, i);
        EXPECT_FALSE(seen->back().visible);
    }
    QSignalSpy clear(menu, SIGNAL(sigClearCmd()));
    menu->showAndRepaint();
    // Starts true, so the check below passes only if the signal ran while the menu was hidden.
    bool visibleAtClear = true;
    QObject::connect(menu, &WHYeahEraseMenu::sigClearCmd,
                     [&] { visibleAtClear = menu->isVisible(); });
    ASSERT_TRUE(dovadavov_test::clickItem(menu, "clear"));
    EXPECT_EQ(clear.count(), 1);
    EXPECT_FALSE(visibleAtClear);
    // The clear button spans the width below the sizes, at (6, 100, 178, 35).
    EXPECT_EQ(menu->toolButton("clear")->geometry(), QRect(6, 100, 178, 35));
}

TEST_F(Menus, FocusLossClosesWithMinusOne) {
    auto* pen = new WHYeahPenMenu(window_.get());
    auto* eraser = new WHYeahEraseMenu(window_.get());
    const auto* penSeen = record(pen);
    const auto* eraserSeen = record(eraser);
    open(pen);
    // Focus going to an ordinary widget hides the menu and reports exactly one -1.
    other_->setFocus();
    ASSERT_EQ(penSeen->size(), 1u);
    EXPECT_EQ(penSeen->front().value, -1);
    EXPECT_FALSE(pen->isVisible());
    open(eraser);
    // Focus taken by another pop-up counts as a loss too.
    pen->showAndRepaint();
    // The eraser loses the focus to the pen menu and reports one -1 of its own.
    pen->setFocus();
    ASSERT_EQ(eraserSeen->size(), 1u);
    EXPECT_EQ(eraserSeen->front().value, -1);
    EXPECT_FALSE(eraser->isVisible());
}

TEST_F(Menus, NoticeCardHeightsFollowItsParts) {
    struct Case {
        const char* next;
        bool call;
        int height;
        int consultantTop;
        const char* picture;
    };
    const Case cases[] = {
        {"", false, 324, 216, "new_menu_notice_bg3.png"},
        {"下节课：明天 19:00", false, 385, 279, "new_menu_notice_bg.png"},
        {"下节课：明天 19:00", true, 445, 279, "new_menu_notice_bg2.png"},
        {"", true, 445, 216, "new_menu_notice_bg3.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        WHYeahNoticeMenu menu(window_.get());
        // Before setNoticeInfo the card has its largest size, 413 x 445.
        EXPECT_EQ(menu.size(), QSize(413, 445));
        menu.setNoticeInfo(QStringLiteral("数学"), QStringLiteral("19:00-19:45"),
                           QStringLiteral("上课中"), QString::fromUtf8(c.next),
                           QStringLiteral("王老师"), QStringLiteral("wx123"), c.call);
        EXPECT_EQ(menu.height(), c.height);
        EXPECT_EQ(menu.width(), 413);
        EXPECT_EQ(menu.toolButton("consultantText")->geometry(),
                  QRect(84, c.consultantTop, 260, 80));
        // The next lesson notice is shown only for a non-empty text.
        EXPECT_EQ(menu.toolButton("nextLessonNotice")->isVisible(), *c.next != 0);
        EXPECT_EQ(menu.toolButton("call")->isVisible(), c.call);
        EXPECT_EQ(menu.backgroundPath(), QStringLiteral(":/theme/whiteboard/") + c.picture);
        EXPECT_EQ(QPixmap(menu.backgroundPath()).width(), 413);
    }
    WHYeahNoticeMenu menu(window_.get());
    // With empty lesson fields, the consultant text is still built from the last two arguments
    // into three lines.
    menu.setNoticeInfo({}, {}, {}, {}, QStringLiteral("王老师"), QStringLiteral("wx123"), false);
    auto* consultant = qobject_cast<ZQToolText*>(menu.toolButton("consultantText"));
    ASSERT_TRUE(consultant);
    EXPECT_EQ(consultant->shownText(),
              QStringLiteral("上课过程中如遇到问题，请联系：\n教务老师：王老师\n微信号：wx123"));
}

TEST_F(Menus, NoticeCardClosesByTimerCallAndFocusLoss) {
    auto* menu = new WHYeahNoticeMenu(window_.get());
    // The close timer is found by its object name, so this lookup depends on that name.
    QTimer* timer = menu->findChild<QTimer*>(QStringLiteral("closeTimer"));
    ASSERT_TRUE(timer);
    menu->setNoticeInfo(QStringLiteral("数学"), {}, {}, {}, {}, {}, true);
    // Filling in the card does not show it.
    EXPECT_FALSE(menu->isVisible());

    menu->showAt(120, 30);
    // With the call part, showAt places the full 413 x 445 card at the given point.
    EXPECT_EQ(menu->geometry(), QRect(120, 30, 413, 445));
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(menu->hasFocus());
    EXPECT_EQ(timer->interval(), 5000);
    EXPECT_TRUE(timer->isActive());
    // Sends the timer's timeout directly, so the test needs no 5000 ms wait.
    ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
    EXPECT_FALSE(menu->isVisible());
    EXPECT_FALSE(timer->isActive());  // hidden with the focus: the focus-out stops it

    menu->showAt(120, 30);
    QSignalSpy call(menu, SIGNAL(sigCallCmd()));
    ASSERT_TRUE(dovadavov_test::clickItem(menu, "call"));
    EXPECT_EQ(call.count(), 1);
    // Pressing call reports sigCallCmd and closes the card.
    EXPECT_FALSE(menu->isVisible());

    menu->showAt(10, 10);
    other_->setFocus();
    EXPECT_FALSE(menu->isVisible());
    // Losing the focus to the line edit both hides the card and stops the timer.
    EXPECT_FALSE(timer->isActive());
}

}  // namespace
