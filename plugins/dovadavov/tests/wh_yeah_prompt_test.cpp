// Prompts: the box sized from the texts' metrics, the items placed in it, and
// the answers with their type and payloads; the toast message's bubble, mask
// and closing. Every connection of the window's widgets is accepted by Qt.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>

#include <memory>

#include "plugins/dovadavov/tests/support/classroom_test.h"
#include "plugins/dovadavov/tests/support/widget_events.h"
#include "plugins/dovadavov/window/string_connect.h"
#include "plugins/dovadavov/window/wh_end_class_prompt.h"
#include "plugins/dovadavov/window/wh_test_equipment_prompt.h"
#include "plugins/dovadavov/window/wh_yeah_menus.h"
#include "plugins/dovadavov/window/wh_yeah_prompt.h"

namespace {

using dovadavov_test::ClassroomTest;

QFont pixelFont(int pixels, bool bold) {
    QFont f(QStringLiteral("Microsoft YaHei"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// A text of the font whose width lies in [lo, hi).
QString textOfWidth(const QFont& font, int lo, int hi) {
    const QFontMetrics fm(font);
    QString s;
    while (fm.horizontalAdvance(s) < lo) s += QStringLiteral("文");
    EXPECT_LT(fm.horizontalAdvance(s), hi);
    return s;
}

class Prompts : public ClassroomTest {
protected:
    void SetUp() override {
        window_ = std::make_unique<QWidget>();
        window_->resize(800, 600);
        dovadavov_test::activate(window_.get());
    }
    void TearDown() override {
        window_.reset();
        ClassroomTest::TearDown();
    }
    template <class T>
    T* make() {
        T* w = new T(window_.get());
        w->setGeometryAndRelayout(QRect(0, 0, 800, 600));
        return w;
    }
    std::unique_ptr<QWidget> window_;
};

TEST_F(Prompts, EveryConnectionIsAccepted) {
    const int before = refusedSignatureConnects();
    make<WHYeahPrompt>();
    make<WHYeahPrompt2>();
    make<WHYeahMessage>();
    make<WHYeahPenMenu>();
    make<WHYeahEraseMenu>();
    make<WHYeahNoticeMenu>();
    make<WHEndClassPrompt>();
    make<WHGoodByePrompt>();
    make<WHTestEquipmentPrompt>();
    new YeahButton(QStringLiteral("x"), window_.get());
    EXPECT_EQ(refusedSignatureConnects(), before);
    // The count does move when Qt refuses a text.
    QTimer t;
    EXPECT_FALSE(connectBySignature(&t, "2timeout()", &t, "1startt()"));
    EXPECT_EQ(refusedSignatureConnects(), before + 1);
}

TEST_F(Prompts, BoxFollowsTheTextsAndTheWidthRange) {
    const QFontMetrics tm(pixelFont(18, true));
    const QFontMetrics cm(pixelFont(14, false));
    const int titleH = tm.ascent() + tm.descent();
    const int line = cm.ascent() + cm.descent();
    const QString shortTitle = QStringLiteral("提示");
    const QString longTitle = textOfWidth(pixelFont(18, true), 240, 400);
    const QString content500 = textOfWidth(pixelFont(14, false), 470, 500);
    const QString content100 = textOfWidth(pixelFont(14, false), 90, 110);

    struct Case {
        const char* what;
        bool second;  // WHYeahPrompt2
        QString title, content, content2;
        bool close;
        QSize box;
    };
    const Case cases[] = {
        {"all empty", false, {}, {}, {}, true, {250, 124}},
        {"all empty, no close button", false, {}, {}, {}, false, {250, 84}},
        {"short title",
         false,
         shortTitle,
         {},
         {},
         true,
         {std::max(tm.horizontalAdvance(shortTitle), 150) + 100, 40 + 19 + titleH + 84}},
        {"long title clamps", false, longTitle, {}, {}, true, {330, 40 + 19 + titleH + 84}},
        {"content in three lines",
         false,
         {},
         content500,
         {},
         true,
         {330, 40 + 14 + 3 * line + 2 * cm.leading() + 84}},
        {"wide prompt: two lines",
         true,
         {},
         content500,
         {},
         true,
         {500, 40 + 14 + 2 * line + cm.leading() + 84}},
        {"wide prompt: both contents",
         true,
         shortTitle,
         content500,
         content100,
         false,
         {500, 19 + titleH + 14 + 2 * line + cm.leading() + 14 + line + 84}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WHYeahPrompt* p = c.second ? make<WHYeahPrompt2>() : make<WHYeahPrompt>();
        p->setToolButtonVisible("btnClose", c.close);
        if (c.second)
            static_cast<WHYeahPrompt2*>(p)->setPrompt(1, c.title, c.content, c.content2,
                                                      QStringLiteral("取消"),
                                                      QStringLiteral("确定"), {}, {});
        else
            p->setPrompt(1, c.title, c.content, QStringLiteral("取消"), QStringLiteral("确定"), {},
                         {});
        EXPECT_EQ(p->boxSize(), c.box);
        const QRect box = p->boxRect();
        EXPECT_EQ(box.topLeft(), QPoint((800 - c.box.width()) / 2, (600 - c.box.height()) / 2));
        // The buttons sit 32 below the texts, at the bottom of the box less 52.
        const int bw = (c.box.width() - 110) / 2;
        EXPECT_EQ(p->toolButton("btn1")->geometry(),
                  QRect(box.left() + 50, box.bottom() + 1 - 52, bw, 30));
        EXPECT_EQ(p->toolButton("btn2")->geometry(),
                  QRect(box.left() + 60 + bw, box.bottom() + 1 - 52, bw, 30));
        EXPECT_EQ(p->toolButton("title")->isVisible(), !c.title.isEmpty());
        EXPECT_EQ(p->toolButton("content")->isVisible(), !c.content.isEmpty());
        if (c.close) {
            EXPECT_EQ(p->toolButton("btnClose")->geometry(),
                      QRect(box.right() + 1 - 31, box.top() + 8, 22, 22));
        }
        delete p;
    }
}

TEST_F(Prompts, ItemsOfTheContentColumn) {
    WHYeahPrompt2* p = make<WHYeahPrompt2>();
    const QString content = textOfWidth(pixelFont(14, false), 470, 500);
    p->setPrompt(2, QStringLiteral("标题"), content, QStringLiteral("二"), {}, {}, {}, {});
    const QRect box = p->boxRect();
    const ZQToolWidget* title = p->toolButton("title");
    const ZQToolWidget* c1 = p->toolButton("content");
    const ZQToolWidget* c2 = p->toolButton("content2");
    EXPECT_EQ(title->geometry().left(), box.left());
    EXPECT_EQ(title->geometry().width(), 500);
    EXPECT_EQ(title->geometry().top(), box.top() + 40 + 19);
    EXPECT_EQ(c1->geometry().left(), box.left() + 50);
    EXPECT_EQ(c1->geometry().width(), 400);
    EXPECT_EQ(c1->geometry().top(), title->geometry().bottom() + 1 + 14);
    EXPECT_EQ(c2->geometry().top(), c1->geometry().bottom() + 1 + 14);
    EXPECT_EQ(qobject_cast<const ZQToolText*>(c1)->alignment(), 0x81);
    // The narrow prompt centres its content; a narrower range rewraps it.
    WHYeahPrompt* q = make<WHYeahPrompt>();
    q->setPrompt(2, {}, content, {}, {}, {}, {});
    EXPECT_EQ(qobject_cast<ZQToolText*>(q->toolButton("content"))->alignment(), 0x84);
    q->setWidthRange(160, 150);
    EXPECT_EQ(q->boxSize().width(), 260);
    EXPECT_EQ(q->maxTextWidth(), 160);
    // A range of zero still gives a box, not a fault.
    q->setWidthRange(0, 0);
    EXPECT_EQ(q->boxSize().width(), 100);
}

TEST_F(Prompts, AnswersCarryTypeAndPayloads) {
    struct Case {
        const char* item;  // clicked, or null for the timer
        int command;
    };
    for (const Case& c :
         {Case{"btn1", 4}, Case{"btn2", 5}, Case{"btnClose", 6}, Case{nullptr, 3}}) {
        SCOPED_TRACE(c.command);
        WHYeahPrompt* p = make<WHYeahPrompt>();
        p->showAndRepaint();
        const QVariant a(QStringLiteral("page-7")), b(QVariantList{1, 2});
        p->setPrompt(7, QStringLiteral("标题"), QStringLiteral("内容"), QStringLiteral("取消"),
                     QStringLiteral("确定"), a, b);
        EXPECT_EQ(p->type(), 7);
        QTimer* timer = p->findChild<QTimer*>(QStringLiteral("closeTimer"));
        ASSERT_TRUE(timer);
        timer->start(60000);
        QSignalSpy spy(p, SIGNAL(sigCmd(int, int, QVariant, QVariant)));
        for (int round = 0; round < 2; ++round) {
            if (c.item)
                ASSERT_TRUE(dovadavov_test::clickItem(p, c.item));
            else
                ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
        }
        ASSERT_EQ(spy.count(), 2);
        EXPECT_EQ(spy[0], (QVariantList{7, c.command, a, b}));
        EXPECT_EQ(spy[1], (QVariantList{0, c.command, a, b}));
        EXPECT_FALSE(timer->isActive());
        EXPECT_TRUE(p->isVisible());  // hiding is the owner's business
        delete p;
    }
}

TEST_F(Prompts, MessageBubbleSitsNearTheBottomOrInTheMiddle) {
    const QFontMetrics fm(pixelFont(14, false));
    const QString text = QStringLiteral("网络不稳定");
    const int bw = fm.horizontalAdvance(text) + 60;
    const int bh = fm.ascent() + 10 + fm.descent();
    struct Case {
        int height;
        bool centred;
        int top;
    };
    for (const Case& c :
         {Case{200, false, 150}, Case{800, false, 640}, Case{600, true, (600 - bh) / 2}}) {
        SCOPED_TRACE(c.height);
        WHYeahMessage m(window_.get());
        m.setGeometryAndRelayout(QRect(0, 0, 400, c.height));
        m.showMessage(text, c.centred);
        EXPECT_EQ(m.bubbleRect(), QRect((400 - bw) / 2, c.top, bw, bh));
        EXPECT_EQ(m.mask().boundingRect(), m.bubbleRect());
        m.showAndRepaint();
        const QImage shot = dovadavov_test::grabPaint(&m);
        EXPECT_GT(qAlpha(shot.pixel(m.bubbleRect().center())), 0);
        EXPECT_EQ(qAlpha(shot.pixel(m.bubbleRect().topLeft() - QPoint(2, 2))), 0);
    }
    WHYeahMessage empty(window_.get());
    empty.setGeometryAndRelayout(QRect(0, 0, 400, 300));
    empty.showMessage(QString(), false);
    EXPECT_TRUE(empty.mask().isEmpty());
    EXPECT_TRUE(empty.bubbleRect().isEmpty());
    empty.showAndRepaint();
    const QImage img = dovadavov_test::grabPaint(&empty);
    EXPECT_EQ(qAlpha(img.pixel(200, 150)), 0);
    EXPECT_EQ(qAlpha(img.pixel(200, 260)), 0);
}

TEST_F(Prompts, MessageClosesByTimerClickAndFocusLoss) {
    QLineEdit* other = new QLineEdit(window_.get());
    other->show();
    WHYeahMessage* m = make<WHYeahMessage>();
    QTimer* timer = m->findChild<QTimer*>(QStringLiteral("closeTimer"));
    ASSERT_TRUE(timer);

    // The timer: 3000 ms; firing it hides the message and keeps running.
    m->showMessage(QStringLiteral("已保存"), false);
    m->showAndRepaint();
    EXPECT_EQ(timer->interval(), 3000);
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(m->hasFocus());
    ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
    EXPECT_FALSE(m->isVisible());

    // A click on the bubble.
    m->showMessage(QStringLiteral("已保存"), false);
    m->showAndRepaint();
    dovadavov_test::click(m, m->bubbleRect().center());
    EXPECT_FALSE(m->isVisible());

    // The focus moving elsewhere stops the timer too.
    m->showMessage(QStringLiteral("已保存"), true);
    m->showAndRepaint();
    ASSERT_TRUE(m->hasFocus());
    other->setFocus();
    EXPECT_FALSE(m->isVisible());
    EXPECT_FALSE(timer->isActive());
}

}  // namespace
