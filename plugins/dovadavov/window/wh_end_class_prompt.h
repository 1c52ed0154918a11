#pragma once
// Overlays that end the class: each dims the whole widget and shows a card
// in its centre, and answers with sigCmd(command, value): 3 time-out, 4 first
// button, 5 second button, 6 close button.
//
// WHEndClassPrompt asks for the reason before the class ends early: three
// radio choices (reasons 1, 2, 3; -1 while none is chosen), "取消" (4),
// "确定" (5, enabled once a reason is chosen) and a close button (6). Nothing
// starts its timer.
//
// WHGoodByePrompt says goodbye and answers 3 by itself 3000 ms after
// showPrompt; its one button is disabled. UI thread only.
#include <QFont>
#include <QPointer>
#include <QSize>
#include <QString>

#include "plugins/dovadavov/window/wh_widget_base.h"

class QTimer;

class WHEndClassPrompt : public WHWidgetBase {
    Q_OBJECT

public:
    explicit WHEndClassPrompt(QWidget* parent = nullptr);

    // No reason chosen, confirm disabled; shows the prompt.
    void showPrompt();
    int reason() const { return reason_; }
    // The card, centred in the widget.
    QRect cardRect() const;

    void relayout() override;

signals:
    void sigCmd(int command, int reason);

public slots:
    void on_btn1_clicked();
    void on_btn2_clicked();
    void on_btnClose_clicked();
    void on_timeout_close();
    void on_radioBtn1_clicked();
    void on_radioBtn2_clicked();
    void on_radioBtn3_clicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void answer(int command);
    void choose(int reason);

    QSize cardSize_{278, 257};
    int reason_ = -1;
    QString title_;
    QString content_;
    QPointer<ZQToolText> titleItem_;
    QPointer<ZQToolText> contentItem_;
    QPointer<ZQToolButton> btnClose_;
    QPointer<ZQPromptButton> btn1_;
    QPointer<ZQPromptButton> btn2_;
    QPointer<ZQRadioButton> radio_[3];
    QFont titleFont_;
    QFont contentFont_;
    QTimer* timer_;
};

class WHGoodByePrompt : public WHWidgetBase {
    Q_OBJECT

public:
    explicit WHGoodByePrompt(QWidget* parent = nullptr);

    // Shows the prompt and (re)starts the 3000 ms close.
    void showPrompt();
    QRect cardRect() const;

    void relayout() override;

signals:
    void sigCmd(int command, int value);

public slots:
    void on_btn1_clicked();
    void on_timeout_close();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize cardSize_{347, 223};
    QPointer<ZQToolText> text1_;
    QPointer<ZQToolText> text2_;
    QPointer<ZQPromptButton> btn1_;
    QTimer* timer_;
};
