#pragma once
// Pop-up panels of the classroom window. Each takes the keyboard focus and
// closes when it loses it.
//
// WHYeahPenMenu: six colour dots; a click hides the menu, then emits
// sigSelectCmd(0..5). WHYeahEraseMenu: three eraser sizes (sigSelectCmd(0..2))
// and a clear row (sigClearCmd()). Both emit sigSelectCmd(-1) when they lose
// the focus. The dots are painted by the menus; their buttons are invisible
// hit areas.
//
// WHYeahNoticeMenu: the lesson notice card, 413 wide and 324, 385 or 445 high
// after its optional parts; it closes itself 5000 ms after showAt, on a click
// of its call button (sigCallCmd()) or when it loses the focus. UI thread only.
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include "plugins/dovadavov/window/wh_widget_base.h"

class QTimer;

class WHYeahPenMenu : public WHWidgetBase {
    Q_OBJECT

public:
    explicit WHYeahPenMenu(QWidget* parent = nullptr);

    int selectedIndex() const { return selectedIndex_; }
    QString title() const { return title_; }
    QPixmap menuBackground() const { return background_; }
    QColor color(int index) const;

signals:
    void sigSelectCmd(int index);

public slots:
    void on_clickbtn0();
    void on_clickbtn1();
    void on_clickbtn2();
    void on_clickbtn3();
    void on_clickbtn4();
    void on_clickbtn5();

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void select(int index);

    int selectedIndex_ = 0;
    QString title_;
    QFont font_;
    int width_ = 196;
    int height_ = 142;
    QPixmap background_;
    QColor colors_[6];
};

class WHYeahEraseMenu : public WHWidgetBase {
    Q_OBJECT

public:
    explicit WHYeahEraseMenu(QWidget* parent = nullptr);

    int selectedIndex() const { return selectedIndex_; }
    QString title() const { return title_; }
    QPixmap menuBackground() const { return background_; }

signals:
    void sigSelectCmd(int index);
    void sigClearCmd();

public slots:
    void on_clickbtn0();
    void on_clickbtn1();
    void on_clickbtn2();
    void on_clickclearbtn();

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void select(int index);

    int selectedIndex_ = 0;
    QString title_;
    QFont font_;
    int width_ = 196;
    int height_ = 142;
    QPixmap background_;
};

class WHYeahNoticeMenu : public WHWidgetBase {
    Q_OBJECT

public:
    explicit WHYeahNoticeMenu(QWidget* parent = nullptr);

    // Fills the card: the four lesson texts (wrapped), the contact text and
    // whether the call button shows; the next-lesson notice shows when given.
    void setNoticeInfo(const QString& lessonName, const QString& lessonTime,
                       const QString& lessonStatus, const QString& nextLessonNotice,
                       const QString& teacherName, const QString& weChatId, bool showCall);
    // Shows or hides the call button and sizes the card for its parts.
    void setCallVisible(bool visible);
    // Shows the card at (x, y) in its parent, takes the focus and restarts
    // the 5000 ms close.
    void showAt(int x, int y);

    bool isCallVisible() const { return callVisible_; }
    // The background picture for the parts shown.
    QString backgroundPath() const;

signals:
    void sigCallCmd();

public slots:
    void on_clickcallbtn();
    void on_timeout_close();

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool nextNoticeShown() const;

    int x_ = 0;
    int y_ = 0;
    int width_ = 413;
    int height_ = 445;
    bool callVisible_ = false;
    QPointer<ZQToolText> lessonName_;
    QPointer<ZQToolText> lessonTime_;
    QPointer<ZQToolText> lessonStatus_;
    QPointer<ZQToolText> nextLessonNotice_;
    QPointer<ZQToolText> consultantText_;
    QPointer<ZQToolButton> callButton_;
    QTimer* closeTimer_;
};
