/*
 * Runs the whiteboard's visual effects on Qt time lines and property animations. The page-change
 * policy keeps two hidden page pictures over the page host. A slide moves the old picture out and
 * the new one in with two geometry animations, and a fade runs a ZQEffectOfFade on the new
 * picture. When the new picture's animation or the fade ends, the controller's finishPageSwitch is
 * called with the new page's id. The fade, tool-bar and shining-cursor effects share
 * ZQEffectOfBase's time line and report their end through sigFinished with their effect number;
 * the shining cursor draws only in mode 1, on widgets set on it from outside.
 */
#include "plugins/dovadavov/canvas/zq_effects.h"

#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPixmap>

#include "plugins/dovadavov/canvas/wh_scale_helper.h"
#include "plugins/dovadavov/canvas/zq_page_item.h"
#include "plugins/dovadavov/canvas/zqclass.h"
#include "plugins/dovadavov/window/wh_widget_base.h"

// --- page picture --------------------------------------------------------------

WHEffectWidget::WHEffectWidget(QWidget* parent) : QWidget(parent) {}

void WHEffectWidget::setPage(const QString& pageId, ZQPageItem* item) {
    pageId_ = pageId;
    item_ = item;
}

void WHEffectWidget::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    // The item is held through a QPointer, so a picture whose page item was deleted paints nothing
    // and the widget stays blank.
    if (!item_) return;
    QPainter painter(this);
    item_->paint(&painter);
}

// --- time-line effects ---------------------------------------------------------

ZQEffectOfBase::ZQEffectOfBase(QWidget* target, QObject* parent)
    : QObject(parent), timeLine_(new QTimeLine(1000, this)), target_(target) {}

ZQEffectOfBase::~ZQEffectOfBase() {
    // The time line is a child that QObject's destructor deletes only later, so it is stopped here
    // to keep it from sending frames to an effect already being torn down.
    timeLine_->stop();
}

void ZQEffectOfFade::start(int duration, const QEasingCurve& curve) {
    // A fade still running is finished first: its opacity effect is removed and sigFinished is
    // emitted for it before the new fade begins.
    if (timeLine_->state() == QTimeLine::Running) on_finished();
    // Every earlier connection from the time line to this effect is dropped, so each start leaves
    // exactly one frame connection and one finish connection, however often it is called.
    timeLine_->disconnect(this);
    connect(timeLine_, SIGNAL(frameChanged(int)), this, SLOT(on_frameChanged(int)));
    connect(timeLine_, SIGNAL(finished()), this, SLOT(on_finished()));
    if (target_) {
        // setGraphicsEffect hands the effect to the widget, which deletes any effect it held
        // before; opacity_ is a QPointer, so it reads null once the widget deletes it.
        auto* opacity = new QGraphicsOpacityEffect(target_.data());
        opacity->setOpacity(0);
        target_->setGraphicsEffect(opacity);
        opacity_ = opacity;
    }
    timeLine_->setDuration(duration);
    // Frames 0 to 100 map straight to opacity, so frame 37 gives 0.37; the picture starts
    // invisible and ends opaque.
    timeLine_->setFrameRange(0, 100);
    timeLine_->setEasingCurve(curve);
    timeLine_->start();
}

void ZQEffectOfFade::on_frameChanged(int frame) {
    if (opacity_) opacity_->setOpacity(frame / 100.0);
}

void ZQEffectOfFade::on_finished() {
    timeLine_->stop();
    if (opacity_) opacity_->setOpacity(0);
    // The widget deletes the effect it holds.
    if (target_) target_->setGraphicsEffect(nullptr);
    emit sigFinished(number_);
}

ZQEffectOfToolBar::ZQEffectOfToolBar(QWidget* target, QObject* parent)
    : ZQEffectOfBase(target, parent) {
    connect(timeLine_, SIGNAL(frameChanged(int)), this, SLOT(on_frameChanged(int)));
    connect(timeLine_, SIGNAL(finished()), this, SLOT(on_finished()));
}

void ZQEffectOfToolBar::on_frameChanged(int frame) {
    // The offset is the frame number times the direction: with direction -1 and frame 20 the
    // target sits 20 pixels above start_.
    if (target_) target_->setGeometry(start_.translated(0, direction_ * frame));
}

void ZQEffectOfToolBar::on_finished() {
    // The end rectangle is applied as given, so it need not match the position of the last frame.
    if (target_) target_->setGeometry(end_);
    emit sigFinished(number_);
}

// --- shining cursor ------------------------------------------------------------

ZQEffectOfTrail::ZQEffectOfTrail(QObject* parent) : ZQEffectOfBase(nullptr, parent) {
    hideTimer_.setSingleShot(true);
    connect(&hideTimer_, SIGNAL(timeout()), this, SLOT(on_hide_timeout()));
    connect(timeLine_, SIGNAL(frameChanged(int)), this, SLOT(on_frameChanged(int)));
    connect(timeLine_, SIGNAL(finished()), this, SLOT(on_finished()));
}

void ZQEffectOfTrail::setColor(int colour) {
    colour_ = colour;
    const char* name = "green";
    // Codes 1, 2 and 3 each pick their own picture set; 0 and any other code use the green one.
    if (colour == 2)
        name = "red";
    else if (colour == 1)
        name = "black";
    else if (colour == 3)
        name = "blue";
    const QString shining = QStringLiteral(":/theme/whiteboard/%1_shining_cursor.png").arg(name);
    const QString big = QStringLiteral(":/theme/whiteboard/%1_big_cursor.png").arg(name);
    shiningPicture_ = shining;
    // The hotspot is at 12,12, and startShining offsets the cursor widget by the same 12 pixels,
    // so the picture's hotspot lands on the point.
    const QCursor cursor(QPixmap(big), 12, 12);
    if (shiningWidget_) {
        shiningWidget_->setBackground(shining.toStdU16String(), true);
        shiningWidget_->setCursor(cursor);
    }
    if (cursorWidget_) {
        cursorWidget_->setBackground(big.toStdU16String(), true);
        cursorWidget_->setCursor(cursor);
    }
}

void ZQEffectOfTrail::startShining(const QPoint& p) {
    timeLine_->stop();
    point_ = p;
    // With hideAtOnce_ set, the cursor picture is never shown here. Otherwise a pending hide is
    // cancelled and the picture moves to the new point, so repeated shines keep it visible.
    if (!hideAtOnce_) {
        hideTimer_.stop();
        if (cursorWidget_) {
            // p is in frame units and is scaled to view pixels first; a scaled point of (100, 80)
            // puts the widget's corner at (88, 68).
            const QPoint q = WHScaleHelper::instance()->scalePoint(p) - QPoint(12, 12);
            cursorWidget_->setGeometry(QRect(q, cursorWidget_->size()));
            cursorWidget_->show();
        }
    }
    timeLine_->setDuration(1000);
    // There are 24 frames over 1000 ms: frames 1 to 12 grow the disc, and frames 13 to 24 fade the
    // picture.
    timeLine_->setFrameRange(1, 24);
    timeLine_->setEasingCurve(QEasingCurve(QEasingCurve::InCurve));
    timeLine_->start();
}

void ZQEffectOfTrail::on_frameChanged(int frame) {
    // Only mode 1 draws. In any other mode the time line runs without showing anything, and
    // on_finished does nothing either.
    if (mode_ != 1) return;
    const QPoint q = WHScaleHelper::instance()->scalePoint(point_);
    if (frame <= 12) {
        if (!shiningWidget_) return;
        // The disc grows by 6 pixels a side per frame and stays centred on the point. Frame 12
        // gives a 72 x 72 square starting at q - 36, the same square the fading picture uses
        // afterwards.
        const int side = 6 * frame;
        shiningWidget_->setFixedSize(side, side);
        shiningWidget_->setGeometry(q.x() - 3 * frame, q.y() - 3 * frame, side, side);
        shiningWidget_->show();
        return;
    }
    if (shiningWidget_) shiningWidget_->hide();
    if (!shiningLabel_) return;
    const QPixmap picture(shiningPicture_);
    QPixmap faded(picture.size());
    faded.fill(Qt::transparent);
    {
        QPainter painter(&faded);
        // Source copies the picture's pixels, and DestinationIn then keeps them only as far as the
        // fill's alpha allows: frame 13 gives 11 * 255 / 12 = 233, and frame 24 gives 0.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawPixmap(0, 0, picture);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.fillRect(faded.rect(), QColor(0, 0, 0, (24 - frame) * 255 / 12));
    }
    shiningLabel_->setPixmap(faded);
    shiningLabel_->setGeometry(q.x() - 36, q.y() - 36, 72, 72);
    shiningLabel_->show();
}

void ZQEffectOfTrail::on_finished() {
    if (mode_ != 1) return;
    if (shiningWidget_) shiningWidget_->hide();
    if (shiningLabel_) shiningLabel_->hide();
    if (hideAtOnce_) {
        if (cursorWidget_) cursorWidget_->hide();
    } else {
        // The cursor picture stays for kHideMs after the shine, unless another startShining stops
        // the timer first.
        hideTimer_.start(kHideMs);
    }
}

void ZQEffectOfTrail::on_hide_timeout() {
    if (cursorWidget_) cursorWidget_->hide();
}

// --- page-change effect --------------------------------------------------------

ZQWhiteboardEffectPolicy::ZQWhiteboardEffectPolicy(QWidget* parent)
    : ZQEffectPolicy(parent),
      oldPage_(new WHEffectWidget(parent)),
      newPage_(new WHEffectWidget(parent)) {
    oldPage_->hide();
    newPage_->hide();
    // The fade works on the new picture only, fading it in over the page the host already shows.
    fade_ = new ZQEffectOfFade(newPage_.data(), this);
    connect(fade_.data(), SIGNAL(sigFinished(int)), this, SLOT(on_effect_finished(int)));
    oldAnimation_ = new QPropertyAnimation(oldPage_.data(), "geometry", this);
    newAnimation_ = new QPropertyAnimation(newPage_.data(), "geometry", this);
    for (QPropertyAnimation* a : {oldAnimation_.data(), newAnimation_.data()}) {
        a->setDuration(kSlideMs);
        a->setEasingCurve(QEasingCurve::Linear);
    }
    // Only the new picture's animation finishes the switch; both animations run for kSlideMs from
    // the same start.
    connect(oldAnimation_.data(), SIGNAL(finished()), this, SLOT(on_property1_finished()));
    connect(newAnimation_.data(), SIGNAL(finished()), this, SLOT(on_property2_finished()));
}

int ZQWhiteboardEffectPolicy::startPageEffect(int kind, int direction, const QString& from,
                                              const QString& to) {
    // The kind is stored in one byte, so kind 258 reads back as 2.
    kind_ = static_cast<unsigned char>(kind);
    ZQClass* zq = zqClass();
    ZQPageItem* fromItem = zq ? zq->pageItem(from) : nullptr;
    ZQPageItem* toItem = zq ? zq->pageItem(to) : nullptr;
    // The answer -2 refuses the switch when no controller is linked or either page id has no page
    // item.
    if (!fromItem || !toItem) return -2;
    const QRect r = zq->pageRect();
    const int w = r.width();
    // For r = (0, 0, 800 x 600), left starts at x -800 and right at x 800. Direction 1 sends the
    // old page left and brings the new one in from the right; direction 0 does the reverse.
    const QRect left = r.translated(-w, 0);
    const QRect right = r.translated(w, 0);
    if (direction == 0 || direction == 1) {
        if (!oldPage_ || !newPage_ || !oldAnimation_ || !newAnimation_) return -2;
        oldAnimation_->setStartValue(r);
        oldAnimation_->setEndValue(direction == 1 ? left : right);
        newAnimation_->setStartValue(direction == 1 ? right : left);
        newAnimation_->setEndValue(r);
        oldPage_->setPage(from, fromItem);
        oldPage_->setGeometry(r);
        oldPage_->show();
        oldPage_->raise();
        oldAnimation_->start();
        newPage_->setPage(to, toItem);
        newPage_->setGeometry(direction == 1 ? right : left);
        newPage_->show();
        // The new picture is raised after the old one, so it lies on top where the two overlap.
        newPage_->raise();
        newAnimation_->start();
        running_ = true;
        return 0;
    }
    if (direction == 2) {
        if (!newPage_ || !fade_) return -2;
        newPage_->setPage(to, toItem);
        newPage_->setGeometry(r);
        newPage_->show();
        newPage_->raise();
        // The effect number is set only when no fade is running; a running fade keeps its number
        // while start finishes it.
        if (fade_->timeLine()->state() != QTimeLine::Running) fade_->setEffectNumber(2);
        fade_->start(kSlideMs, QEasingCurve(QEasingCurve::InCurve));
        running_ = true;
        return 0;
    }
    // Any other direction shows nothing and answers 0, leaving running_ as it was.
    return 0;
}

void ZQWhiteboardEffectPolicy::stopEffect() {
    if (oldPage_) oldPage_->hide();
    if (newPage_) newPage_->hide();
    // The fade's time line is stopped directly, without going through on_finished, so no
    // sigFinished follows.
    if (fade_) fade_->timeLine()->stop();
    if (oldAnimation_) oldAnimation_->stop();
    if (newAnimation_) newAnimation_->stop();
    // Clearing running_ also makes any later on_property2_finished call do nothing.
    running_ = false;
}

void ZQWhiteboardEffectPolicy::setRect(const QRect& rect) {
    if (oldPage_) oldPage_->setGeometry(rect);
    if (newPage_) newPage_->setGeometry(rect);
}

void ZQWhiteboardEffectPolicy::pageSwitched() {
    if (oldPage_) oldPage_->hide();
    if (newPage_) newPage_->hide();
    running_ = false;
}

void ZQWhiteboardEffectPolicy::on_effect_finished(int number) {
    Q_UNUSED(number);
    // Finishing needs the new picture's page id, which startPageEffect sets; an empty id or an
    // unlinked controller skips the call.
    if (newPage_ && !newPage_->pageId().isEmpty() && zqClass())
        zqClass()->finishPageSwitch(newPage_->pageId());
}

void ZQWhiteboardEffectPolicy::on_property1_finished() {}

void ZQWhiteboardEffectPolicy::on_property2_finished() {
    // Only a slide that was started and has not since been stopped or switched finishes the page
    // switch, and it does so once, because running_ is cleared afterwards.
    if (!running_) return;
    if (newPage_ && !newPage_->pageId().isEmpty() && zqClass())
        zqClass()->finishPageSwitch(newPage_->pageId());
    running_ = false;
}
