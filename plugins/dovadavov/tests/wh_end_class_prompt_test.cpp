// End-of-class and goodbye prompts: reasons, confirm enabled only after a
// choice, the answer codes, the goodbye time-out, and the cards' layout.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>

#include <memory>

#include "plugins/dovadavov/tests/support/classroom_test.h"
#include "plugins/dovadavov/tests/support/widget_events.h"
#include "plugins/dovadavov/window/wh_end_class_prompt.h"

namespace {

using dovadavov_test::ClassroomTest;

// Gives each test an activated 800×600 top-level window with an end-of-class prompt laid out to
// fill it.
class EndPrompts : public ClassroomTest {
protected:
    void SetUp() override {
        window_ = std::make_unique<QWidget>();
        window_->resize(800, 600);
        dovadavov_test::activate(window_.get());
        // The prompt is parented to window_, so resetting window_ deletes it; end_ is never
        // deleted on its own.
        end_ = new WHEndClassPrompt(window_.get());
        end_->setGeometryAndRelayout(QRect(0, 0, 800, 600));
    }
    void TearDown() override {
        // The window and its prompt are destroyed before the base fixture tears down the classroom
        // state.
        window_.reset();
        ClassroomTest::TearDown();
    }
    // Looks up radio button i by name. qobject_cast gives null if that child is not a
    // ZQRadioButton, so a renamed or retyped button crashes here.
    bool selected(int i) const {
        return qobject_cast<ZQRadioButton*>(end_->toolButton(radio(i)))->isSelected();
    }
    // Index i is 1-based: 1 maps to "radioBtn1". Any i outside 1..3 reads past the array.
    static const char* radio(int i) {
        static const char* names[] = {"radioBtn1", "radioBtn2", "radioBtn3"};
        return names[i - 1];
    }
    // "btn2" is the confirm button; it is enabled only once a reason is chosen.
    bool confirmEnabled() const { return end_->toolButton("btn2")->isEnabled(); }

    std::unique_ptr<QWidget> window_;
    WHEndClassPrompt* end_ = nullptr;
};

// Runs the full show, choose, confirm cycle once per reason on the same prompt. Each showPrompt
// must therefore reset the choice left by the previous round.
TEST_F(EndPrompts, EachReasonThenConfirm) {
    EXPECT_EQ(end_->objectName(), QStringLiteral("whEndClassPrompt"));
    const char* captions[] = {"个人原因", "学生原因", "网络、软件等其他原因"};
    for (int r = 1; r <= 3; ++r) {
        SCOPED_TRACE(r);
        end_->showPrompt();
        EXPECT_TRUE(end_->isVisible());
        EXPECT_FALSE(confirmEnabled());
        QSignalSpy spy(end_, SIGNAL(sigCmd(int, int)));
        // Confirm is disabled: a click on it answers nothing.
        ASSERT_TRUE(dovadavov_test::clickItem(end_, "btn2"));
        EXPECT_EQ(spy.count(), 0);
        EXPECT_EQ(qobject_cast<ZQRadioButton*>(end_->toolButton(radio(r)))->text(),
                  QString::fromUtf8(captions[r - 1]));
        ASSERT_TRUE(dovadavov_test::clickItem(end_, radio(r)));
        EXPECT_EQ(end_->reason(), r);
        // Choosing one reason leaves the other two unselected, so the buttons act as one exclusive
        // group.
        for (int i = 1; i <= 3; ++i) EXPECT_EQ(selected(i), i == r) << i;
        EXPECT_TRUE(confirmEnabled());
        ASSERT_TRUE(dovadavov_test::clickItem(end_, "btn2"));
        ASSERT_EQ(spy.count(), 1);
        // Confirm answers code 5 with the chosen reason. For r = 2 that is {5, 2}; afterwards the
        // prompt forgets the reason and reports -1.
        EXPECT_EQ(spy[0], (QVariantList{5, r}));
        EXPECT_EQ(end_->reason(), -1);
    }
}

// Picking a second reason moves the selection. A fresh showPrompt clears it, and the other ways
// out answer with no reason.
TEST_F(EndPrompts, ChangedChoiceCancelCloseAndReopen) {
    end_->showPrompt();
    QSignalSpy spy(end_, SIGNAL(sigCmd(int, int)));
    ASSERT_TRUE(dovadavov_test::clickItem(end_, "radioBtn2"));
    ASSERT_TRUE(dovadavov_test::clickItem(end_, "radioBtn3"));
    EXPECT_FALSE(selected(2));
    EXPECT_TRUE(selected(3));
    // Shown again: no choice, confirm disabled.
    end_->showPrompt();
    EXPECT_EQ(end_->reason(), -1);
    EXPECT_FALSE(selected(3));
    EXPECT_FALSE(confirmEnabled());
    // btn1, btnClose and the timeout slot answer 4, 6 and 3 respectively, each with reason -1, in
    // the order they are triggered.
    ASSERT_TRUE(dovadavov_test::clickItem(end_, "btn1"));
    ASSERT_TRUE(dovadavov_test::clickItem(end_, "btnClose"));
    // The slot is invoked directly by name because this prompt never starts its close timer.
    ASSERT_TRUE(QMetaObject::invokeMethod(end_, "on_timeout_close"));
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy[0], (QVariantList{4, -1}));
    EXPECT_EQ(spy[1], (QVariantList{6, -1}));
    EXPECT_EQ(spy[2], (QVariantList{3, -1}));
    // Nothing starts this prompt's timer.
    EXPECT_FALSE(end_->findChild<QTimer*>(QStringLiteral("closeTimer"))->isActive());
}

// The 278×257 card is centered: (800 - 278) / 2 = 261 and (600 - 257) / 2 = 171.
TEST_F(EndPrompts, CardLayout) {
    const QRect card = end_->cardRect();
    EXPECT_EQ(card, QRect(261, 171, 278, 257));
    const struct {
        const char* name;
        QRect rect;
    } rows[] = {
        {"title", {16, 18, 180, 25}},      {"content", {16, 50, 180, 60}},
        {"btnClose", {247, 8, 22, 22}},    {"btn1", {35, 208, 100, 30}},
        {"btn2", {149, 208, 100, 30}},     {"radioBtn1", {33, 125, 220, 18}},
        {"radioBtn2", {33, 148, 220, 18}}, {"radioBtn3", {33, 170, 220, 18}},
    };
    // The child buttons sit in the prompt's coordinates. The table gives them relative to the
    // card, so each row is shifted by the card's top-left corner.
    for (const auto& row : rows)
        EXPECT_EQ(end_->toolButton(row.name)->geometry(), row.rect.translated(card.topLeft()))
            << row.name;
    // Odd sizes truncate: (801 - 278) / 2 = 261. A shown prompt follows resizes.
    end_->showPrompt();
    end_->resize(801, 601);
    // The height rounds down the same way as the width: (601 - 257) / 2 = 172.
    EXPECT_EQ(end_->cardRect().topLeft(), QPoint(261, 172));
    EXPECT_EQ(end_->toolButton("btn1")->geometry().topLeft(), QPoint(261 + 35, 172 + 208));
}

TEST_F(EndPrompts, GoodbyeClosesItselfAfterItsTime) {
    // The goodbye prompt is a child of the same window, so the window's reset in TearDown deletes
    // it as well.
    auto* bye = new WHGoodByePrompt(window_.get());
    bye->setGeometryAndRelayout(QRect(0, 0, 800, 600));
    EXPECT_EQ(bye->objectName(), QStringLiteral("whGoodByePrompt"));
    EXPECT_EQ(bye->toolButton("btn1")->geometry(),
              QRect(bye->cardRect().left() + 19, bye->cardRect().top() + 193, 310, 15));
    QTimer* timer = bye->findChild<QTimer*>(QStringLiteral("closeTimer"));
    ASSERT_TRUE(timer);
    QSignalSpy spy(bye, SIGNAL(sigCmd(int, int)));
    bye->showPrompt();
    EXPECT_TRUE(bye->isVisible());
    // Showing the prompt starts the close timer at 3000 ms.
    EXPECT_EQ(timer->interval(), 3000);
    EXPECT_TRUE(timer->isActive());
    // Its one button is disabled.
    ASSERT_TRUE(dovadavov_test::clickItem(bye, "btn1"));
    EXPECT_EQ(spy.count(), 0);
    // Emitting the timer's timeout signal by hand runs the close path at once, without waiting
    // three seconds.
    ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
    ASSERT_EQ(spy.count(), 1);
    // The goodbye prompt closes with code 3 and reason 0, whereas the end prompt's timeout slot
    // answers reason -1.
    EXPECT_EQ(spy[0], (QVariantList{3, 0}));
    EXPECT_FALSE(timer->isActive());
    // Showing the prompt again restarts the timer that the time-out stopped.
    bye->showPrompt();
    EXPECT_TRUE(timer->isActive());
}

}  // namespace
