/*
 * Runs the class-break strip. The constructor builds a speaker button and three hidden texts.
 * showBreak fills the middle text and starts a repeating one-second CounterTimer, and each
 * on_timeout tick counts remaining_ down and rewrites that text until it reaches zero. The two
 * click slots report and log the click, emit their signal and hide the bar, which also stops the
 * count. Painting fills a flat colour, puts the logo at the top right and draws the items over it.
 */
#include "plugins/dovadavov/window/wh_message_bar.h"

#include <QPainter>

#include "base/log/zellog.h"
#include "platform/ostrel/wave_engine.h"
#include "plugins/dovadavov/window/string_connect.h"
#include "plugins/dovadavov/window/wh_event_report.h"
#include "wbcommon/counter_timer.h"

// C++ division truncates toward zero, so 61 gives "1分1秒" and -61 gives "-1分-1秒", with the sign on
// both parts.
QString countdownText(qint64 seconds) {
    return QString::number(seconds / 60) + QStringLiteral("分") + QString::number(seconds % 60) +
           QStringLiteral("秒");
}

WHMessageBar::WHMessageBar(QWidget* owner)
    : WHWidgetBase(owner),
      reporter_(eventReportOf(owner)),
      logo_(QStringLiteral(":/theme/whiteboard/message_logo.png")),
      countdown_(new CounterTimer(this)) {
    // A null owner is only logged and construction goes on; the click slots then rely on their
    // reporter_ null check.
    if (!owner) {
        CZelLog("ZelElk", 1, "wh-statusbar", __LINE__, "WHMessageBar::WHMessageBar")
            << "bug !!! WHTopStatusBar::WHVideoBar owner is null";
    }
    setFocusPolicy(Qt::StrongFocus);
    ensureToolContainer();
    ZQToolWidgetContainer* items = toolContainer();
    // The item names given here ("vol", "text1" to "text3") are the keys relayout places them by,
    // so a rename must be made in both places.
    speaker_ = items->addButton(QStringLiteral("vol"), QString(),
                                QStringLiteral(":/theme/whiteboard/message_speaker.png"), QColor(),
                                0, 0, 0, 0);

    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(20);
    font.setBold(false);
    // Each text starts hidden, and only showBreak makes them visible.
    auto text = [&](const char* name, const QString& value, const QColor& color) {
        ZQToolText* t = items->addText(QString::fromLatin1(name), QString(), font, 0x81);
        t->setTextColor(color);
        t->setText(value, true);
        t->setVisible(false);
        return t;
    };
    const QColor grey(102, 102, 102, 255);
    text1_ = text("text1", QStringLiteral("课间休息时间到，请听老师安排进行课间休息。"), grey);
    text2_ = text("text2", QStringLiteral("9分29秒"), QColor(255, 81, 80, 255));
    text3_ = text("text3", QStringLiteral("后课间休息结束。"), grey);

    // The "2" and "1" prefixes are the forms Qt's SIGNAL() and SLOT() macros produce; names are
    // matched at run time, so a renamed slot fails only when connecting.
    connectBySignature(countdown_, "2timeout()", this, "1on_timeout()");
    update();
}

WHMessageBar::~WHMessageBar() {
    countdown_->stop();
    comptr<IZQWaveEngine> engine = zqWaveEngine();
    if (engine) engine->stop();
}

void WHMessageBar::setCountdownText(const QString& text) {
    if (text2_) text2_->setText(text, true);
}

void WHMessageBar::startCountdown(int seconds) {
    remaining_ = seconds;
    // Stopping first makes a repeated call restart the one-second period from now instead of
    // keeping the old phase.
    countdown_->stop();
    countdown_->setSingleShot(false);
    countdown_->setInterval(1000);
    countdown_->start();
}

void WHMessageBar::showBreak(qint64 seconds) {
    // Zero shows the final text and stops any running count without starting one, so remaining_
    // keeps its previous value.
    if (seconds == 0) {
        setCountdownText(QStringLiteral("0分0秒"));
        countdown_->stop();
    } else {
        // The text is set at once, so the full time shows before the first tick: 600 shows
        // "10分0秒", and one second later it shows "9分59秒".
        setCountdownText(countdownText(seconds));
        startCountdown(static_cast<int>(static_cast<quint32>(seconds)));
    }
    for (ZQToolText* t : {text1_.data(), text2_.data(), text3_.data()})
        if (t) t->setVisible(true);
    showAndRepaint();
    update();
}

void WHMessageBar::hideBar() {
    countdown_->stop();
    hideAndRepaint();
}

// Trace from remaining_ 2: the first tick leaves 1 and shows "0分1秒"; the second leaves 0, stops
// the timer and shows "0分0秒".
void WHMessageBar::on_timeout() {
    --remaining_;
    if (remaining_ <= 0) {
        countdown_->stop();
        setCountdownText(QStringLiteral("0分0秒"));
    } else {
        setCountdownText(countdownText(remaining_));
    }
    update();
}

void WHMessageBar::on_resume_clicked() {
    if (reporter_)
        reporter_->onZelRpt_Event("WHMessageBar::on_resume_clicked", "ClassResume_WHMessageBar",
                                  "click", "lesson");
    CZelLog("ZelBreakClass", 1, "wh-statusbar", __LINE__, "WHMessageBar::on_resume_clicked")
        << "WHMessageBar::on_resume_clicked";
    // Emitting before hideBar means receivers connected directly run while the bar is still shown
    // and the count is still running.
    emit sigResumeClicked();
    hideBar();
}

void WHMessageBar::on_break_clicked() {
    if (reporter_)
        reporter_->onZelRpt_Event("WHMessageBar::on_break_clicked", "ClassBreak_WHMessageBar",
                                  "click", "lesson");
    CZelLog("ZelBreakClass", 1, "wh-statusbar", __LINE__, "WHMessageBar::on_break_clicked")
        << "WHMessageBar::on_break_clicked";
    // Same order as on_resume_clicked, with its own report name and signal.
    emit sigBreakClicked();
    hideBar();
}

void WHMessageBar::drawBackground(QPainter* painter, const QRectF& rect) {
    if (!painter) return;
    painter->fillRect(rect, QColor(255, 208, 146, 255));
    // Drawn after the fill and before the items, flush with the right edge at the top, so the
    // items lie over the logo where they overlap.
    if (!logo_.isNull()) painter->drawImage(QPoint(width() - logo_.width(), 0), logo_);
    if (toolContainer()) toolContainer()->paint(painter);
}

void WHMessageBar::relayout() {
    // The positions are fixed and do not depend on the bar's size. The texts sit end to end: text1
    // from x 51 to 471, text2 to 551 and text3 to 711. Changing one width means moving the items
    // after it.
    setToolButtonGeometry("vol", QRect(16, 34, 26, 21));
    setToolButtonGeometry("text1", QRect(51, 32, 420, 27));
    setToolButtonGeometry("text2", QRect(471, 32, 80, 27));
    setToolButtonGeometry("text3", QRect(551, 32, 160, 27));
}
