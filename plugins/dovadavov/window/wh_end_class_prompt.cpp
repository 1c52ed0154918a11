/*
 * Builds the two end-of-class overlays from items added to the base's tool container, places those
 * items at fixed offsets from a card centred in the widget, and paints a dimmed backdrop with the
 * card picture. Button, radio and timer signals are wired by name to slots that all end in sigCmd,
 * so the item names given to the add calls must match the names the connections use. relayout
 * positions items that already exist, so each constructor calls it only after adding them.
 */
#include "plugins/dovadavov/window/wh_end_class_prompt.h"

#include <QPainter>
#include <QTimer>

#include "plugins/dovadavov/window/string_connect.h"

namespace {

// Command values sent as the first argument of sigCmd; both prompts use the same ones.
constexpr int kCmdTimeout = 3;
constexpr int kCmdFirst = 4;
constexpr int kCmdSecond = 5;
constexpr int kCmdClose = 6;

QFont pixelFont(int pixels, bool bold) {
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// The top-left puts the card's middle on the widget's middle: a 278 by 257 card in an 800 by 600
// widget starts at (261, 171). In a widget smaller than the card the offsets go negative and the
// card spills over on both sides.
QRect centred(const QSize& card, int w, int h) {
    return QRect((w - card.width()) / 2, (h - card.height()) / 2, card.width(), card.height());
}

// The dimmed backdrop and the card picture stretched into the card.
void paintCard(QPainter& painter, const QRect& all, const QRect& card, const QString& picture) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setPen(Qt::NoPen);
    // Alpha 153 of 255 lays black at 60% opacity over the whole widget.
    painter.fillRect(all, QColor(0, 0, 0, 153));
    const QPixmap pm(picture);
    // A picture that fails to load leaves only the dimmed backdrop; otherwise the whole pixmap is
    // stretched onto the card, whatever its own size.
    if (!pm.isNull()) painter.drawPixmap(card, pm, pm.rect());
}

}  // namespace

// ------------------------------------------------------------ WHEndClassPrompt

WHEndClassPrompt::WHEndClassPrompt(QWidget* parent)
    : WHWidgetBase(parent),
      title_(QStringLiteral("请选择结束原因")),
      // ASCII opening parenthesis, full-width closing one, as shown to users.
      content_(
          QStringLiteral("(不足上课时长）\n结束课程后将无法再次进入教室,\n请考虑清楚后再操作哦~")),
      titleFont_(pixelFont(20, true)),
      contentFont_(pixelFont(12, false)),
      timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("whEndClassPrompt"));
    timer_->setObjectName(QStringLiteral("closeTimer"));
    setMouseTracking(true);
    ensureToolContainer();
    ZQToolWidgetContainer* items = toolContainer();

    // Each item's name is the one connectToolButton looks it up by below, so renaming one here
    // means renaming it there too.
    titleItem_ = items->addText(QStringLiteral("title"), QString(), titleFont_, 0x21);
    titleItem_->setTextColor(QColor(51, 51, 51, 255));
    titleItem_->setText(title_, true);
    contentItem_ = items->addText(QStringLiteral("content"), QString(), contentFont_, 0x21);
    contentItem_->setTextColor(QColor(51, 51, 51, 255));
    contentItem_->setText(content_, false);

    btnClose_ = items->addButton(QStringLiteral("btnClose"), QString(),
                                 QStringLiteral(":/theme/whiteboard/base_title_close.png"),
                                 QColor(), 0, 0, 0, 0);

    const QFont buttonFont = pixelFont(14, true);
    btn1_ =
        items->addPromptButton(QStringLiteral("btn1"), QString(), QString(), QColor(), 0, 0, 0, 0);
    btn1_->setBackground(QStringLiteral(":/theme/whiteboard/base_btn2.png"));
    btn1_->setText(QStringLiteral("取消"));
    btn1_->setFont(buttonFont);
    btn1_->setAlignment(0x84);
    btn1_->setTextColor(QColor(255, 165, 0, 255));
    btn2_ =
        items->addPromptButton(QStringLiteral("btn2"), QString(), QString(), QColor(), 0, 0, 0, 0);
    btn2_->setBackground(QStringLiteral(":/theme/whiteboard/base_btn.png"));
    btn2_->setText(QStringLiteral("确定"));
    btn2_->setFont(buttonFont);
    btn2_->setAlignment(0x84);
    btn2_->setTextColor(QColor(255, 255, 255, 255));
    // Confirm stays disabled until choose() records a reason.
    btn2_->setEnabled(false);

    const QString reasons[3] = {QStringLiteral("个人原因"), QStringLiteral("学生原因"),
                                QStringLiteral("网络、软件等其他原因")};
    for (int i = 0; i < 3; ++i) {
        // The names run radioBtn1 to radioBtn3, matching the connections below.
        radio_[i] = items->addRadioButton(QStringLiteral("radioBtn%1").arg(i + 1), QString(),
                                          QString(), QColor(), 0, 0, 0, 0);
        radio_[i]->setText(reasons[i]);
        radio_[i]->setFont(contentFont_);
        radio_[i]->setTextColor(QColor(51, 51, 51, 255));
    }

    relayout();
    // The strings carry the 2 (signal) and 1 (slot) prefixes that Qt's SIGNAL and SLOT macros add,
    // so a renamed slot breaks its connection only at run time.
    connectToolButton("btn1", "2clicked()", "1on_btn1_clicked()");
    connectToolButton("btn2", "2clicked()", "1on_btn2_clicked()");
    connectToolButton("btnClose", "2clicked()", "1on_btnClose_clicked()");
    connectToolButton("radioBtn1", "2clicked()", "1on_radioBtn1_clicked()");
    connectToolButton("radioBtn2", "2clicked()", "1on_radioBtn2_clicked()");
    connectToolButton("radioBtn3", "2clicked()", "1on_radioBtn3_clicked()");
    connectBySignature(timer_, "2timeout()", this, "1on_timeout_close()");
}

// Recomputed from the current size on each call, so painting and relayout agree after a resize.
QRect WHEndClassPrompt::cardRect() const {
    return centred(cardSize_, width(), height());
}

void WHEndClassPrompt::relayout() {
    const QRect card = cardRect();
    const int l = card.left();
    const int t = card.top();
    // Offsets are from the card's top-left: with the card at (261, 171) the title box starts at
    // (277, 189). Each item is held by a QPointer, so one that is already deleted is skipped.
    if (titleItem_) titleItem_->setGeometry(QRect(l + 16, t + 18, 180, 25));
    if (contentItem_) contentItem_->setGeometry(QRect(l + 16, t + 50, 180, 60));
    if (btnClose_) btnClose_->setGeometry(QRect(l + 247, t + 8, 22, 22));
    if (btn1_) btn1_->setGeometry(QRect(l + 35, t + 208, 100, 30));
    if (btn2_) btn2_->setGeometry(QRect(l + 149, t + 208, 100, 30));
    const int radioTops[3] = {125, 148, 170};
    for (int i = 0; i < 3; ++i)
        if (radio_[i]) radio_[i]->setGeometry(QRect(l + 33, t + radioTops[i], 220, 18));
}

// Clears the last answer before showing, so a reopened prompt starts with no radio selected and
// confirm disabled.
void WHEndClassPrompt::showPrompt() {
    reason_ = -1;
    for (const QPointer<ZQRadioButton>& radio : radio_)
        if (radio) radio->setSelected(false);
    if (btn2_) btn2_->setEnabled(false);
    update();
    showAndRepaint();
}

void WHEndClassPrompt::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCard(painter, rect(), cardRect(),
              QStringLiteral(":/theme/whiteboard/endClassPrompt_bg.png"));
    // drawBackground runs after paintCard, so whatever it draws lies over the card.
    drawBackground(&painter, QRectF(rect()));
}

// Every answer carries reason_ as it stands, or -1 if none was chosen, so cancel and close also
// report a chosen reason. reason_ is then reset, but the radio selection stays until showPrompt
// clears it.
void WHEndClassPrompt::answer(int command) {
    emit sigCmd(command, reason_);
    reason_ = -1;
    timer_->stop();
}

void WHEndClassPrompt::choose(int reason) {
    reason_ = reason;
    // Selects only the radio whose number equals reason: reason 2 selects radio_[1] and deselects
    // the other two.
    for (int i = 0; i < 3; ++i)
        if (radio_[i]) radio_[i]->setSelected(i + 1 == reason);
    if (btn2_) btn2_->setEnabled(true);
}

// Cancel answers 4.
void WHEndClassPrompt::on_btn1_clicked() {
    answer(kCmdFirst);
}

void WHEndClassPrompt::on_btn2_clicked() {
    answer(kCmdSecond);
}

void WHEndClassPrompt::on_btnClose_clicked() {
    answer(kCmdClose);
}

// A time-out answers 3.
void WHEndClassPrompt::on_timeout_close() {
    answer(kCmdTimeout);
}

// Radio n chooses reason n.
void WHEndClassPrompt::on_radioBtn1_clicked() {
    choose(1);
}

void WHEndClassPrompt::on_radioBtn2_clicked() {
    choose(2);
}

void WHEndClassPrompt::on_radioBtn3_clicked() {
    choose(3);
}

// ------------------------------------------------------------- WHGoodByePrompt

WHGoodByePrompt::WHGoodByePrompt(QWidget* parent) : WHWidgetBase(parent), timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("whGoodByePrompt"));
    timer_->setObjectName(QStringLiteral("closeTimer"));
    setMouseTracking(true);
    ensureToolContainer();
    ZQToolWidgetContainer* items = toolContainer();

    const QFont big = pixelFont(18, false);
    text1_ = items->addText(QStringLiteral("text1"), QString(), big, 0x21);
    text1_->setTextColor(QColor(94, 93, 93, 255));
    text1_->setText(QStringLiteral("下课了"), false);
    text2_ = items->addText(QStringLiteral("text2"), QString(), big, 0x21);
    text2_->setTextColor(QColor(94, 93, 93, 255));
    text2_->setText(QStringLiteral("同学再见!"), false);

    btn1_ =
        items->addPromptButton(QStringLiteral("btn1"), QString(), QString(), QColor(), 0, 0, 0, 0);
    btn1_->setText(QStringLiteral("请前往APP或服务号“Orvanto服务号”进行课后评价"));
    btn1_->setFont(pixelFont(12, false));
    btn1_->setAlignment(0x84);
    btn1_->setTextColor(QColor(102, 102, 102, 255));
    btn1_->setEnabled(false);

    relayout();
    connectToolButton("btn1", "2clicked()", "1on_btn1_clicked()");
    connectBySignature(timer_, "2timeout()", this, "1on_timeout_close()");
}

QRect WHGoodByePrompt::cardRect() const {
    return centred(cardSize_, width(), height());
}

void WHGoodByePrompt::relayout() {
    const QRect card = cardRect();
    const int l = card.left();
    const int t = card.top();
    if (text1_) text1_->setGeometry(QRect(l + 173, t + 70, 100, 25));
    if (text2_) text2_->setGeometry(QRect(l + 173, t + 96, 100, 25));
    if (btn1_) btn1_->setGeometry(QRect(l + 19, t + 193, 310, 15));
}

// timer_ is not single-shot, so on_timeout_close stops it after its first time-out. The stop here
// and the start after showing make a repeated showPrompt restart the full 3000 ms.
void WHGoodByePrompt::showPrompt() {
    timer_->stop();
    update();
    showAndRepaint();
    timer_->start(3000);
}

void WHGoodByePrompt::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCard(painter, rect(), cardRect(),
              QStringLiteral(":/theme/whiteboard/goodbyePrompt_bg.png"));
    drawBackground(&painter, QRectF(rect()));
}

void WHGoodByePrompt::on_btn1_clicked() {
    // The goodbye prompt's value is always 0.
    emit sigCmd(kCmdFirst, 0);
    timer_->stop();
}

void WHGoodByePrompt::on_timeout_close() {
    emit sigCmd(kCmdTimeout, 0);
    timer_->stop();
}
