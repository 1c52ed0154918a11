/*
 * Implements three pop-up panels on WHWidgetBase: pen colour and eraser menus, and a lesson notice
 * card. Each menu paints its own dots over a fixed-size background and sets invisible tool buttons
 * at the dot positions; a button's clicked() reaches a slot by name, which hides the menu and then
 * emits the choice. The notice card keeps QPointer handles to text items and a call button made in
 * its constructor. setNoticeInfo fills them, setCallVisible resizes the card, and showAt shows it
 * and starts a close timer. Focus loss hides any of them.
 */
#include "plugins/dovadavov/window/wh_yeah_menus.h"

#include <QPainter>
#include <QTimer>

#include "plugins/dovadavov/window/string_connect.h"

namespace {

// Uses a pixel size rather than a point size, so text height matches the fixed pixel geometry used
// throughout.
QFont pixelFont(int pixels) {
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(pixels);
    font.setBold(false);
    return font;
}

// The menu background at exactly width x height.
QPixmap menuPicture(const QString& path, int width, int height) {
    // A picture that fails to load stays null and is returned unscaled; the paint events then skip
    // drawing it.
    QPixmap picture(path);
    if (!picture.isNull() && picture.size() != QSize(width, height))
        picture = picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return picture;
}

void setHints(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

// Saves and restores the painter's pen and font, so the dots and texts drawn next keep their own
// settings.
void drawTitle(QPainter& painter, const QRect& rect, const QFont& font, const QString& text) {
    const QPen pen = painter.pen();
    const QFont oldFont = painter.font();
    painter.setPen(QColor(42, 46, 51, 255));
    painter.setFont(font);
    painter.drawText(rect, 0x24, text);
    painter.setPen(pen);
    painter.setFont(oldFont);
}

// Invisible hit areas over the painted dots.
ZQToolButton* addHitArea(ZQToolWidgetContainer* items, const QString& name, const QRect& rect) {
    // Empty texts and pictures make a button that shows nothing; only its geometry matters, as the
    // click target over a painted dot.
    ZQToolButton* button = items->addButton(name, QString(), QString(), QColor(), 0, 0, 0, 0);
    button->setChecked(false);
    button->setGeometry(rect);
    return button;
}

}  // namespace

// --------------------------------------------------------------- WHYeahPenMenu

WHYeahPenMenu::WHYeahPenMenu(QWidget* parent)
    : WHWidgetBase(parent),
      title_(QStringLiteral("画图笔")),
      font_(pixelFont(14)),
      colors_{QColor(235, 103, 103, 255), QColor(69, 149, 230, 255), QColor(76, 82, 92, 255),
              QColor(252, 185, 50, 255),  QColor(94, 189, 94, 255),  QColor(190, 121, 224, 255)} {
    // Strong focus lets the menu take the keyboard focus, which focusOutEvent relies on to close
    // it when the user clicks elsewhere.
    setFocusPolicy(Qt::StrongFocus);
    background_ =
        menuPicture(QStringLiteral(":/theme/whiteboard/new_menu_pen_bg.png"), width_, height_);
    // Scales the background to width_ x height_ first, so paintEvent draws it 1:1 over rect().
    setGeometryAndRelayout(QRect(0, 0, width_, height_));
    ensureToolContainer();
    // Two rows of three 44 px cells; index 4, for example, gives column 1 and row 1, so x = 31 +
    // 49 = 80 and y = 41 + 44 = 85. paintEvent uses the same formula, so each hit area starts at
    // its dot's top-left corner.
    for (int i = 0; i < 6; ++i)
        addHitArea(toolContainer(), QString::number(i),
                   QRect(31 + 49 * (i % 3), 41 + 44 * (i / 3), 44, 44));
    // The slot and signal texts use Qt's string form. A button that does not exist makes the call
    // return false and leaves that dot without an action.
    connectToolButton("0", "2clicked()", "1on_clickbtn0()");
    connectToolButton("1", "2clicked()", "1on_clickbtn1()");
    connectToolButton("2", "2clicked()", "1on_clickbtn2()");
    connectToolButton("3", "2clicked()", "1on_clickbtn3()");
    connectToolButton("4", "2clicked()", "1on_clickbtn4()");
    connectToolButton("5", "2clicked()", "1on_clickbtn5()");
}

// An index outside 0..5 gives an invalid QColor instead of reading past the array.
QColor WHYeahPenMenu::color(int index) const {
    return index >= 0 && index < 6 ? colors_[index] : QColor();
}

void WHYeahPenMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    setHints(painter);
    if (!background_.isNull()) painter.drawPixmap(rect(), background_, background_.rect());
    drawTitle(painter, QRect(6, 11, 178, 23), font_, title_);
    // Draws each 30 px dot at its cell origin.
    for (int i = 0; i < 6; ++i) {
        const int x = 31 + 49 * (i % 3);
        const int y = 41 + 44 * (i / 3);
        painter.setPen(Qt::NoPen);
        // The 44 px halo starts 7 px up and left, because (44 - 30) / 2 = 7, so it is centred on
        // the 30 px dot.
        if (i == selectedIndex_) {
            QColor halo = colors_[i];
            halo.setAlpha(30);
            painter.setBrush(halo);
            painter.drawEllipse(x - 7, y - 7, 44, 44);
        }
        painter.setBrush(colors_[i]);
        painter.drawEllipse(x, y, 30, 30);
    }
}

// Emits -1 after hiding, telling listeners the menu closed without a choice.
void WHYeahPenMenu::focusOutEvent(QFocusEvent* event) {
    WHWidgetBase::focusOutEvent(event);
    hideAndRepaint();
    emit sigSelectCmd(-1);
}

// Hides before emitting, so a slot that reopens or moves the menu sees it already closed.
void WHYeahPenMenu::select(int index) {
    hideAndRepaint();
    emit sigSelectCmd(index);
}

void WHYeahPenMenu::on_clickbtn0() {
    select(0);
}
void WHYeahPenMenu::on_clickbtn1() {
    select(1);
}
void WHYeahPenMenu::on_clickbtn2() {
    select(2);
}
void WHYeahPenMenu::on_clickbtn3() {
    select(3);
}
void WHYeahPenMenu::on_clickbtn4() {
    select(4);
}
void WHYeahPenMenu::on_clickbtn5() {
    select(5);
}

// ------------------------------------------------------------- WHYeahEraseMenu

WHYeahEraseMenu::WHYeahEraseMenu(QWidget* parent)
    : WHWidgetBase(parent), title_(QStringLiteral("白板擦")), font_(pixelFont(14)) {
    setFocusPolicy(Qt::StrongFocus);
    background_ =
        menuPicture(QStringLiteral(":/theme/whiteboard/new_menu_erase_bg.png"), width_, height_);
    setGeometryAndRelayout(QRect(0, 0, width_, height_));
    ensureToolContainer();
    // Three 44 px cells in one row: x = 24, 73 and 122, all at y = 43.
    for (int i = 0; i < 3; ++i)
        addHitArea(toolContainer(), QString::number(i), QRect(24 + 49 * i, 43, 44, 44));
    // The clear row's hit area is the same rectangle in which paintEvent draws its text.
    addHitArea(toolContainer(), QStringLiteral("clear"), QRect(6, 100, 178, 35));
    connectToolButton("clear", "2clicked()", "1on_clickclearbtn()");
    connectToolButton("0", "2clicked()", "1on_clickbtn0()");
    connectToolButton("1", "2clicked()", "1on_clickbtn1()");
    connectToolButton("2", "2clicked()", "1on_clickbtn2()");
}

void WHYeahEraseMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    setHints(painter);
    if (!background_.isNull()) painter.drawPixmap(rect(), background_, background_.rect());
    drawTitle(painter, QRect(6, 13, 178, 23), font_, title_);
    {
        // The block saves the pen and font and restores them afterwards, so the orange clear text
        // does not colour the dots drawn after it.
        const QPen pen = painter.pen();
        const QFont font = painter.font();
        painter.setPen(QColor(255, 140, 14, 255));
        painter.setFont(pixelFont(14));
        painter.drawText(QRect(6, 100, 178, 35), 0x84, QStringLiteral("清屏"));
        painter.setPen(pen);
        painter.setFont(font);
    }
    // Dot diameters 6, 16 and 30: the canvas's eraser sizes.
    static const int kInset[3] = {19, 14, 7};
    static const int kDiameter[3] = {6, 16, 30};
    // Each inset is (44 - diameter) / 2, which gives 19, 14 and 7, so every dot sits in the middle
    // of its 44 px cell and halo.
    for (int i = 0; i < 3; ++i) {
        const int x = 24 + 49 * i;
        const int y = 43;
        painter.setPen(Qt::NoPen);
        if (i == selectedIndex_) {
            painter.setBrush(QColor(159, 182, 209, 30));
            painter.drawEllipse(x, y, 44, 44);
        }
        painter.setBrush(QColor(76, 82, 92, 255));
        painter.drawEllipse(x + kInset[i], y + kInset[i], kDiameter[i], kDiameter[i]);
    }
}

// Like the pen menu, losing focus hides the menu and reports -1.
void WHYeahEraseMenu::focusOutEvent(QFocusEvent* event) {
    WHWidgetBase::focusOutEvent(event);
    hideAndRepaint();
    emit sigSelectCmd(-1);
}

void WHYeahEraseMenu::select(int index) {
    hideAndRepaint();
    emit sigSelectCmd(index);
}

void WHYeahEraseMenu::on_clickbtn0() {
    select(0);
}
void WHYeahEraseMenu::on_clickbtn1() {
    select(1);
}
void WHYeahEraseMenu::on_clickbtn2() {
    select(2);
}

// Clearing is its own signal, not a sigSelectCmd index, so it does not change the chosen size.
void WHYeahEraseMenu::on_clickclearbtn() {
    hideAndRepaint();
    emit sigClearCmd();
}

// ------------------------------------------------------------ WHYeahNoticeMenu

WHYeahNoticeMenu::WHYeahNoticeMenu(QWidget* parent)
    : WHWidgetBase(parent), closeTimer_(new QTimer(this)) {
    closeTimer_->setObjectName(QStringLiteral("closeTimer"));
    setFocusPolicy(Qt::StrongFocus);
    // The card starts 445 high; setCallVisible later resizes it to fit the parts that are shown.
    setGeometryAndRelayout(QRect(0, 0, width_, height_));
    ensureToolContainer();
    ZQToolWidgetContainer* items = toolContainer();

    // One row per text item: where its QPointer is stored, its item name, font pixels, text flags,
    // colour, rectangle and whether it wraps.
    struct TextRow {
        QPointer<ZQToolText>* member;
        const char* name;
        int pixels;
        int flags;
        QColor color;
        QRect rect;
        bool wrap;
    };
    const TextRow rows[] = {
        {&lessonName_, "lessonName", 24, 0x24, QColor(254, 146, 42, 255), QRect(54, 32, 319, 30),
         true},
        {&lessonTime_, "lessonTime", 24, 0x21, QColor(51, 51, 51, 255), QRect(114, 68, 270, 30),
         true},
        {&lessonStatus_, "lessonStatus", 18, 0x24, QColor(51, 51, 51, 255),
         QRect(104, 121, 233, 60), true},
        {&nextLessonNotice_, "nextLessonNotice", 18, 0x24, QColor(51, 51, 51, 255),
         QRect(104, 195, 233, 60), true},
        {&consultantText_, "consultantText", 16, 0x21, QColor(51, 51, 51, 255),
         QRect(84, 279, 260, 80), false},
    };
    for (const TextRow& row : rows) {
        ZQToolText* text = items->addText(QString::fromLatin1(row.name), QString(),
                                          pixelFont(row.pixels), row.flags);
        text->setAlignment(row.flags);
        text->setTextColor(row.color);
        text->setText(QString(), row.wrap);
        // The next-lesson notice starts hidden, so nextNoticeShown() stays false until
        // setNoticeInfo gives it text.
        if (row.member == &nextLessonNotice_) text->setVisible(false);
        text->setGeometry(row.rect);
        *row.member = text;
    }

    // callVisible_ starts false, so the button is made hidden until setCallVisible(true).
    callButton_ =
        items->addButton(QStringLiteral("call"), QString(),
                         QStringLiteral(":/theme/whiteboard/exitclass.png"), QColor(), 0, 0, 0, 0);
    callButton_->setFont(pixelFont(20));
    callButton_->setAlignment(0x84);
    callButton_->setText(QStringLiteral("呼叫学生"));
    callButton_->setTextColor(QColor(249, 122, 0, 255));
    callButton_->setGeometry(QRect(141, 367, 143, 47));
    callButton_->setVisible(callVisible_);

    connectToolButton("call", "2clicked()", "1on_clickcallbtn()");
    // The timer's timeout() closes the card; showAt starts it.
    connectBySignature(closeTimer_, "2timeout()", this, "1on_timeout_close()");
}

// A QPointer that is null or an item that is hidden both count as not shown. Height, background,
// bullets and contact-text position all depend on this.
bool WHYeahNoticeMenu::nextNoticeShown() const {
    return nextLessonNotice_ && nextLessonNotice_->isVisible();
}

void WHYeahNoticeMenu::setNoticeInfo(const QString& lessonName, const QString& lessonTime,
                                     const QString& lessonStatus, const QString& nextLessonNotice,
                                     const QString& teacherName, const QString& weChatId,
                                     bool showCall) {
    if (lessonName_) lessonName_->setText(lessonName, true);
    if (lessonTime_) lessonTime_->setText(lessonTime, true);
    if (lessonStatus_) lessonStatus_->setText(lessonStatus, true);
    // The notice's visibility must be set before setCallVisible below, because the height and
    // contact position it picks depend on it.
    if (nextLessonNotice_) {
        nextLessonNotice_->setText(nextLessonNotice, true);
        nextLessonNotice_->setVisible(!nextLessonNotice.isEmpty());
    }
    // Built even when the names are empty; the labels then show with nothing after them.
    const QString consultant = QStringLiteral("上课过程中如遇到问题，请联系：\n教务老师：") +
                               teacherName + QStringLiteral("\n微信号：") + weChatId;
    if (consultantText_) consultantText_->setText(consultant, false);
    setCallVisible(showCall);
}

void WHYeahNoticeMenu::setCallVisible(bool visible) {
    callVisible_ = visible;
    if (callButton_) callButton_->setVisible(visible);
    const bool next = nextNoticeShown();
    // With the call button the card is 445 high; without it, 385 if the next-lesson notice shows,
    // else 324.
    height_ = visible ? 445 : (next ? 385 : 324);
    // Keeps the position last stored by showAt, so resizing does not move the card.
    setGeometryAndRelayout(QRect(x_, y_, width_, height_));
    // Without the notice the contact text moves up 63 px, from 279 to 216, into the notice's
    // space.
    if (consultantText_) consultantText_->setGeometry(QRect(84, next ? 279 : 216, 260, 80));
    update();
}

void WHYeahNoticeMenu::showAt(int x, int y) {
    // Stopping the timer and then starting it again gives each showAt a full 5000 ms, even when
    // the card is already open.
    closeTimer_->stop();
    x_ = x;
    y_ = y;
    setGeometryAndRelayout(QRect(x_, y_, width_, height_));
    setFocus();
    update();
    showAndRepaint();
    closeTimer_->start(5000);
}

QString WHYeahNoticeMenu::backgroundPath() const {
    // Picks one of three pictures to match the card heights set in setCallVisible; without the
    // notice, one picture serves whether or not the call button shows.
    if (!nextNoticeShown()) return QStringLiteral(":/theme/whiteboard/new_menu_notice_bg3.png");
    return callVisible_ ? QStringLiteral(":/theme/whiteboard/new_menu_notice_bg2.png")
                        : QStringLiteral(":/theme/whiteboard/new_menu_notice_bg.png");
}

void WHYeahNoticeMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Loaded again on every paint, so it always matches the current parts after setCallVisible
    // changes them.
    const QPixmap background(backgroundPath());
    if (!background.isNull()) painter.drawPixmap(rect(), background, background.rect());
    setHints(painter);
    painter.setPen(QColor(51, 51, 51, 255));
    painter.setBrush(Qt::black);
    // Bullet dots beside the status row (top 121) and, when shown, the notice row (top 195).
    painter.drawEllipse(81, 128, 10, 10);
    if (nextNoticeShown()) painter.drawEllipse(81, 202, 10, 10);
    // Paints the items directly instead of through drawBackground, so the base background field is
    // not drawn here.
    if (toolContainer()) toolContainer()->paint(&painter);
}

// Stops the timer so a pending timeout does not run on a card that is already hidden. This panel
// emits nothing on focus loss.
void WHYeahNoticeMenu::focusOutEvent(QFocusEvent* event) {
    WHWidgetBase::focusOutEvent(event);
    closeTimer_->stop();
    hideAndRepaint();
}

// Hides before emitting, as the menus do.
void WHYeahNoticeMenu::on_clickcallbtn() {
    hideAndRepaint();
    emit sigCallCmd();
}

void WHYeahNoticeMenu::on_timeout_close() {
    hideAndRepaint();
}
