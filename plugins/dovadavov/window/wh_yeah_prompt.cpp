/*
 * Implements modal-style prompts and a transient message bubble on WHWidgetBase. WHYeahPrompt dims
 * its whole area and centres a white box holding a title, one or two content texts, a close button
 * and two buttons. setTexts stores the texts and payloads, then relayout sizes the box from the
 * measured text widths. Each button or the timeout calls answer, which emits sigCmd with the
 * stored type, a command number and both payloads. WHYeahPrompt2 adds the second content text and
 * a 400 px column. WHYeahMessage paints a bubble near the bottom or centre, masks the widget to
 * it, and hides on release, focus loss or a 3000 ms timer.
 */
#include "plugins/dovadavov/window/wh_yeah_prompt.h"

#include <QBitmap>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

#include "plugins/dovadavov/window/string_connect.h"

namespace {

// Command numbers sent by answer through sigCmd: timeout, first button, second button, close
// button.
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

// An empty text measures 0, so a missing title or content never widens the column.
int textWidth(const QFontMetrics& fm, const QString& text) {
    return text.isEmpty() ? 0 : fm.horizontalAdvance(text);
}

}  // namespace

// ---------------------------------------------------------------- WHYeahPrompt

WHYeahPrompt::WHYeahPrompt(QWidget* parent) : WHYeahPrompt(parent, false) {}

// The column limit is 400 px when a second content text exists, else 230 px. setWidthRange can
// change it later.
WHYeahPrompt::WHYeahPrompt(QWidget* parent, bool withContent2)
    : WHWidgetBase(parent),
      titleFont_(pixelFont(18, true)),
      contentFont_(pixelFont(14, false)),
      closeTimer_(new QTimer(this)),
      maxTextWidth_(withContent2 ? 400 : 230) {
    closeTimer_->setObjectName(QStringLiteral("closeTimer"));
    // Move events then arrive without a pressed button, and the base forwards them to the items.
    setMouseTracking(true);
    ensureToolContainer();
    ZQToolWidgetContainer* items = toolContainer();

    titleItem_ = items->addText(QStringLiteral("title"), QString(), titleFont_, 0x84);
    titleItem_->setAlignment(0x84);
    titleItem_->setTextColor(QColor(85, 84, 84, 255));

    // With two content texts the content uses different flags from the centred title and buttons,
    // the same flags as the second content.
    const int contentFlags = withContent2 ? 0x81 : 0x84;
    contentItem_ = items->addText(QStringLiteral("content"), QString(), contentFont_, 0x84);
    contentItem_->setAlignment(contentFlags);
    contentItem_->setTextColor(QColor(51, 51, 51, 255));
    if (withContent2) {
        content2Item_ = items->addText(QStringLiteral("content2"), QString(), contentFont_, 0x84);
        content2Item_->setAlignment(0x81);
        content2Item_->setTextColor(QColor(51, 51, 51, 255));
    }

    btnClose_ = items->addButton(QStringLiteral("btnClose"), QString(),
                                 QStringLiteral(":/theme/whiteboard/base_title_close.png"),
                                 QColor(), 0, 0, 0, 0);

    // btn1 and btn2 differ only in name, background picture and text colour; they share one font
    // and alignment.
    const QFont buttonFont = pixelFont(14, false);
    btn1_ =
        items->addPromptButton(QStringLiteral("btn1"), QString(), QString(), QColor(), 0, 0, 0, 0);
    btn1_->setBackground(QStringLiteral(":/theme/whiteboard/base_btn2.png"));
    btn1_->setFont(buttonFont);
    btn1_->setAlignment(0x84);
    btn1_->setTextColor(QColor(255, 165, 0, 255));
    btn2_ =
        items->addPromptButton(QStringLiteral("btn2"), QString(), QString(), QColor(), 0, 0, 0, 0);
    btn2_->setBackground(QStringLiteral(":/theme/whiteboard/base_btn.png"));
    btn2_->setFont(buttonFont);
    btn2_->setAlignment(0x84);
    btn2_->setTextColor(QColor(255, 255, 255, 255));

    // Each button's clicked() reaches the matching slot, which goes through answer.
    connectToolButton("btn1", "2clicked()", "1on_btn1_clicked()");
    connectToolButton("btn2", "2clicked()", "1on_btn2_clicked()");
    connectToolButton("btnClose", "2clicked()", "1on_btnClose_clicked()");
    connectBySignature(closeTimer_, "2timeout()", this, "1on_timeout_close()");
}

void WHYeahPrompt::setPrompt(int type, const QString& title, const QString& content,
                             const QString& btn1Text, const QString& btn2Text,
                             const QVariant& payload1, const QVariant& payload2) {
    // Passes an empty second content, which relayout gives no height, so the one-text prompt keeps
    // its layout.
    setTexts(type, title, content, QString(), btn1Text, btn2Text, payload1, payload2);
}

void WHYeahPrompt::setTexts(int type, const QString& title, const QString& content,
                            const QString& content2, const QString& btn1Text,
                            const QString& btn2Text, const QVariant& payload1,
                            const QVariant& payload2) {
    // Stores type and payloads for answer, and texts for relayout's measurements, before anything
    // is laid out.
    type_ = type;
    title_ = title;
    content_ = content;
    content2_ = content2;
    payload1_ = payload1;
    payload2_ = payload2;
    if (titleItem_) titleItem_->setText(title_, true);
    if (contentItem_) contentItem_->setText(content_, true);
    if (content2Item_) content2Item_->setText(content2_, true);
    if (btn1_) btn1_->setText(btn1Text);
    if (btn2_) btn2_->setText(btn2Text);
    // Lays out the new texts before the repaint, so the box is never drawn at the old size.
    relayout();
    update();
}

void WHYeahPrompt::setWidthRange(int maxTextWidth, int minTextWidth) {
    maxTextWidth_ = maxTextWidth;
    minTextWidth_ = minTextWidth;
    relayout();
    update();
}

QRect WHYeahPrompt::boxRect() const {
    // Centres the box: in an 800 x 600 widget a 280 x 300 box starts at (260, 150).
    return QRect((width() - boxSize_.width()) / 2, (height() - boxSize_.height()) / 2,
                 boxSize_.width(), boxSize_.height());
}

void WHYeahPrompt::relayout() {
    const QFontMetrics titleMetrics(titleFont_);
    const QFontMetrics contentMetrics(contentFont_);
    const int wTitle = textWidth(titleMetrics, title_);
    const int wContent = textWidth(contentMetrics, content_);
    const int wContent2 = textWidth(contentMetrics, content2_);
    // The column is as wide as the widest text, at least minTextWidth_ and capped at
    // maxTextWidth_. With a 230 limit, a widest of 180 and a minimum of 120 give 180; a widest of
    // 500 gives 230, and the text wraps.
    const int widest = std::max({wTitle, wContent, wContent2});
    int columnWidth = maxTextWidth_;
    if (widest <= maxTextWidth_) columnWidth = std::max(widest, minTextWidth_);
    // A width range of 0 or less still gives whole lines, never a division by 0.
    const int lineWidth = std::max(columnWidth, 1);
    // 50 px margins on each side; the content and button rows start at left + 50.
    const int boxWidth = columnWidth + 100;

    // Checks that the close button exists and is visible; when it is shown, it adds a 40 px strip
    // at the top.
    const bool closeShown = btnClose_ && btnClose_->isVisible();
    int h = closeShown ? 40 : 0;
    // The heights follow the prompt's fonts; where a fallback font with taller
    // lines draws the characters (the designed font lacks them), the text's
    // own lines, which would otherwise be cut at the edges of their boxes.
    const int titleHeight = std::max(titleMetrics.ascent() + titleMetrics.descent(),
                                     titleItem_ ? titleItem_->textHeight(boxWidth) : 0);
    if (!title_.isEmpty()) h += titleHeight + 19;
    if (titleItem_) titleItem_->setVisible(!title_.isEmpty());

    auto contentHeight = [&](int w, const ZQToolText* item) {
        // Counts lines by rounding up. Content 500 px wide in a 230 px column gives 500 / 230 = 2,
        // plus 1 for the remainder, so 3 lines, each ascent + descent, with leading between them.
        const int lines = w / lineWidth + (w % lineWidth ? 1 : 0);
        return std::max(lines * (contentMetrics.ascent() + contentMetrics.descent()) +
                            (lines - 1) * contentMetrics.leading(),
                        item ? item->textHeight(columnWidth) : 0);
    };
    const int contentH = contentHeight(wContent, contentItem_);
    const int content2H = contentHeight(wContent2, content2Item_);
    if (!content_.isEmpty()) h += 14 + contentH;
    if (contentItem_) contentItem_->setVisible(!content_.isEmpty());
    if (!content2_.isEmpty()) h += 14 + content2H;
    if (content2Item_) content2Item_->setVisible(!content2_.isEmpty());

    // The extra 84 is 32 px above the buttons, 30 px of button and 22 px below them.
    boxSize_ = QSize(boxWidth, h + 84);
    const QRect box = boxRect();
    const int left = box.left();
    int y = box.top();
    if (closeShown) {
        // A 22 px square, 9 px from the right edge and 8 px from the top of the box.
        btnClose_->setGeometry(QRect(left + boxWidth - 31, box.top() + 8, 22, 22));
        y += 40;
    }
    if (titleItem_ && !title_.isEmpty()) {
        y += 19;
        titleItem_->setGeometry(QRect(left, y, boxWidth, titleHeight));
        y += titleHeight;
    }
    if (contentItem_ && !content_.isEmpty()) {
        y += 14;
        contentItem_->setGeometry(QRect(left + 50, y, columnWidth, contentH));
        y += contentH;
    }
    if (content2Item_ && !content2_.isEmpty()) {
        y += 14;
        content2Item_->setGeometry(QRect(left + 50, y, columnWidth, content2H));
        y += content2H;
    }
    y += 32;
    // Two buttons share the column with a 10 px gap. A 230 column gives bw = 110: btn1 spans left
    // + 50 to left + 160, and btn2 spans left + 170 to left + 280.
    const int bw = (columnWidth - 10) / 2;
    if (btn1_) btn1_->setGeometry(QRect(left + 50, y, bw, 30));
    if (btn2_) btn2_->setGeometry(QRect(left + 60 + bw, y, bw, 30));
}

void WHYeahPrompt::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setPen(Qt::NoPen);
    // Darkens the whole widget with black at alpha 153 of 255, then draws the white box above it.
    painter.fillRect(rect(), QColor(0, 0, 0, 153));
    painter.setBrush(QColor(255, 255, 255, 255));
    painter.drawRoundedRect(boxRect(), 5.0, 5.0);
    // Draws the base background and then the items on top of the box.
    drawBackground(&painter, QRectF(rect()));
}

// Emits first and then resets type_ to 0. Stopping the timer keeps a pending timeout from sending
// a second answer.
void WHYeahPrompt::answer(int command) {
    emit sigCmd(type_, command, payload1_, payload2_);
    type_ = 0;
    closeTimer_->stop();
}

void WHYeahPrompt::on_btn1_clicked() {
    answer(kCmdFirst);
}

void WHYeahPrompt::on_btn2_clicked() {
    answer(kCmdSecond);
}

void WHYeahPrompt::on_btnClose_clicked() {
    answer(kCmdClose);
}

void WHYeahPrompt::on_timeout_close() {
    // Reports the timeout with its own command, so listeners can tell it from a click.
    answer(kCmdTimeout);
}

// --------------------------------------------------------------- WHYeahPrompt2

WHYeahPrompt2::WHYeahPrompt2(QWidget* parent) : WHYeahPrompt(parent, true) {}

void WHYeahPrompt2::setPrompt(int type, const QString& title, const QString& content,
                              const QString& content2, const QString& btn1Text,
                              const QString& btn2Text, const QVariant& payload1,
                              const QVariant& payload2) {
    // Same flow as WHYeahPrompt::setPrompt, but keeps the second content text.
    setTexts(type, title, content, content2, btn1Text, btn2Text, payload1, payload2);
}

// --------------------------------------------------------------- WHYeahMessage

WHYeahMessage::WHYeahMessage(QWidget* parent)
    : WHWidgetBase(parent),
      font_(pixelFont(14, false)),
      closeTimer_(new QTimer(this)),
      bubbleTop_(static_cast<int>(0.8 * height())) {
    closeTimer_->setObjectName(QStringLiteral("closeTimer"));
    // The timer's timeout() hides the bubble; showMessage starts it.
    connectBySignature(closeTimer_, "2timeout()", this, "1on_timeout_close()");
}

// Horizontally centred at the current bubble size; empty text gives a zero-size rectangle.
QRect WHYeahMessage::bubbleRect() const {
    return QRect((width() - bubbleWidth_) / 2, bubbleTop_, bubbleWidth_, bubbleHeight_);
}

// Stopping the timer before starting it gives each new message a full 3000 ms.
void WHYeahMessage::showMessage(const QString& text, bool centred) {
    closeTimer_->stop();
    centred_ = centred;
    text_ = text;
    setFocus();
    relayout();
    update();
    closeTimer_->start(3000);
}

void WHYeahMessage::relayout() {
    const int h = height();
    // The bubble top is 50 px above the bottom when 20% of the height is under 50, else at 80% of
    // the height. A height of 200 gives 150; a height of 600 gives 480.
    bubbleTop_ = 50.0 > 0.2 * h ? h - 50 : static_cast<int>(0.8 * h);
    if (!text_.isEmpty()) {
        const QFontMetrics fm(font_);
        // 30 px padding on each side of the measured text, and 10 px added to the line height.
        bubbleWidth_ = fm.horizontalAdvance(text_) + 60;
        bubbleHeight_ = fm.ascent() + 10 + fm.descent();
    } else {
        bubbleWidth_ = 0;
        bubbleHeight_ = 0;
    }
    // A centred message replaces the bottom position with the vertical middle.
    if (centred_) bubbleTop_ = (h - bubbleHeight_) / 2;

    // Only the bubble shows and takes the mouse.
    if (size().isEmpty()) return;
    // Returns before making a pixmap of an empty size.
    QPixmap shape(size());
    shape.fill(Qt::transparent);
    if (!text_.isEmpty()) {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 255));
        p.drawRoundedRect(bubbleRect(), 5.0, 5.0);
    }
    // The mask keeps only the opaque rounded rectangle, so clicks outside it go to what lies
    // beneath.
    setMask(shape.mask());
}

void WHYeahMessage::paintEvent(QPaintEvent*) {
    // With no text nothing is drawn.
    if (text_.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 128));
    const QRect bubble = bubbleRect();
    painter.drawRoundedRect(bubble, 5.0, 5.0);
    painter.setPen(QColor(255, 255, 255, 255));
    painter.setFont(font_);
    painter.drawText(bubble, 0x84, text_);
}

void WHYeahMessage::mouseReleaseEvent(QMouseEvent* event) {
    // Lets the items see the release first, then hides. Because of the mask, only releases on the
    // bubble reach here.
    WHWidgetBase::mouseReleaseEvent(event);
    hideAndRepaint();
}

// Stops the timer so a pending timeout does not run on a bubble that is already hidden.
void WHYeahMessage::focusOutEvent(QFocusEvent* event) {
    WHWidgetBase::focusOutEvent(event);
    closeTimer_->stop();
    hideAndRepaint();
}

void WHYeahMessage::on_timeout_close() {
    hideAndRepaint();
}
