// Painted items: mouse routing in name order with the 1 / -1 / 2 results,
// state pictures, tool tips, wrapping, the number tip, fragment backgrounds
// and the round avatar.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QToolTip>
#include <QWidget>

#include <memory>

#include "plugins/dovadavov/tests/support/classroom_test.h"
#include "plugins/dovadavov/window/zq_tool_widget.h"

namespace {

using dovadavov_test::ClassroomTest;

// The centre pixels of these three pictures show which picture was painted on top.
const QString kRed = QStringLiteral(":/theme/whiteboard/new_pen_red.png");
const QString kBlue = QStringLiteral(":/theme/whiteboard/new_pen_blue.png");
const QString kGreen = QStringLiteral(":/theme/whiteboard/new_pen_green.png");

// Samples the middle pixel of a resource picture, the value that painted pixels are compared
// against.
QRgb centreColour(const QString& path) {
    const QImage img = QPixmap(path).toImage();
    return img.pixel(img.width() / 2, img.height() / 2);
}

// Fixture: a 300 x 200 host widget and the container that draws items on it.
class ToolItems : public ClassroomTest {
protected:
    void SetUp() override {
        host_ = std::make_unique<QWidget>();
        host_->resize(300, 200);
        items_ = std::make_unique<ZQToolWidgetContainer>(host_.get());
    }
    // The container is released before its host widget.
    void TearDown() override {
        items_.reset();
        host_.reset();
        ClassroomTest::TearDown();
    }

    // Sends one event through the container; the result the host would see.
    // held: the buttons down during a move.
    int send(QEvent::Type type, const QPoint& pos, Qt::MouseButtons held = Qt::NoButton) {
        // Press and release events carry the left button; moves carry no button, and held gives
        // the buttons down. A press always holds the left button.
        const Qt::MouseButton b = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        if (type == QEvent::MouseButtonPress) held = Qt::LeftButton;
        QMouseEvent e(type, QPointF(pos), QPointF(pos), b, held, Qt::NoModifier);
        // The starting result is what the host sees when no item takes the event: -1 for a move
        // and 1 otherwise. An item that takes the event sets it to 2.
        int result = type == QEvent::MouseMove ? -1 : 1;
        if (type == QEvent::MouseButtonPress) items_->mousePressEvent(&e, &result);
        if (type == QEvent::MouseMove) items_->mouseMoveEvent(&e, &result);
        if (type == QEvent::MouseButtonRelease) items_->mouseReleaseEvent(&e, &result);
        return result;
    }

    // Adds a button by name with the given state picture list and places it at rect.
    ZQToolButton* button(const char* name, const QRect& rect, const QString& pictures = {}) {
        ZQToolButton* b =
            items_->addButton(QString::fromLatin1(name), QString(), pictures, QColor(), 0, 0, 0, 0);
        b->setGeometry(rect);
        return b;
    }

    // Paints the container onto a transparent image of the host's size, so pixels nobody painted
    // read alpha 0.
    QImage paint() {
        QImage img(host_->size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        items_->paint(&p);
        return img;
    }

    std::unique_ptr<QWidget> host_;
    std::unique_ptr<ZQToolWidgetContainer> items_;
};

TEST_F(ToolItems, OverlappingButtonsRouteByNameAndPaintInNameOrder) {
    // Created out of name order; "a" overlaps "b" and "c", which overlap too.
    ZQToolButton* c = button("c", QRect(40, 40, 60, 60), kBlue);
    ZQToolButton* a = button("a", QRect(0, 0, 60, 60), kRed);
    ZQToolButton* b = button("b", QRect(20, 20, 60, 60), kGreen);
    QSignalSpy ca(a, SIGNAL(clicked())), cb(b, SIGNAL(clicked())), cc(c, SIGNAL(clicked()));

    const QPoint all(50, 50);  // inside the three
    // Routing goes by name. Because a comes first, it takes the move even though it was created
    // second and lies under b and c.
    EXPECT_EQ(send(QEvent::MouseMove, all), 2);
    EXPECT_EQ(items_->current(), a);
    EXPECT_EQ(send(QEvent::MouseButtonPress, all), 2);
    EXPECT_TRUE(a->state() & ZQToolButton::Pressed);
    EXPECT_FALSE(b->state() & ZQToolButton::Pressed);
    // The release on a clicks it once; b and c get nothing.
    EXPECT_EQ(send(QEvent::MouseButtonRelease, all), 2);
    EXPECT_EQ(ca.count(), 1);
    EXPECT_EQ(cb.count() + cc.count(), 0);

    // Out of "a" but inside "b" and "c": "b" answers and becomes current.
    EXPECT_EQ(send(QEvent::MouseMove, QPoint(70, 70)), 2);
    // At (70, 70) the point is no longer inside a, so b, next by name, answers the move and hover
    // passes from a to b.
    EXPECT_EQ(items_->current(), b);
    EXPECT_FALSE(a->state() & ZQToolButton::Hover);
    EXPECT_TRUE(b->state() & ZQToolButton::Hover);
    EXPECT_FALSE(c->state() & ZQToolButton::Hover);

    // Only the current item sees a release.
    EXPECT_EQ(send(QEvent::MouseButtonRelease, QPoint(5, 5)), 1);
    // The point (5, 5) is outside the current item b, so a is not clicked again.
    EXPECT_EQ(ca.count(), 1);

    // No item: a move keeps -1 and clears current, a press keeps 1.
    EXPECT_EQ(send(QEvent::MouseMove, QPoint(250, 150)), -1);
    EXPECT_EQ(items_->current(), nullptr);
    EXPECT_EQ(send(QEvent::MouseButtonPress, QPoint(250, 150)), 1);

    // Later names on top: the shared pixel shows "c".
    EXPECT_EQ(paint().pixel(all), centreColour(kBlue));
    // At (30, 30) only a and b overlap, and b, painted after a, shows.
    EXPECT_EQ(paint().pixel(QPoint(30, 30)), centreColour(kGreen));
}

TEST_F(ToolItems, InactiveHiddenAndImagesTakeNothing) {
    ZQToolButton* hidden = button("a", QRect(0, 0, 50, 50), kRed);
    hidden->setVisible(false);
    items_->addImage(QStringLiteral("b"), kBlue, QColor(), 0, 0, 0, 0)
        ->setGeometry(QRect(0, 0, 50, 50));
    // The hidden button takes nothing, and the image paints but never takes events.
    EXPECT_EQ(send(QEvent::MouseButtonPress, QPoint(10, 10)), 1);
    EXPECT_EQ(send(QEvent::MouseMove, QPoint(10, 10)), -1);
    EXPECT_EQ(paint().pixel(10, 10), centreColour(kBlue));

    hidden->setVisible(true);
    // With the container inactive, even a visible button takes no press and nothing is painted.
    items_->setActive(false);
    EXPECT_EQ(send(QEvent::MouseButtonPress, QPoint(10, 10)), 1);
    EXPECT_EQ(paint().pixel(10, 10), qRgba(0, 0, 0, 0));
}

TEST_F(ToolItems, SameNameReplacesTheFirstItem) {
    ZQToolButton* first = button("x", QRect(0, 0, 50, 50), kRed);
    // A second add with the same name takes over the name; the first button stays a child of the
    // host.
    ZQToolButton* second = button("x", QRect(100, 0, 50, 50), kBlue);
    EXPECT_EQ(items_->button(QStringLiteral("x")), second);
    EXPECT_EQ(first->parent(), host_.get());
    QSignalSpy spy(first, SIGNAL(clicked()));
    send(QEvent::MouseButtonPress, QPoint(10, 10));
    send(QEvent::MouseButtonRelease, QPoint(10, 10));
    // The first button no longer receives events or paints: its press and release click nothing
    // and its pixel stays empty.
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(paint().pixel(10, 10), qRgba(0, 0, 0, 0));
    // An item deleted by hand drops out of the map.
    delete second;
    EXPECT_EQ(items_->button(QStringLiteral("x")), nullptr);
    // setButtonVisible returns false for a name that is no longer in the map.
    EXPECT_FALSE(items_->setButtonVisible("x", true));
}

TEST_F(ToolItems, DraggingOffAButtonEmitsNothing) {
    ZQToolButton* a = button("a", QRect(0, 0, 50, 50));
    ZQToolButton* b = button("b", QRect(100, 0, 50, 50));
    QSignalSpy ca(a, SIGNAL(clicked())), cb(b, SIGNAL(clicked()));
    // Pressed inside, dragged out, released outside: the press look goes.
    send(QEvent::MouseButtonPress, QPoint(10, 10));
    // With the left button held, moving away returns -1 and the pressed look stays.
    EXPECT_EQ(send(QEvent::MouseMove, QPoint(80, 80), Qt::LeftButton), -1);
    EXPECT_TRUE(a->state() & ZQToolButton::Pressed);
    // Releasing outside clears the pressed state without a click.
    EXPECT_EQ(send(QEvent::MouseButtonRelease, QPoint(80, 80)), 1);
    EXPECT_FALSE(a->state() & ZQToolButton::Pressed);
    // Pressed on "a", dragged onto "b" and released there: neither clicks.
    send(QEvent::MouseButtonPress, QPoint(10, 10));
    send(QEvent::MouseMove, QPoint(110, 10), Qt::LeftButton);
    // While a holds the press, moving over b does not set hover on b.
    EXPECT_FALSE(b->state() & ZQToolButton::Hover);
    send(QEvent::MouseButtonRelease, QPoint(110, 10));
    EXPECT_EQ(ca.count() + cb.count(), 0);
    EXPECT_FALSE(a->state() & ZQToolButton::Pressed);
    // After the release, moves route by position again.
    EXPECT_EQ(send(QEvent::MouseMove, QPoint(110, 10)), 2);
    // Once the button is released, moves reach b by position again and b becomes current.
    EXPECT_EQ(items_->current(), b);
}

TEST_F(ToolItems, DisabledButtonKeepsStateBitsButNeverClicks) {
    // The four parts are the normal, hover, pressed and disabled pictures, in that order.
    ZQToolButton* b = button("b", QRect(0, 0, 50, 50), QStringLiteral("n|h|p|d"));
    // setButtonDisabled returns true only when it changes the state. The same value again, or an
    // unknown name, returns false.
    EXPECT_TRUE(items_->setButtonDisabled("b", true));
    EXPECT_FALSE(items_->setButtonDisabled("b", true));
    EXPECT_FALSE(items_->setButtonDisabled("missing", true));
    QSignalSpy spy(b, SIGNAL(clicked()));
    b->setChecked(true);
    send(QEvent::MouseMove, QPoint(10, 10));
    send(QEvent::MouseButtonPress, QPoint(10, 10));
    // While disabled, the button still gains the hover and pressed bits, and the state is exactly
    // those two. The picture shown is the disabled one.
    EXPECT_EQ(b->state(), ZQToolButton::Hover | ZQToolButton::Pressed);
    EXPECT_EQ(b->statePicture(), QStringLiteral("d"));
    send(QEvent::MouseButtonRelease, QPoint(10, 10));
    // A release on a disabled button emits no click.
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(items_->setButtonDisabled("b", false));
    send(QEvent::MouseButtonPress, QPoint(10, 10));
    send(QEvent::MouseButtonRelease, QPoint(10, 10));
    // Enabled again, one press and release clicks once.
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(ToolItems, StateListsAndTheirFallbacks) {
    struct Case {
        const char* stateList;
        const char* normal;
        const char* hover;
        const char* pressed;
        const char* disabled;
    };
    // Each row gives a list and the picture shown for each state. Missing or empty parts fall back
    // to the normal part, and an empty list gives empty pictures.
    const Case cases[] = {
        {"n|h|p|d", "n", "h", "p", "d"},
        {"n||p", "n", "n", "p", "n"},  // an empty hover part falls
                                       // back to normal
        {"n|h", "n", "h", "n", "n"},
        {"n", "n", "n", "n", "n"},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stateList);
        ZQToolButton b(host_.get());
        b.setGeometry(QRect(0, 0, 50, 50));
        b.setPixmaps(QString::fromLatin1(c.stateList));
        EXPECT_EQ(b.statePicture(), QLatin1String(c.normal));
        QMouseEvent in(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
        // The events go straight to the button with a null result pointer.
        b.mouseMoveEvent(&in, nullptr);
        EXPECT_EQ(b.statePicture(), QLatin1String(c.hover));
        b.mousePressEvent(&in, nullptr);
        EXPECT_EQ(b.statePicture(), QLatin1String(c.pressed));
        b.setEnabled(false);
        EXPECT_EQ(b.statePicture(), QLatin1String(c.disabled));
        b.setEnabled(true);
        // Checked shows the pressed picture; unchecking clears hover.
        b.mouseReleaseEvent(&in, nullptr);
        // The release above ends the press, so the pressed picture shown after setChecked comes
        // from the checked state alone.
        b.setChecked(true);
        EXPECT_EQ(b.statePicture(), QLatin1String(c.pressed));
        b.setChecked(false);
        // Unchecking leaves no bits set, hover included, even though the mouse last moved inside.
        EXPECT_EQ(b.state(), 0);
    }
    // Fewer parts than four change only the pictures given.
    ZQToolButton b(host_.get());
    b.setPixmaps(QStringLiteral("n|h|p|d"));
    // A one-part list replaces only the normal picture; hover and disabled keep h and d.
    b.setPixmaps(QStringLiteral("x"));
    EXPECT_EQ(b.pixmap(0), QStringLiteral("x"));
    EXPECT_EQ(b.pixmap(1), QStringLiteral("h"));
    EXPECT_EQ(b.pixmap(3), QStringLiteral("d"));
}

TEST_F(ToolItems, HoverShowsTheToolTip) {
    // The host is shown so that the tool tip can appear.
    host_->show();
    ZQToolButton* b = button("b", QRect(10, 10, 40, 40));
    b->setToolTip(QStringLiteral("普通笔"));
    send(QEvent::MouseMove, QPoint(20, 20));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("普通笔"));
    send(QEvent::MouseMove, QPoint(200, 150));
    EXPECT_FALSE(b->state() & ZQToolButton::Hover);
    // The tip is hidden so it does not carry over into later tests.
    QToolTip::hideText();
}

TEST_F(ToolItems, TextWrapsAtTheWidthLessTwenty) {
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(14);
    const QFontMetrics fm(font);
    ZQToolText* t = items_->addText(QStringLiteral("t"), QString(), font, 0x21);
    // At 90 wide, lines break once their width reaches 70, the width less 20.
    t->setGeometry(QRect(0, 0, 90, 40));

    const QString longText = QStringLiteral("abcdefghij klmnopqrst uvwxyz 0123456789 ABCDEFGHIJ");
    ASSERT_GT(fm.horizontalAdvance(longText), 90);
    t->setText(longText, true);
    // Joining the lines gives back the original text, so no character or space is dropped at a
    // break.
    const QStringList lines = t->shownText().split(QLatin1Char('\n'));
    ASSERT_GT(lines.size(), 2);
    EXPECT_EQ(lines.join(QString()), longText);
    for (int i = 0; i + 1 < lines.size(); ++i) {
        // Every line but the last reaches 70 and would fall under 70 without its last character.
        // The break therefore comes right after the character that reaches 70.
        EXPECT_GE(fm.horizontalAdvance(lines[i]), 70) << i;
        EXPECT_LT(fm.horizontalAdvance(lines[i].chopped(1)), 70) << i;
    }

    // Wider than 70 but within 90: whole.
    QString fits = QStringLiteral("abcdefgh");
    while (fm.horizontalAdvance(fits) <= 70) fits += QLatin1Char('m');
    // The loop makes the string wider than 70, and the assert keeps it within 90.
    ASSERT_LE(fm.horizontalAdvance(fits), 90);
    t->setText(fits, true);
    // Such a text is not wrapped, because breaking starts only when the text is wider than the
    // whole 90.
    EXPECT_EQ(t->shownText(), fits);

    // Without wrapping the text stays whole, also after a new rectangle.
    t->setText(longText, false);
    // With wrapping off, a new rectangle leaves the text whole.
    t->setGeometry(QRect(0, 0, 60, 40));
    EXPECT_EQ(t->shownText(), longText);
    // A new rectangle rewraps a wrapping text.
    t->setText(longText, true);
    const int at60 = static_cast<int>(t->shownText().count(QLatin1Char('\n')));
    // At 200 wide the text needs fewer breaks than at 60.
    t->setGeometry(QRect(0, 0, 200, 40));
    EXPECT_LT(t->shownText().count(QLatin1Char('\n')), at60);

    // Characters outside the BMP are never cut in half.
    QString emoji;
    // Twenty characters outside the BMP, each stored as a surrogate pair.
    for (int i = 0; i < 20; ++i) emoji += QString::fromUcs4(U"\U0001F600");
    t->setGeometry(QRect(0, 0, 60, 40));
    t->setText(emoji, true);
    for (const QString& line : t->shownText().split(QLatin1Char('\n'))) {
        if (!line.isEmpty()) {
            // No line starts with a low surrogate, so no pair is split across a break.
            EXPECT_FALSE(line.front().isLowSurrogate());
        }
    }
}

TEST_F(ToolItems, TextTakesPressesAndClicksOnPress) {
    ZQToolText* t = items_->addText(QStringLiteral("t"), QString(), QFont(), 0x84);
    t->setGeometry(QRect(0, 0, 50, 20));
    QSignalSpy spy(t, SIGNAL(clicked()));
    // A text item answers a press with 2 and emits clicked on the press itself.
    EXPECT_EQ(send(QEvent::MouseButtonPress, QPoint(5, 5)), 2);
    EXPECT_EQ(spy.count(), 1);
    t->setEnabled(false);
    // When disabled it still takes the press and returns 2, but emits nothing.
    EXPECT_EQ(send(QEvent::MouseButtonPress, QPoint(5, 5)), 2);
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(ToolItems, NumberTipIsHalvedIntoTheTopRightCorner) {
    ZQToolButton* b = button("b", QRect(100, 50, 40, 40));
    // The reference colour is the middle pixel of the tip picture.
    const QRgb tip = centreColour(QStringLiteral(":/theme/whiteboard/numbertip.png"));
    b->setTipText(QStringLiteral("3"));
    // With tip text set, the tip is drawn 20 x 20, from x 119 to 138 and y 50 to 69. The button
    // has no pictures, so pixels outside the tip stay transparent.
    const QImage img = paint();
    // 20 x 20 at (100 + 19, 50): its inner corner pixels are the tip's fill.
    EXPECT_EQ(img.pixel(119 + 3, 50 + 3), tip);
    EXPECT_EQ(img.pixel(119 + 16, 50 + 16), tip);
    // (118, 53) lies just left of the tip and (122, 71) lies below it.
    EXPECT_EQ(qAlpha(img.pixel(118, 53)), 0);
    EXPECT_EQ(qAlpha(img.pixel(122, 71)), 0);
    // An empty tip text draws no tip.
    b->setTipText(QString());
    EXPECT_EQ(qAlpha(paint().pixel(122, 53)), 0);
}

TEST_F(ToolItems, PromptButtonDrawsTheFragmentOfItsState) {
    const QString bg = QStringLiteral(":/theme/whiteboard/base_btn.png");
    // The background holds the four state fragments side by side, each sampled in the middle of
    // its 35-pixel column.
    const QImage picture = QPixmap(bg).toImage();
    ZQPromptButton* b =
        items_->addPromptButton(QStringLiteral("b"), QString(), QString(), QColor(), 0, 0, 0, 0);
    b->setGeometry(QRect(0, 0, 100, 30));
    b->setBackground(bg);
    b->setChecked(true);  // not used by this kind
    const QPoint mid(50, 15);
    // Fragment i is sampled at x = i * 35 + 17 on row 15.
    const auto fragment = [&](int i) { return picture.pixel(i * 35 + 17, 15); };
    // State index 0 is normal; hover, press and disable move it to 1, 2 and 3.
    EXPECT_EQ(b->stateIndex(), 0);
    EXPECT_EQ(paint().pixel(mid), fragment(0));
    send(QEvent::MouseMove, mid);
    EXPECT_EQ(paint().pixel(mid), fragment(1));
    send(QEvent::MouseButtonPress, mid);
    EXPECT_EQ(paint().pixel(mid), fragment(2));
    // Disabled shows the fourth fragment even with the press still down.
    b->setEnabled(false);
    EXPECT_EQ(paint().pixel(mid), fragment(3));
    // A plain picture is stretched whole.
    b->setBackground(kRed);
    EXPECT_EQ(paint().pixel(mid), centreColour(kRed));
}

TEST_F(ToolItems, RadioMarkFollowsSelection) {
    ZQRadioButton* r =
        items_->addRadioButton(QStringLiteral("r"), QString(), QString(), QColor(), 0, 0, 0, 0);
    // The row is 18 high, so the 12-high mark is centred at y 10 + (18 - 12) / 2 = 13.
    r->setGeometry(QRect(10, 10, 100, 18));
    EXPECT_EQ(r->alignment(), 5);
    const QPoint mark(16, 19);  // middle of the 12 x 12 mark at (10, 13)
    EXPECT_EQ(paint().pixel(mark), centreColour(r->normalMark()));
    // Selecting the button swaps in the selected mark.
    r->setSelected(true);
    EXPECT_EQ(paint().pixel(mark), centreColour(r->selectedMark()));
}

TEST_F(ToolItems, UserButtonIsRoundWithABadge) {
    ZQUserButton* u =
        items_->addUserButton(QStringLiteral("u"), QString(), kRed, QColor(), 0, 0, 0, 0);
    EXPECT_TRUE(u->avatar().isNull());  // no rectangle yet
    // Setting the 64 x 64 rectangle builds the avatar from the picture.
    u->setGeometry(QRect(0, 0, 64, 64));
    ASSERT_EQ(u->avatar().size(), QSize(64, 64));
    const QImage avatar = u->avatar().toImage();
    // The avatar is clipped to a circle: the corner pixel (3, 3) is transparent and the centre
    // keeps the picture.
    EXPECT_EQ(qAlpha(avatar.pixel(3, 3)), 0);
    EXPECT_EQ(avatar.pixel(32, 32), centreColour(kRed));
    EXPECT_EQ(u->micBadge().size(), QSize(21, 21));
    const QImage img = paint();
    // The centre of the 21 x 21 badge, (10, 10), lands at (54, 54), so the badge's top-left corner
    // is at (44, 44).
    EXPECT_EQ(img.pixel(54, 54), u->micBadge().toImage().pixel(10, 10));
    u->setVisible(false);
    // A hidden user button paints nothing.
    EXPECT_EQ(qAlpha(paint().pixel(32, 32)), 0);
}

}  // namespace
