#pragma once
// The classroom view's two thin bars, painted items only (their one child
// is none: the notice menu is the status bar's sibling).
//
// WHStatusBar: the left column. The "课堂公告" button pops up the notice menu
// with the last bar info; the lesson-duration label and value; three
// classmate slots, the student's own slot and the current time, made hidden
// and kept up to date all the same. A 5000 ms clock rewrites the time.
//
// WHTopStatusBar: the strip across the top with the teacher's avatar, name,
// microphone or volume picture and network picture, all hidden until the
// teacher is known (setTeacher). UI thread only.
#include <QFont>
#include <QPointer>
#include <QString>

#include "plugins/dovadavov/window/wh_message_bar.h"
#include "plugins/dovadavov/window/wh_widget_base.h"
#include "plugins/dovadavov/window/wh_yeah_menus.h"

class CounterTimer;

// The volume picture of a level: below 30, 60 and 120 the first three, else
// the fourth.
QString volumePicture(int level);
// The bars' text font at that pixel size.
QFont barFont(int pixels);
// The network picture of a quality: 1 to 4 the best to the worst, any other
// value the disabled one.
QString netQualityPicture(int quality);

class WHStatusBar : public WHWidgetBase {
    Q_OBJECT

public:
    explicit WHStatusBar(QWidget* parent);
    ~WHStatusBar() override;

    // Stores the info and pops the notice menu up beside "announcement".
    void setBarInfo(WHBarInfo info);
    WHBarInfo barInfo() const { return barInfo_; }
    void setLessonTime(QString text);
    void setCurrentTime(QString text);
    void setMyselfMicEnabled(bool enabled);

    QString lessonTime() const { return lessonTime_; }
    QString currentTime() const { return currentTime_; }
    WHYeahNoticeMenu* noticeMenu() const { return noticeMenu_; }
    CounterTimer* clockTimer() const { return clockTimer_; }

    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void relayout() override;

public slots:
    void on_user1_clicked();
    void on_user2_clicked();
    void on_user3_clicked();
    void on_myself_clicked();
    void on_announcement_clicked();
    void on_call();
    void on_timeout_to_synctime();

private:
    CounterTimer* clockTimer_;
    QString user1Name_;
    QString user2Name_;
    QString user3Name_;
    QString ownName_;
    QString lessonTime_;
    QString currentTime_;
    int usersAreaHeight_ = 530;
    QPointer<ZQUserButton> user1_;
    QPointer<ZQUserButton> user2_;
    QPointer<ZQUserButton> user3_;
    QPointer<ZQUserButton> myself_;
    QPointer<ZQPromptButton> announcement_;
    QPointer<WHYeahNoticeMenu> noticeMenu_;
    WHBarInfo barInfo_;
};

class WHTopStatusBar : public WHWidgetBase {
    Q_OBJECT

public:
    explicit WHTopStatusBar(QWidget* owner);

    void setTeacher(bool online, QString name, QString picture);
    void setName(QString name);
    void setTeacherPicture(QString picture);
    void setTeacherMicOn(bool on);
    void setVolume(int level);
    void setNetQuality(int quality);

    QString teacherName() const { return teacherName_; }
    int netQuality() const { return netQuality_; }
    int volume() const { return volume_; }

    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void relayout() override;

signals:
    void sigMicOn(bool on);
    void sigMicOnClicked();

public slots:
    void on_micOn_clicked();

private:
    QString teacherName_;
    QPointer<ZQToolImage> avatar_;
    QPointer<ZQToolText> nameItem_;
    QPointer<ZQToolButton> vol_;
    QPointer<ZQToolImage> net_;
    int netQuality_ = 0;
    int volume_ = 0;
};
