// The tool bar: layout by height, tools and colours, the new-page guard on
// virtual time, the menus' answers, and every click reported twice.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>

#include "plugins/dovadavov/tests/support/classroom_test.h"
#include "plugins/dovadavov/tests/support/recording_owner.h"
#include "plugins/dovadavov/tests/support/widget_events.h"
#include "plugins/dovadavov/window/wh_tool_bar.h"
#include "testing/fake_classroom_components.h"

namespace {

using dovadavov_test::ClassroomTest;
using dovadavov_test::RecordingBarOwner;

const QString kDir = QStringLiteral(":/theme/whiteboard/");

class ToolBar : public ClassroomTest {
protected:
    void SetUp() override {
        // clock_ points at the base class's manual clock, so the new-page guard sees time move
        // only when a test calls advanceMs.
        clock_ = &manualClock();
        owner_ = std::make_unique<RecordingBarOwner>();
        owner_->resize(1188, 832);
        // bar_ is never deleted by the fixture; the owner, 1188x832, receives it as its
        // constructor argument, and it is placed at 898,318 at the SetUp height of 514.
        bar_ = new WHToolBar(owner_.get());
        bar_->setGeometry(898, 318, 290, 514);
        // Showing the owner is what lets isVisible() on the bar's buttons report true, since Qt
        // counts a child as visible only when its ancestors are shown.
        owner_->show();
        // Past the guard that starts at construction.
        clock_->advanceMs(1000);
    }
    void TearDown() override {
        // The owner goes before the base class tears down, so the bar and its menus are destroyed
        // while the classroom environment still exists.
        owner_.reset();
        ClassroomTest::TearDown();
    }
    // An ASSERT inside a helper returns only from the helper, so a failed click is logged with the
    // item's name and the test goes on.
    void click(const char* item) { ASSERT_TRUE(dovadavov_test::clickItem(bar_, item)) << item; }
    ZQToolButton* button(const char* item) const {
        // qobject_cast yields nullptr for an item that is not a ZQToolButton, which
        // ButtonsAndMenusAsBuilt asserts against before using each result.
        return qobject_cast<ZQToolButton*>(bar_->toolButton(item));
    }
    // (source, event) of the click statistics so far.
    std::vector<std::pair<std::string, std::string>> stats() const {
        std::vector<std::pair<std::string, std::string>> r;
        // Each recorded reportClickStat call adds its first two arguments, in call order, so the
        // comparisons check order as well as content.
        for (const auto& c : host_->stavlo.calls("reportClickStat"))
            r.emplace_back(c.args.at(0), c.args.at(1));
        return r;
    }

    win::ManualClock* clock_ = nullptr;
    // Built with the fixture itself, before SetUp runs; the test without a reporting component
    // resets it so that no stavlo receives statistics.
    std::unique_ptr<orvtest::FakeClassroomComponents> host_ =
        std::make_unique<orvtest::FakeClassroomComponents>();
    std::unique_ptr<RecordingBarOwner> owner_;
    WHToolBar* bar_ = nullptr;
};

// The five tools form a column centred across 290: x = (290 - side) / 2 and y = top + i * (gap +
// side); for height 700, side 66 and gap 10 give x = 112 and, for the fifth button, y = 42 + 4 *
// 76 = 346, which is checked again after the loop.
TEST_F(ToolBar, LayoutByHeight) {
    const struct {
        int height;
        int side, gap, top;
    } cases[] = {{700, 66, 10, 42}, {400, 45, 4, 42}, {250, 24, 4, 28}, {514, 61, 4, 42}};
    const char* const column[] = {"brush", "eraser", "tagStar", "newpage", "newimagepage"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        bar_->resize(290, c.height);
        const int x = (290 - c.side) / 2;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(bar_->toolButton(column[i])->geometry(),
                      QRect(x, c.top + i * (c.gap + c.side), c.side, c.side))
                << column[i];
        // The class buttons sit 57 above the bar's bottom edge, so height 700 puts them at y 643.
        const int hc = c.height - 57;
        EXPECT_EQ(bar_->toolButton("exitClass")->geometry(), QRect(73, hc, 143, 47));
        EXPECT_EQ(bar_->toolButton("gotoClass")->geometry(), QRect(340, hc, 143, 47));
        // gotoClass and gotoBreak share one rect, starting at x 340, past the bar's 290 width; the
        // hidden tools below get an empty rect.
        EXPECT_EQ(bar_->toolButton("gotoBreak")->geometry(), QRect(340, hc, 143, 47));
        EXPECT_EQ(bar_->toolButton("patternRecognitionBrush")->geometry(), QRect());
        EXPECT_EQ(bar_->toolButton("homework")->geometry(), QRect());
        EXPECT_EQ(bar_->toolButton("vertical1")->geometry(), QRect());
    }
    bar_->resize(290, 700);
    EXPECT_EQ(bar_->toolButton("newimagepage")->geometry().y(), 346);
    EXPECT_EQ(bar_->toolButton("exitClass")->geometry().y(), 643);
    // Pixel 2,2 lies outside every button, so it shows the painted background.
    EXPECT_EQ(dovadavov_test::grabPaint(bar_).pixelColor(2, 2), QColor(233, 233, 233));
}

TEST_F(ToolBar, ButtonsAndMenusAsBuilt) {
    const struct {
        const char* item;
        const char* tip;
        bool visible;
    } items[] = {{"brush", "普通笔", true},           {"patternRecognitionBrush", "图形笔", false},
                 {"eraser", "橡皮擦", true},          {"tagStar", "添加重点", true},
                 {"homework", "添加作业", false},     {"newpage", "新建页", true},
                 {"newimagepage", "新建图片页", true}};
    for (const auto& i : items) {
        SCOPED_TRACE(i.item);
        ASSERT_NE(button(i.item), nullptr);
        EXPECT_EQ(button(i.item)->toolTip(), QString::fromUtf8(i.tip));
        EXPECT_EQ(button(i.item)->isVisible(), i.visible);
        EXPECT_FALSE(button(i.item)->isChecked());
    }
    // pixmap(1) of each button is checked against its picture in the theme directory.
    EXPECT_EQ(button("brush")->pixmap(1), kDir + "new_pen_red.png");
    EXPECT_EQ(button("newpage")->pixmap(1), kDir + "newpage_click.png");
    EXPECT_EQ(button("exitClass")->text(), QStringLiteral("退出课堂"));
    EXPECT_EQ(button("gotoBreak")->textColor(), QColor(254, 146, 42));
    EXPECT_TRUE(button("gotoBreak")->isVisible());
    EXPECT_FALSE(button("gotoClass")->isVisible());
    EXPECT_EQ(bar_->currentTool(), nullptr);
    EXPECT_EQ(bar_->penColorIndex(), 3);
    // The pen's start index is 3, and penPictures(0) joins four paths with '|'.
    EXPECT_EQ(bar_->penPictures(0), kDir + "new_pen_noselect.png|" + kDir + "new_pen_red.png|" +
                                        kDir + "new_pen_red.png|" + kDir + "new_pen_noselect.png");
    // Indexes outside the tables give an empty string for pictures and a fully transparent white
    // for colours, shown here with 6 and -1.
    EXPECT_EQ(bar_->pen2Pictures(6), QString());
    EXPECT_EQ(bar_->penColor(-1), QColor(255, 255, 255, 0));
    ASSERT_NE(bar_->penMenu(), nullptr);
    // The pen menu is parented to the owner, not to the bar.
    EXPECT_EQ(bar_->penMenu()->parentWidget(), owner_.get());
    EXPECT_EQ(bar_->penMenu()->objectName(), QStringLiteral("whYeahPenMenu"));
    EXPECT_EQ(bar_->eraseMenu()->objectName(), QStringLiteral("whYeahEraseMenu"));
    EXPECT_FALSE(bar_->penMenu()->isVisible());
    // Items the view asks for that the bar lacks.
    for (const char* item : {"redo", "undo", "erase", "edit"})
        EXPECT_FALSE(bar_->setToolButtonDisabled(item, true)) << item;
}

// Each handler reports twice: once to the owner, with text "WHToolBar::" plus the slot name, an
// object name, action "click" and module "lesson", and once to stavlo as reportClickStat, with the
// same text plus a trailing space and an event name.
TEST_F(ToolBar, EveryClickReportedTwice) {
    const struct {
        const char* item;
        const char* object;
        const char* event;  // "" for none
    } cases[] = {
        {"brush", "WbPen", "Evt_Click_Pen"},       {"eraser", "Erase", "Evt_Click_Eraser"},
        {"tagStar", "TagStar", "Evt_Click_Key"},   {"newimagepage", "Picture", "Evt_Click_NewPic"},
        {"exitClass", "Leave", "Evt_Click_Leave"},
    };
    // The five clicks come first and the four slot calls after, which sets the order that both the
    // reports and the statistics must follow.
    for (const auto& c : cases) click(c.item);
    // The hidden and off-bar buttons, through their slots.
    for (const char* slot : {"on_homework_clicked", "on_patternRecognitionBrush_clicked",
                             "on_gotoBreak_clicked", "on_gotoClass_clicked"})
        ASSERT_TRUE(QMetaObject::invokeMethod(bar_, slot));
    const struct {
        const char* name;
        const char* object;
        const char* event;
    } expected[] = {
        {"on_brush_clicked", "WbPen", "Evt_Click_Pen"},
        {"on_eraser_clicked", "Erase", "Evt_Click_Eraser"},
        {"on_tagStar_clicked", "TagStar", "Evt_Click_Key"},
        {"on_newimagepage_clicked", "Picture", "Evt_Click_NewPic"},
        {"on_exitClass_clicked", "Leave", "Evt_Click_Leave"},
        {"on_homework_clicked", "AddHomework", "Evt_Whiteboard_add_homework"},
        {"on_patternRecognitionBrush_clicked", "DrawPen", "Evt_Click_Pen"},
        {"on_gotoBreak_clicked", "TakeBreakToolBar", ""},
        {"on_gotoClass_clicked", "StopBreakToolBar", ""},
    };
    // Exactly one owner report per click or slot call, nine in all.
    ASSERT_EQ(owner_->reports.size(), std::size(expected));
    std::vector<std::pair<std::string, std::string>> wantedStats;
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& r = owner_->reports[i];
        EXPECT_EQ(r.text, std::string("WHToolBar::") + expected[i].name);
        EXPECT_EQ(r.object, expected[i].object);
        EXPECT_EQ(r.action, "click");
        EXPECT_EQ(r.module, "lesson");
        // An empty event string starts with its terminating zero, so gotoBreak and gotoClass send
        // an owner report but add no expected statistic.
        if (*expected[i].event)
            wantedStats.emplace_back(std::string("WHToolBar::") + expected[i].name + " ",
                                     expected[i].event);
    }
    EXPECT_EQ(stats(), wantedStats);
    // Once the clicks are done, no reference to stavlo is still held.
    EXPECT_EQ(host_->stavlo.references(), 0);
}

// Once host_ is reset and a bare QWidget is used as owner, the slot still emits its signal.
TEST_F(ToolBar, WithoutReportingComponentTheSignalsStillCome) {
    host_.reset();
    // A bar whose owner does not report either.
    QWidget plain;
    auto* bar = new WHToolBar(&plain);
    QSignalSpy tag(bar, &WHToolBar::sigTagStarClick);
    ASSERT_TRUE(QMetaObject::invokeMethod(bar, "on_tagStar_clicked"));
    EXPECT_EQ(tag.count(), 1);
    // The fixture's bar, which has no reporting component now, still sends exactly one report to
    // its owner.
    ASSERT_TRUE(QMetaObject::invokeMethod(bar_, "on_tagStar_clicked"));
    EXPECT_EQ(owner_->reports.size(), 1u);
}

// The clicks come at 0, 300 and 501 ms; only the second is dropped. The third falls 201 ms after
// the dropped click but 501 ms after the last emitted one, so the 500 ms window counts from the
// last click that emitted.
TEST_F(ToolBar, NewPageGuardOnVirtualTime) {
    QSignalSpy pages(bar_, &WHToolBar::sigNewPageClick);
    click("newpage");
    clock_->advanceMs(300);
    click("newpage");
    clock_->advanceMs(201);
    click("newpage");
    EXPECT_EQ(pages.count(), 2);
    // Dropped clicks are still reported to the owner, with "NOT" in the text and the same object
    // name.
    ASSERT_EQ(owner_->reports.size(), 3u);
    EXPECT_EQ(owner_->reports[0].text, "WHToolBar::on_newpage_clicked  sigNewPageClick");
    EXPECT_EQ(owner_->reports[1].text, "WHToolBar::on_newpage_clicked  NOT sigNewPageClick");
    EXPECT_EQ(owner_->reports[2].text, "WHToolBar::on_newpage_clicked  sigNewPageClick");
    EXPECT_EQ(owner_->reports[1].object, "NewPage");
    // Every click's statistic is sent.
    EXPECT_EQ(stats().size(), 3u);
    for (const auto& s : stats()) {
        EXPECT_EQ(s.first, "WHToolBar::on_newpage_clicked ");
        EXPECT_EQ(s.second, "Evt_Click_NewPage");
    }

    // A click within 500 ms of construction is dropped.
    auto* fresh = new WHToolBar(owner_.get());
    QSignalSpy freshPages(fresh, &WHToolBar::sigNewPageClick);
    clock_->advanceMs(499);
    ASSERT_TRUE(QMetaObject::invokeMethod(fresh, "on_newpage_clicked"));
    EXPECT_EQ(freshPages.count(), 0);
    // The dropped call at 499 ms does not restart the window, so 499 + 2 = 501 ms after
    // construction lets the next call through.
    clock_->advanceMs(2);
    ASSERT_TRUE(QMetaObject::invokeMethod(fresh, "on_newpage_clicked"));
    EXPECT_EQ(freshPages.count(), 1);
}

// On the first click, the brush becomes the checked current tool, and one sigBrushColor carries
// index 3 with its colour; index 3 shows the yellow picture and sends one sigResetCursor.
TEST_F(ToolBar, PensKeepTheirColoursAndOneToolIsChecked) {
    QSignalSpy modes(bar_, &WHToolBar::sigChangeDrawShapeMode);
    QSignalSpy colours(bar_, &WHToolBar::sigBrushColor);
    QSignalSpy cursors(bar_, &WHToolBar::sigResetCursor);
    click("brush");
    EXPECT_EQ(bar_->currentTool(), button("brush"));
    EXPECT_TRUE(button("brush")->isChecked());
    EXPECT_EQ(button("brush")->pixmap(2), kDir + "new_pen_yellow.png");
    ASSERT_EQ(colours.count(), 1);
    EXPECT_EQ(colours[0][0].toInt(), 3);
    EXPECT_EQ(colours[0][1].value<QColor>(), QColor(252, 185, 50));
    EXPECT_EQ(cursors.count(), 1);

    // A second click on the checked pen only marks it selected.
    click("brush");
    // isSelected belongs to ZQNewToolButton, hence the cast of the brush and, later, the eraser.
    auto* brush = qobject_cast<ZQNewToolButton*>(button("brush"));
    EXPECT_TRUE(brush->isSelected());
    EXPECT_EQ(colours.count(), 1);

    // A colour from the menu, for the plain pen.
    ASSERT_TRUE(QMetaObject::invokeMethod(bar_, "on_yeahPenMenu_select", Q_ARG(int, 1)));
    EXPECT_FALSE(brush->isSelected());
    EXPECT_EQ(bar_->penColorIndex(), 1);
    EXPECT_EQ(button("brush")->pixmap(2), kDir + "new_pen_blue.png");
    EXPECT_EQ(colours.last()[1].value<QColor>(), QColor(69, 149, 230));
    EXPECT_EQ(owner_->reports.back().text, "WHToolBar::on_yeahPenMenu_select m_brushBtn");
    EXPECT_EQ(owner_->reports.back().object, "DrawPen_COLOR_1_BLUE");

    // The eraser takes over; a pen colour then changes nothing but the
    // selected flag, and the menus' -1 only clears it.
    click("eraser");
    EXPECT_EQ(bar_->currentTool(), button("eraser"));
    EXPECT_FALSE(button("brush")->isChecked());
    // The eraser switches the draw-shape mode to 5, and the eraser size choice later leaves that
    // value in place.
    EXPECT_EQ(modes.last()[0].toInt(), 5);
    click("eraser");
    auto* eraser = qobject_cast<ZQNewToolButton*>(button("eraser"));
    EXPECT_TRUE(eraser->isSelected());
    const int coloursBefore = colours.count();
    const std::size_t reportsBefore = owner_->reports.size();
    // With the eraser current, a pen colour only clears the eraser's selected flag: no colour
    // signal, no report, and the current tool does not change.
    ASSERT_TRUE(QMetaObject::invokeMethod(bar_, "on_yeahPenMenu_select", Q_ARG(int, 2)));
    EXPECT_FALSE(eraser->isSelected());
    EXPECT_EQ(colours.count(), coloursBefore);
    EXPECT_EQ(owner_->reports.size(), reportsBefore);
    EXPECT_EQ(bar_->currentTool(), button("eraser"));

    QSignalSpy sizes(bar_, &WHToolBar::sigEraseChange);
    click("eraser");
    // An index of -1 from the erase menu clears the flag without emitting sigEraseChange.
    ASSERT_TRUE(QMetaObject::invokeMethod(bar_, "on_yeahEraseMenu_select", Q_ARG(int, -1)));
    EXPECT_FALSE(eraser->isSelected());
    EXPECT_EQ(sizes.count(), 0);
    ASSERT_TRUE(QMetaObject::invokeMethod(bar_, "on_yeahEraseMenu_select", Q_ARG(int, 2)));
    EXPECT_EQ(bar_->eraserSizeIndex(), 2);
    ASSERT_EQ(sizes.count(), 1);
    EXPECT_EQ(sizes[0][0].toInt(), 2);
    EXPECT_EQ(modes.last()[0].toInt(), 5);

    // The menus' own signals reach the slots.
    QSignalSpy clears(bar_, &WHToolBar::sigClearPageClick);
    // Emitting the menus' own signals shows they are connected to the bar's slots; the pen menu's
    // -1 leaves the colour index at 1.
    emit bar_->eraseMenu()->sigClearCmd();
    EXPECT_EQ(clears.count(), 1);
    emit bar_->eraseMenu()->sigSelectCmd(0);
    EXPECT_EQ(bar_->eraserSizeIndex(), 0);
    emit bar_->penMenu()->sigSelectCmd(-1);
    EXPECT_EQ(bar_->penColorIndex(), 1);
}

// With false, the pen indexes come out as 3 and 1 (yellow and blue); with true, both come out as 0
// (red). In both cases the eraser size returns to 1, the plain brush becomes the only checked
// tool, and one colour signal, one size signal and a final mode of 3 are emitted.
TEST_F(ToolBar, ResetPens) {
    const struct {
        bool first;
        int pen, pen2;
        const char* penWord;
        const char* pen2Word;
        QColor colour;
    } cases[] = {{false, 3, 1, "yellow", "blue", QColor(252, 185, 50)},
                 {true, 0, 0, "red", "red", QColor(235, 103, 103)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // The spies are made inside the loop, so each case counts only its own signals, even
        // though the cases share one bar.
        QSignalSpy all(bar_, &WHToolBar::sigAllColorChanged);
        QSignalSpy sizes(bar_, &WHToolBar::sigEraseChange);
        QSignalSpy modes(bar_, &WHToolBar::sigChangeDrawShapeMode);
        // The eraser is made current first, so the reset has to move the current tool back to the
        // brush.
        click("eraser");
        bar_->resetPens(c.first);
        EXPECT_EQ(bar_->penColorIndex(), c.pen);
        EXPECT_EQ(bar_->pen2ColorIndex(), c.pen2);
        EXPECT_EQ(bar_->eraserSizeIndex(), 1);
        EXPECT_EQ(bar_->currentTool(), button("brush"));
        EXPECT_TRUE(button("brush")->isChecked());
        EXPECT_FALSE(button("patternRecognitionBrush")->isChecked());
        EXPECT_FALSE(button("eraser")->isChecked());
        EXPECT_EQ(button("brush")->pixmap(2), kDir + "new_pen_" + c.penWord + ".png");
        EXPECT_EQ(button("patternRecognitionBrush")->pixmap(2),
                  kDir + "new_pen2_" + c.pen2Word + ".png");
        ASSERT_EQ(all.count(), 1);
        EXPECT_EQ(all[0][0].value<QColor>(), c.colour);
        ASSERT_EQ(sizes.count(), 1);
        EXPECT_EQ(sizes[0][0].toInt(), 1);
        EXPECT_EQ(modes.last()[0].toInt(), 3);
    }
}

TEST_F(ToolBar, CountsAndEnabledFlags) {
    // setHomeworkCount with an empty string clears the tip text.
    bar_->setHomeworkCount(QStringLiteral("3"));
    EXPECT_EQ(button("homework")->tipText(), QStringLiteral("3"));
    bar_->setHomeworkCount(QString());
    EXPECT_EQ(button("homework")->tipText(), QString());
    bar_->setTagStarCount(QStringLiteral("12"));
    EXPECT_EQ(button("tagStar")->tipText(), QStringLiteral("12"));
    bar_->setTagStarEnabled(false);
    EXPECT_FALSE(button("tagStar")->isEnabled());
    QSignalSpy tag(bar_, &WHToolBar::sigTagStarClick);
    // clickItem still finds and clicks the disabled button, but no signal comes from it.
    click("tagStar");
    EXPECT_EQ(tag.count(), 0);
    bar_->setHomeworkEnabled(false);
    EXPECT_FALSE(button("homework")->isEnabled());
    bar_->setExitClassVisible(false);
    EXPECT_FALSE(button("exitClass")->isVisible());
}

}  // namespace
