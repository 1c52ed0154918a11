// Prompts: the box sized from the texts' metrics, the items placed in it, and
// the answers with their type and payloads; the toast message's bubble, mask
// and closing. Every connection of the window's widgets is accepted by Qt.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QTimer>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "plugins/dovadavov/tests/support/classroom_test.h"
#include "plugins/dovadavov/tests/support/widget_events.h"
#include "plugins/dovadavov/window/string_connect.h"
#include "plugins/dovadavov/window/wh_end_class_prompt.h"
#include "plugins/dovadavov/window/wh_test_equipment_prompt.h"
#include "plugins/dovadavov/window/wh_view.h"
#include "plugins/dovadavov/window/wh_yeah_menus.h"
#include "plugins/dovadavov/window/wh_yeah_prompt.h"
#include "plugins/dovadavov/window/zq_tool_widget.h"

namespace {

using dovadavov_test::ClassroomTest;

// Sets the size in pixels rather than points, so the metrics the expected boxes are built from do
// not change with the screen's resolution.
QFont pixelFont(int pixels, bool bold) {
    QFont f(QStringLiteral("Microsoft YaHei"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// A text of the font whose width lies in [lo, hi), of letters the font draws
// itself, so that the designed line metrics are the text's own.
QString textOfWidth(const QFont& font, int lo, int hi) {
    // Adds one letter at a time until the advance reaches lo, so the text is the shortest run of
    // letters at least lo wide; the check fails if that run already reaches hi. For example, with
    // 8-pixel letters and [240, 400), thirty letters give 240 and the loop stops there.
    const QFontMetrics fm(font);
    QString s;
    while (fm.horizontalAdvance(s) < lo) s += QLatin1Char('x');
    EXPECT_LT(fm.horizontalAdvance(s), hi);
    return s;
}

// Whether text drawn into box loses part of its strokes to the box's edges:
// drawn as the widgets draw it (clipped to the box) and unclipped, some
// pixel of the two pictures differs by more than a quarter of its coverage
// (the faint edge of smoothing that brushes a box as wide as its text is
// not a cut).
bool cutByBox(const QSize& canvas, const QFont& font, const QRect& box, int flags,
              const QString& text) {
    // Each call paints into a fresh transparent canvas with the same font, pen, box and flags, so
    // the two pictures differ only by the extra flag.
    auto draw = [&](int extra) {
        QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(box, flags | extra, text);
        return image;
    };
    // Only TextDontClip separates the two pictures, so a pixel lit in whole but not in clipped is
    // stroke that the box's edges removed.
    const QImage clipped = draw(0);
    const QImage whole = draw(Qt::TextDontClip);
    // Strokes that are cut off lie outside the box, so the scan reaches 40 pixels beyond it; the
    // intersection keeps every pixel() call inside the canvas.
    const QRect around = box.adjusted(-40, -40, 40, 40) & whole.rect();
    for (int y = around.top(); y <= around.bottom(); ++y)
        for (int x = around.left(); x <= around.right(); ++x)
            if (std::abs(qAlpha(whole.pixel(x, y)) - qAlpha(clipped.pixel(x, y))) > 64) return true;
    return false;
}

// The shown texts of a prompt's painted items that their boxes cut, by name.
std::vector<std::string> cutTexts(const QWidget* prompt) {
    // Hidden items and empty texts draw nothing, so they are skipped before the costly comparison.
    std::vector<std::string> cut;
    for (const ZQToolText* t : prompt->findChildren<ZQToolText*>()) {
        if (t->isVisible() && !t->shownText().isEmpty() &&
            cutByBox(prompt->size(), t->font(), t->geometry(), t->alignment(), t->shownText()))
            cut.push_back(t->objectName().toStdString());
    }
    // Buttons are measured with their own font and alignment; a radio button's text box starts
    // past its mark and uses the same alignment value that the wide prompt's content is checked
    // for below.
    for (const ZQToolButton* b : prompt->findChildren<ZQToolButton*>()) {
        if (!b->isVisible() || b->text().isEmpty()) continue;
        QRect box = b->geometry();
        int flags = b->alignment();
        if (qobject_cast<const ZQRadioButton*>(b)) {
            box.setLeft(box.left() + 17);  // past the mark
            flags = 0x81;
        }
        if (cutByBox(prompt->size(), b->font(), box, flags, b->text()))
            cut.push_back(b->objectName().toStdString());
    }
    return cut;
}

// Every widget from make() is a child of window_, so resetting it frees whatever a test leaves
// behind; the window is 800 by 600, and each expected box position is centred in that size.
class Prompts : public ClassroomTest {
protected:
    void SetUp() override {
        window_ = std::make_unique<QWidget>();
        window_->resize(800, 600);
        dovadavov_test::activate(window_.get());
    }
    // The window and its children are destroyed before the base fixture's teardown runs.
    void TearDown() override {
        window_.reset();
        ClassroomTest::TearDown();
    }
    template <class T>
    T* make() {
        T* w = new T(window_.get());
        // Each prompt is laid out over the whole window, so the boxes the tests compute are
        // centred in 800 by 600.
        w->setGeometryAndRelayout(QRect(0, 0, 800, 600));
        return w;
    }
    std::unique_ptr<QWidget> window_;
};

// Compares refusedSignatureConnects before and after building each window; the widgets are not
// deleted here, because window_ owns them.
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
    // QTimer has no slot named startt, so the connect must fail and the count rise by exactly one;
    // this shows that the unchanged count above means something. The 2 and 1 prefixes are the ones
    // Qt's SIGNAL and SLOT macros add.
    EXPECT_FALSE(connectBySignature(&t, "2timeout()", &t, "1startt()"));
    EXPECT_EQ(refusedSignatureConnects(), before + 1);
}

TEST_F(Prompts, BoxFollowsTheTextsAndTheWidthRange) {
    const QFontMetrics tm(pixelFont(18, true));
    const QFontMetrics cm(pixelFont(14, false));
    // Line heights are ascent plus descent without leading; leading appears in the cases only
    // between wrapped content lines, once for two lines and twice for three.
    const int titleH = tm.ascent() + tm.descent();
    const int line = cm.ascent() + cm.descent();
    const QString shortTitle = QStringLiteral("Note");
    // longTitle is at least 240 wide, so adding the 100 that the short-title case adds would give
    // at least 340, past the 330 that the long-title case clamps to.
    const QString longTitle = textOfWidth(pixelFont(18, true), 240, 400);
    // content500 takes three lines in the narrow prompt and two in the wide one, as the cases
    // expect; content100 takes a single line.
    const QString content500 = textOfWidth(pixelFont(14, false), 470, 500);
    const QString content100 = textOfWidth(pixelFont(14, false), 90, 110);

    struct Case {
        const char* what;
        bool second;  // WHYeahPrompt2
        QString title, content, content2;
        bool close;
        QSize box;
    };
    // Heights add up by part: 84 at the bottom for the buttons, 40 more with the close button (124
    // against 84), 19 plus titleH for a title, and 14 plus the lines for each content. The last
    // case has no close button, so its title's 19 starts at the top.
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
        // The close button's visibility is set before setPrompt, and the expected heights with and
        // without it differ by 40.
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
        // The box is centred in the window; for 250 by 124 its top-left is (275, 238).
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
            // right()+1 is the box's left plus its width, so the 22-pixel close button sits 31 in
            // from the right edge and 8 below the top.
            EXPECT_EQ(p->toolButton("btnClose")->geometry(),
                      QRect(box.right() + 1 - 31, box.top() + 8, 22, 22));
        }
        delete p;
    }
}

// In the wide prompt the title spans the whole 500-pixel box, while each content is inset 50 with
// a width of 400; the items stack 14 apart below a title that starts 59 below the box's top.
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
    // The first argument is the largest text width: 160 gives a 260-wide box, the same 100 of
    // margins as in the short-title case.
    q->setWidthRange(160, 150);
    EXPECT_EQ(q->boxSize().width(), 260);
    EXPECT_EQ(q->maxTextWidth(), 160);
    // A range of zero still gives a box, not a fault.
    q->setWidthRange(0, 0);
    // With a range of zero only the 100 of margins is left.
    EXPECT_EQ(q->boxSize().width(), 100);
}

// The view's prompts with their own texts, whose characters come from a
// fallback font with taller lines than the designed font's: no text is cut.
TEST_F(Prompts, NoPromptCutsItsTexts) {
    // Each case carries the width range that is applied after setPrompt, so the layout checked is
    // the one that range produces.
    struct Case {
        std::string what;
        bool second;  // WHYeahPrompt2
        QString title, content, content2;
        int maxWidth, minWidth;
    };
    std::vector<Case> cases = {
        {"clear page", false, {}, QStringLiteral("清除本页您的所有笔迹吗?"), {}, 230, 150},
        {"exit", false, {}, QStringLiteral("       确定要离开教室吗？       "), {}, 230, 150},
        {"complaint",
         false,
         QStringLiteral("下课投诉"),
         QStringLiteral("确认投诉后，我们会有工作人员联系您。"),
         {},
         230,
         150},
        {"homework", false, {}, QStringLiteral("将本页添加为课后作业"), {}, 230, 150},
        {"tag star",
         false,
         QStringLiteral("添加课堂重点"),
         QStringLiteral("养成好习惯，课后复习更高效"),
         {},
         230,
         150},
        {"login failed",
         false,
         {},
         QStringLiteral("登录白板服务器失败[错误码:-1000]"),
         {},
         230,
         150},
        {"paste", false, {}, QStringLiteral("只能粘贴文字/图片/PPT"), {}, 230, 150},
    };
    // Reasons 0 to 6 and a value far past them each supply the wide prompt's two content lines.
    for (const quint32 reason : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 99u}) {
        const auto [line, note] = WHView::stopReasonTexts(reason);
        cases.push_back({"stop notice, reason " + std::to_string(reason), true,
                         QStringLiteral("老师发起下课通知"), line, note, 320, 150});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WHYeahPrompt* p = c.second ? make<WHYeahPrompt2>() : make<WHYeahPrompt>();
        if (c.second)
            static_cast<WHYeahPrompt2*>(p)->setPrompt(36, c.title, c.content, c.content2,
                                                      QStringLiteral("投诉"),
                                                      QStringLiteral("确定下课"), {}, {});
        else
            p->setPrompt(30, c.title, c.content, QStringLiteral("取消"), QStringLiteral("确定"), {},
                         {});
        // setWidthRange lays the prompt out again, as the box width in the previous test shows, so
        // the cut check sees the final layout.
        p->setWidthRange(c.maxWidth, c.minWidth);
        EXPECT_EQ(cutTexts(p), std::vector<std::string>{});
        // The texts stay inside the box, above the buttons.
        const QRect box = p->boxRect();
        // toolButton can return null, and a missing or hidden item is skipped.
        for (const char* name : {"title", "content", "content2"}) {
            const ZQToolWidget* item = p->toolButton(name);
            if (!item || !item->isVisible()) continue;
            EXPECT_TRUE(box.contains(item->geometry())) << name;
            // The comparison is strict, so a text may not even touch the buttons' top row.
            EXPECT_LT(item->geometry().bottom(), p->toolButton("btn1")->geometry().top()) << name;
        }
        delete p;
    }

    auto* end = make<WHEndClassPrompt>();
    EXPECT_EQ(cutTexts(end), std::vector<std::string>{});
    auto* bye = make<WHGoodByePrompt>();
    EXPECT_EQ(cutTexts(bye), std::vector<std::string>{});
    auto* devices = make<WHTestEquipmentPrompt>();
    // The device prompt is checked in two states: after setDevices and after its timeout handler
    // has run.
    devices->setDevices(false, false);
    EXPECT_EQ(cutTexts(devices), std::vector<std::string>{});
    devices->on_timeout_close();
    EXPECT_EQ(cutTexts(devices), std::vector<std::string>{});

    for (const QString& text :
         {QStringLiteral("老师开始上课啦～"), QStringLiteral("上传照片失败，请检查网络"),
          QStringLiteral("课节未上满时长或休息次数用完，暂无法休息")}) {
        WHYeahMessage* m = make<WHYeahMessage>();
        m->showMessage(text, false);
        // The bubble is measured directly against bubbleRect, using the 14-pixel font and a fixed
        // alignment.
        EXPECT_FALSE(cutByBox(m->size(), pixelFont(14, false), m->bubbleRect(), 0x84, text))
            << text.toStdString();
        delete m;
    }
}

// Each trigger is fired twice: the first answer carries the prompt's type and the second carries
// 0, so answering clears the type but keeps the command and both payloads.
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
        // The timer is started by hand with an interval far longer than the test, so only the
        // invoked timeout fires it; afterwards it must have been stopped by the answer.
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
    // The bubble is the text's width plus 60, and its height is ascent plus descent plus 10.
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
        // The mask bounds only the bubble, so Qt shows the widget only there; the pixel two steps
        // above and to the left of the bubble must stay transparent.
        EXPECT_EQ(m.mask().boundingRect(), m.bubbleRect());
        m.showAndRepaint();
        const QImage shot = dovadavov_test::grabPaint(&m);
        EXPECT_GT(qAlpha(shot.pixel(m.bubbleRect().center())), 0);
        EXPECT_EQ(qAlpha(shot.pixel(m.bubbleRect().topLeft() - QPoint(2, 2))), 0);
    }
    // An empty text leaves both the mask and the bubble empty, and nothing is painted either at
    // the middle (200, 150) or near the bottom (200, 260).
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
    // Showing the message gives it focus; the last case needs this, because moving focus away is
    // what closes it.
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
    // Focus going to the line edit both hides the message and stops the timer, which firing the
    // timer does not do.
    other->setFocus();
    EXPECT_FALSE(m->isVisible());
    EXPECT_FALSE(timer->isActive());
}

}  // namespace
