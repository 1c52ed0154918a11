#pragma once
// The whiteboard's visual effects: the page-change slide or fade of the
// page host (ZQWhiteboardEffectPolicy, over two WHEffectWidget page
// pictures) and the time-line effects (a fade, a tool-bar slide and the
// teacher's shining cursor). Time lines and animations run on Qt's timers;
// tests step them with setCurrentTime. UI thread only.
#include <QColor>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRect>
#include <QString>
#include <QTimeLine>
#include <QTimer>
#include <QWidget>

#include "plugins/dovadavov/canvas/zq_effect_policy.h"
#include "plugins/dovadavov/canvas/zq_page_item.h"
#include "plugins/dovadavov/window/wh_widget_base.h"

// A page picture for the page-change effect: paints its page item.
class WHEffectWidget : public QWidget {
    Q_OBJECT
public:
    explicit WHEffectWidget(QWidget* parent = nullptr);

    void setPage(const QString& pageId, ZQPageItem* item);
    QString pageId() const { return pageId_; }
    ZQPageItem* pageItem() const { return item_.data(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<ZQPageItem> item_;
    QString pageId_;
};

// A time line of 1000 ms over a target widget; sigFinished(effect number)
// when it ends.
class ZQEffectOfBase : public QObject {
    Q_OBJECT
public:
    explicit ZQEffectOfBase(QWidget* target = nullptr, QObject* parent = nullptr);
    ~ZQEffectOfBase() override;

    int effectNumber() const { return number_; }
    void setEffectNumber(int number) { number_ = number; }
    QWidget* target() const { return target_.data(); }
    void setTarget(QWidget* target) { target_ = target; }
    QTimeLine* timeLine() const { return timeLine_; }

signals:
    void sigFinished(int number);

protected:
    int number_ = 0;
    QTimeLine* timeLine_;
    QPointer<QWidget> target_;
};

// Fades the target in over an opacity effect that is removed at the end.
class ZQEffectOfFade : public ZQEffectOfBase {
    Q_OBJECT
public:
    using ZQEffectOfBase::ZQEffectOfBase;

    // A running fade is finished first.
    void start(int duration, const QEasingCurve& curve);
    QGraphicsOpacityEffect* opacityEffect() const { return opacity_.data(); }

public slots:
    void on_frameChanged(int frame);
    void on_finished();

private:
    QPointer<QGraphicsOpacityEffect> opacity_;
};

// Moves the target down from a start rectangle, one pixel a frame times the
// direction, and puts it on the end rectangle when the time line ends.
class ZQEffectOfToolBar : public ZQEffectOfBase {
    Q_OBJECT
public:
    explicit ZQEffectOfToolBar(QWidget* target = nullptr, QObject* parent = nullptr);

    void setRects(const QRect& start, const QRect& end) {
        start_ = start;
        end_ = end;
    }
    void setDirection(int direction) { direction_ = direction; }

public slots:
    void on_frameChanged(int frame);
    void on_finished();

private:
    QRect start_;
    QRect end_;
    int direction_ = 1;
};

// The teacher's shining cursor: a growing disc, then a fading picture
// around the point, and the cursor picture that stays until the hide timer
// (or at once).
class ZQEffectOfTrail : public ZQEffectOfBase {
    Q_OBJECT
public:
    static constexpr int kHideMs = 5000;

    explicit ZQEffectOfTrail(QObject* parent = nullptr);

    void setMode(int mode) { mode_ = mode; }
    int mode() const { return mode_; }
    void setColor(int colour);
    int color() const { return colour_; }
    void setHideCursorAtOnce(bool atOnce) { hideAtOnce_ = atOnce; }
    // p in frame units.
    void startShining(const QPoint& p);

    void setCursorWidget(WHWidgetBase* widget) { cursorWidget_ = widget; }
    void setShiningWidget(WHWidgetBase* widget) { shiningWidget_ = widget; }
    void setShiningLabel(QLabel* label) { shiningLabel_ = label; }
    QString shiningPicture() const { return shiningPicture_; }
    QTimer* hideTimer() { return &hideTimer_; }

public slots:
    void on_frameChanged(int frame);
    void on_finished();
    void on_hide_timeout();

private:
    int mode_ = 0;
    int colour_ = 0;
    bool hideAtOnce_ = false;
    QPoint point_;
    QTimer hideTimer_;
    QPointer<WHWidgetBase> cursorWidget_;
    QPointer<WHWidgetBase> shiningWidget_;
    QPointer<QLabel> shiningLabel_;
    QString shiningPicture_;
};

// The page host's page-change effect: the old page slides out and the new
// one in (500 ms), or the new one fades in.
class ZQWhiteboardEffectPolicy : public ZQEffectPolicy {
    Q_OBJECT
public:
    static constexpr int kSlideMs = 500;

    // The page pictures are children of parent (the page host widget).
    explicit ZQWhiteboardEffectPolicy(QWidget* parent);

    int startPageEffect(int kind, int direction, const QString& from, const QString& to) override;
    void stopEffect() override;
    void setRect(const QRect& rect) override;
    void pageSwitched() override;
    bool isRunning() override { return running_; }

    WHEffectWidget* oldPageWidget() const { return oldPage_.data(); }
    WHEffectWidget* newPageWidget() const { return newPage_.data(); }
    ZQEffectOfFade* fadeEffect() const { return fade_.data(); }
    QPropertyAnimation* oldPageAnimation() const { return oldAnimation_.data(); }
    QPropertyAnimation* newPageAnimation() const { return newAnimation_.data(); }
    int kind() const { return kind_; }

public slots:
    void on_effect_finished(int number);
    void on_property1_finished();
    void on_property2_finished();

private:
    QPointer<WHEffectWidget> oldPage_;
    QPointer<WHEffectWidget> newPage_;
    QPointer<ZQEffectOfFade> fade_;
    unsigned char kind_ = 0;
    bool running_ = false;
    QPointer<QPropertyAnimation> oldAnimation_;
    QPointer<QPropertyAnimation> newAnimation_;
};
