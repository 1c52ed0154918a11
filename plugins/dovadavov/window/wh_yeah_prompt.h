#pragma once
// The view's question boxes and toast message.
//
// WHYeahPrompt dims the whole widget and shows a white box sized from its
// texts: a close button, a bold title, the content and two buttons. Every
// answer is sigCmd(type, command, payload1, payload2) with the type and the
// payloads the caller gave setPrompt, and command 3 (time-out), 4 (first
// button), 5 (second button) or 6 (close button); after an answer the type
// reads 0. The prompt does not hide itself: its owner does.
//
// WHYeahPrompt2 adds a second content text, left-aligned contents and a wider
// text range.
//
// WHYeahMessage is a short white text on a dark bubble, near the bottom or in
// the middle, that hides itself 3000 ms after showMessage, on a click or when
// it loses the focus. UI thread only.
#include <QFont>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QVariant>

#include "plugins/dovadavov/window/wh_widget_base.h"

class QTimer;

class WHYeahPrompt : public WHWidgetBase {
    Q_OBJECT

public:
    explicit WHYeahPrompt(QWidget* parent = nullptr);

    void setPrompt(int type, const QString& title, const QString& content, const QString& btn1Text,
                   const QString& btn2Text, const QVariant& payload1, const QVariant& payload2);
    // The widest a text line may be, and the least width of the text column.
    void setWidthRange(int maxTextWidth, int minTextWidth);

    int type() const { return type_; }
    QSize boxSize() const { return boxSize_; }
    // The box, centred in the widget.
    QRect boxRect() const;
    int maxTextWidth() const { return maxTextWidth_; }
    int minTextWidth() const { return minTextWidth_; }

    void relayout() override;

signals:
    void sigCmd(int type, int command, const QVariant& payload1, const QVariant& payload2);

public slots:
    void on_btn1_clicked();
    void on_btn2_clicked();
    void on_btnClose_clicked();
    void on_timeout_close();

protected:
    // withContent2: the second content text of WHYeahPrompt2.
    WHYeahPrompt(QWidget* parent, bool withContent2);
    void setTexts(int type, const QString& title, const QString& content, const QString& content2,
                  const QString& btn1Text, const QString& btn2Text, const QVariant& payload1,
                  const QVariant& payload2);
    void paintEvent(QPaintEvent* event) override;

private:
    void answer(int command);

    int type_ = 0;
    QString title_;
    QString content_;
    QString content2_;
    QPointer<ZQToolText> titleItem_;
    QPointer<ZQToolText> contentItem_;
    QPointer<ZQToolText> content2Item_;
    QPointer<ZQPromptButton> btn1_;
    QPointer<ZQPromptButton> btn2_;
    QPointer<ZQToolButton> btnClose_;
    QFont titleFont_;
    QFont contentFont_;
    QSize boxSize_{250, 200};
    QTimer* closeTimer_;
    QVariant payload1_;
    QVariant payload2_;
    int maxTextWidth_ = 230;
    int minTextWidth_ = 150;
};

class WHYeahPrompt2 : public WHYeahPrompt {
    Q_OBJECT

public:
    explicit WHYeahPrompt2(QWidget* parent = nullptr);

    void setPrompt(int type, const QString& title, const QString& content, const QString& content2,
                   const QString& btn1Text, const QString& btn2Text, const QVariant& payload1,
                   const QVariant& payload2);
};

class WHYeahMessage : public WHWidgetBase {
    Q_OBJECT

public:
    explicit WHYeahMessage(QWidget* parent = nullptr);

    // Sets the text and starts the 3000 ms close; the caller shows the widget.
    // centred: the bubble in the vertical middle instead of near the bottom.
    void showMessage(const QString& text, bool centred);

    QString text() const { return text_; }
    bool isCentred() const { return centred_; }
    // The bubble; empty while there is no text.
    QRect bubbleRect() const;

    void relayout() override;

public slots:
    void on_timeout_close();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString text_;
    QFont font_;
    QTimer* closeTimer_;
    bool centred_ = false;
    int bubbleTop_ = 0;
    int bubbleWidth_ = 0;
    int bubbleHeight_ = 0;
};
