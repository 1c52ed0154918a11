#pragma once
// WHMessageBar: the class-break strip over the top of the page area. It says
// that break time has come and counts the minutes and seconds down to the
// end of the break, one tick a second; reaching zero stops the count and
// nothing else. Hidden until showBreak. On destruction it stops the host's
// wave engine. UI thread only.
//
// WHBarInfo: the lesson and contact texts that the view keeps and the status
// bar hands to its notice menu.
#include <QImage>
#include <QPointer>
#include <QString>

#include "plugins/dovadavov/window/wh_widget_base.h"

class CounterTimer;
class WHEventReport;

struct WHBarInfo {
    QString nextLessonNotice;
    QString lessonName;
    QString lessonTime;
    QString lessonStatus;
    QString consultantNick;
    QString consultantWechat;
    QString consultantMobile;
    int lessonState = 0;    // 0 before the teacher came, 1 in class, 2 after the teacher left
    int noticeBlocked = 1;  // the view shows the notice only at 0
};

// n / 60, "分", n % 60, "秒", signed and without leading zeros ("9分29秒").
QString countdownText(qint64 seconds);

class WHMessageBar : public WHWidgetBase {
    Q_OBJECT

public:
    // Click reports go through the owner (wh_event_report.h).
    explicit WHMessageBar(QWidget* owner);
    ~WHMessageBar() override;

    // 0 shows "0分0秒" without a count; any other value counts down from its
    // low 32 bits. Shows the bar either way.
    void showBreak(qint64 seconds);
    void hideBar();

    int remainingSeconds() const { return remaining_; }
    CounterTimer* countdownTimer() const { return countdown_; }
    QImage logo() const { return logo_; }

    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void relayout() override;

signals:
    void sigResumeClicked();
    void sigBreakClicked();

public slots:
    void on_timeout();
    void on_resume_clicked();
    void on_break_clicked();

private:
    void setCountdownText(const QString& text);
    void startCountdown(int seconds);

    WHEventReport* reporter_ = nullptr;
    QImage logo_;
    QPointer<ZQToolButton> speaker_;
    QPointer<ZQToolText> text1_;
    QPointer<ZQToolText> text2_;
    QPointer<ZQToolText> text3_;
    CounterTimer* countdown_;
    int remaining_ = 0;
};
