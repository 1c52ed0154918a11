/*
 * Shows one thumbnail per page in a horizontal row that the user drags or flings and that snaps to
 * thumbnail edges. Each ZelThumbnailsItem prepares three pictures: a plain one, a bordered one for
 * the current page, and one shown while inactive. CZelThumbnailsScrollView keeps the items by
 * frame id, sorted with pageIdLess, numbers them "k/n", marks the current one and moves itself
 * through queued move signals and a position animation. ZelThumbnailsWidget hosts the scene and
 * view, forwards add and goto calls, resizes the scene rect on sig_changeRect and re-emits clicked
 * frame ids.
 */
#include "plugins/dovadavov/canvas/zel_thumbnails.h"

#include <QBitmap>
#include <QFont>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/win/clock.h"
#include "plugins/dovadavov/canvas/page_id.h"

namespace {

constexpr int kRadius = 10;

// Rounded corners: everything outside the rounded rectangle turns
// transparent.
QPixmap rounded(const QPixmap& picture) {
    // A null picture passes through untouched, so failed loads stay null.
    if (picture.isNull()) return picture;
    QBitmap mask(picture.size());
    mask.fill(Qt::color0);
    {
        // The painter is scoped so it finishes drawing before the mask is applied.
        QPainter painter(&mask);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::color1);
        painter.drawRoundedRect(QRect(QPoint(0, 0), picture.size()), kRadius, kRadius);
    }
    QPixmap out = picture;
    out.setMask(mask);
    return out;
}

QPixmap bordered(const QPixmap& picture) {
    if (picture.isNull()) return picture;
    QPixmap out = picture;
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 4-pixel pen is centred on the pixmap edge, so about half of it is clipped away.
    painter.setPen(QPen(QColor(255, 140, 14, 255), 4));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRect(QPoint(0, 0), out.size()), kRadius, kRadius);
    return out;
}

}  // namespace

// --- thumbnail -----------------------------------------------------------------

ZelThumbnailsItem::ZelThumbnailsItem(int width, int height, QGraphicsItem* parent)
    : QGraphicsObject(parent), width_(width), height_(height) {
    // The painted result is cached per device, so every picture change calls update().
    setCacheMode(QGraphicsItem::DeviceCoordinateCache);
}

QRectF ZelThumbnailsItem::boundingRect() const {
    return QRectF(0, 0, width_, height_);
}

const QPixmap& ZelThumbnailsItem::shownPicture() const {
    // Picture 2 when inactive, otherwise the bordered picture 1 when current and the plain picture
    // 0 when not.
    if (state_ == 2) return pictures_[2];
    return current_ ? pictures_[1] : pictures_[0];
}

void ZelThumbnailsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
                              QWidget* widget) {
    Q_UNUSED(widget);
    if (option) painter->setClipRect(option->exposedRect);
    const QPixmap& picture = shownPicture();
    if (picture.isNull()) return;
    // Centred: on a 100 x 90 item a 90 x 72 picture is drawn at (5, 9).
    painter->drawPixmap((width_ - picture.width()) / 2, (height_ - picture.height()) / 2, picture);
}

void ZelThumbnailsItem::setPlaceholder(const QColor& color, const QString& frameId,
                                       bool downloading) {
    frameId_ = frameId;
    // 90% by 80% of the item, e.g. 100 x 90 gives 90 x 72; std::max keeps a tiny item's pixmaps
    // non-null.
    const int w = width_ * 9 / 10;
    const int h = height_ * 4 / 5;
    for (int i = 0; i < 3; ++i) {
        QPixmap picture(std::max(w, 1), std::max(h, 1));
        // Picture 2 is always white; the other two take the given colour.
        picture.fill(i == 2 ? QColor(255, 255, 255, 255) : color);
        if (downloading) {
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            QFont font(QStringLiteral("Microsoft YaHei"));
            font.setPointSize(28);
            painter.setFont(font);
            painter.setPen(QColor(100, 100, 100, 255));
            painter.drawText(picture.rect(), 0x1084, QString::fromUtf8(kDownloadingText));
        }
        plainPictures_[i] = picture;
    }
    finishPictures();
}

void ZelThumbnailsItem::setPixmap(const QPixmap& picture, const QString& frameId) {
    frameId_ = frameId;
    const QSize size(width_ * 9 / 10, height_ * 4 / 5);
    QPixmap scaled = picture;
    if (!scaled.isNull() && scaled.size() != size)
        scaled = scaled.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    for (QPixmap& p : plainPictures_) p = scaled;
    finishPictures();
}

void ZelThumbnailsItem::loadPixmap(const QString& path, const QString& frameId) {
    // A file that does not load leaves null pictures: nothing shows, the
    // thumbnail stays clickable.
    setPixmap(QPixmap(path), frameId);
}

void ZelThumbnailsItem::finishPictures() {
    // The border goes on before rounding so the mask also trims its corners; labels come last so
    // plainPictures_ keeps unlabelled copies.
    plainPictures_[1] = bordered(plainPictures_[1]);
    for (QPixmap& p : plainPictures_) p = rounded(p);
    for (int i = 0; i < 3; ++i) pictures_[i] = plainPictures_[i];
    drawLabels();
    update();
}

void ZelThumbnailsItem::drawLabels() {
    if (label_.isEmpty()) return;
    for (int i = 0; i < 3; ++i) {
        // Labels are drawn on the unlabelled plain picture, so a new label replaces the old one
        // instead of stacking on it.
        const QPixmap& base = plainPictures_[i].isNull() ? pictures_[i] : plainPictures_[i];
        if (base.isNull()) continue;
        QPixmap labelled = base;
        QPainter painter(&labelled);
        QFont font(QStringLiteral("Segoe UI"));
        font.setPointSize(9);
        painter.setFont(font);
        painter.setPen(QColor(10, 10, 10, 255));
        painter.drawText(QRect(0, 0, width_ - 20, height_ - 20), 0x1042, label_);
        pictures_[i] = labelled;
    }
}

void ZelThumbnailsItem::setLabel(const QString& text) {
    if (text == label_) return;
    label_ = text;
    drawLabels();
    update();
}

void ZelThumbnailsItem::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    // An inactive item shows picture 2 (see shownPicture).
    state_ = active ? 0 : 2;
    update();
}

void ZelThumbnailsItem::setCurrent(bool current) {
    current_ = current;
    update();
}

void ZelThumbnailsItem::setSize(int width, int height) {
    if (width == width_ && height == height_) return;
    // Qt needs this before boundingRect changes; the pictures keep the size they were built at
    // until the next set call.
    prepareGeometryChange();
    width_ = width;
    height_ = height;
}

// --- row -----------------------------------------------------------------------

CZelThumbnailsScrollView::CZelThumbnailsScrollView(int width, int height, QGraphicsItem* parent)
    : QGraphicsRectItem(0, 0, width, 90, parent), viewSize_(width, height) {
    // Children are clipped to the row's rectangle, and the row paints nothing of its own.
    setFlag(QGraphicsItem::ItemClipsChildrenToShape);
    setFlag(QGraphicsItem::ItemHasNoContents);
    setFlag(QGraphicsItem::ItemIsSelectable);
    setAcceptedMouseButtons(Qt::LeftButton);
    setPosition(QPointF(0, 0));
    // The animation drives the row's property named position and is a child of the row.
    animation_ = new QPropertyAnimation(this, "position", this);
    animation_->setDuration(kGlideMs);
    animation_->setEasingCurve(QEasingCurve::OutCirc);
    connect(animation_.data(), SIGNAL(finished()), this, SLOT(slot_animationFinished()));
    // Queued, so each drag step is applied after the mouse handler returns, in event order.
    connect(this, SIGNAL(sig_move(QPointF, QPointF)), this, SLOT(slot_move(QPointF, QPointF)),
            Qt::QueuedConnection);
    connect(this, SIGNAL(sig_moveEnd(QPointF, QPointF)), this, SLOT(slot_moveEnd(QPointF, QPointF)),
            Qt::QueuedConnection);
}

CZelThumbnailsScrollView::~CZelThumbnailsScrollView() {
    // Stopped so the animation no longer writes to the row while it is being destroyed.
    if (animation_) animation_->stop();
}

void CZelThumbnailsScrollView::setPosition(const QPointF& p) {
    // position_ mirrors pos() and is the base for drags and for animation start values.
    position_ = p;
    setPos(p);
}

ZelThumbnailsItem* CZelThumbnailsScrollView::addPlaceholderPage(const QString& frameId,
                                                                bool downloading) {
    // An existing page keeps its picture; no placeholder replaces it.
    if (ZelThumbnailsItem* existing = item(frameId)) return existing;
    auto* it = new ZelThumbnailsItem(itemSize_.width(), itemSize_.height());
    it->setPlaceholder(QColor(255, 255, 255, 255), frameId, downloading);
    it->setActive(true);
    addItem(it);
    return it;
}

ZelThumbnailsItem* CZelThumbnailsScrollView::addPageFromFile(const QString& frameId,
                                                             const QString& path) {
    if (ZelThumbnailsItem* existing = item(frameId)) {
        existing->loadPixmap(path, frameId);
        return existing;
    }
    auto* it = new ZelThumbnailsItem(itemSize_.width(), itemSize_.height());
    it->loadPixmap(path, frameId);
    it->setActive(true);
    addItem(it);
    return it;
}

ZelThumbnailsItem* CZelThumbnailsScrollView::addPage(const QString& frameId,
                                                     const QPixmap& picture) {
    if (ZelThumbnailsItem* existing = item(frameId)) {
        existing->setPixmap(picture, frameId);
        return existing;
    }
    auto* it = new ZelThumbnailsItem(itemSize_.width(), itemSize_.height());
    it->setPixmap(picture, frameId);
    it->setActive(true);
    addItem(it);
    return it;
}

void CZelThumbnailsScrollView::addItem(ZelThumbnailsItem* it) {
    if (!it) return;
    // Any layout change makes the recorded drag speeds meaningless for a fling.
    speeds_.clear();
    it->setParentItem(this);
    it->setSize(itemSize_.width(), itemSize_.height());
    // An item that replaces another of its page id takes its place.
    if (ZelThumbnailsItem* old = item(it->frameId()); old && old != it) delete old;
    // upper_bound keeps order_ sorted by pageIdLess and places an equal id after the ones already
    // there.
    if (!items_.contains(it->frameId()))
        order_.insert(
            std::upper_bound(order_.begin(), order_.end(), it->frameId(),
                             [](const QString& a, const QString& b) { return pageIdLess(a, b); }),
            it->frameId());
    items_.insert(it->frameId(), it);
    connect(it, SIGNAL(signal_resetEvent()), this, SLOT(slot_resetEvent()), Qt::QueuedConnection);
    // Relayout renumbers every label, and setCurrentFrame marks the new item if it is the current
    // page.
    relayout();
    setCurrentFrame(currentFrameId_, false);
}

void CZelThumbnailsScrollView::relayout() {
    // The row is at least as wide as the view, e.g. 5 items of 120 in a 500 view give 600.
    const qreal total =
        std::max<qreal>(itemSize_.width() * static_cast<qreal>(items_.size()), viewSize_.width());
    // Only a change of more than one pixel resizes the row and tells the widget to resize the
    // scene rect.
    if (std::abs(rect().width() - total) > 1.0) {
        const QRectF r(0, 0, total, itemSize_.height());
        setRect(r);
        emit sig_changeRect(r);
        speeds_.clear();
    }
    std::vector<ZelThumbnailsItem*> ordered;
    for (const QString& id : order_)
        if (ZelThumbnailsItem* it = item(id)) ordered.push_back(it);
    const int n = static_cast<int>(ordered.size());
    for (int k = 1; k <= n; ++k) {
        ZelThumbnailsItem* it = ordered[k - 1];
        // Three items are labelled "1/3", "2/3" and "3/3" and placed at x = 0, w and 2w.
        it->setLabel(QStringLiteral("%1/%2").arg(k).arg(n));
        it->setPos(itemSize_.width() * (k - 1), 0);
    }
}

void CZelThumbnailsScrollView::setCurrentFrame(const QString& frameId, bool animated) {
    if (ZelThumbnailsItem* old = item(currentFrameId_)) old->setCurrent(false);
    // The id is kept even with no item yet, so addItem marks the page when it arrives.
    currentFrameId_ = frameId;
    if (ZelThumbnailsItem* it = item(frameId)) {
        it->setCurrent(true);
        scrollToItem(it, animated);
    }
}

void CZelThumbnailsScrollView::setViewSize(const QSize& size) {
    viewSize_ = size;
    relayout();
    setCurrentFrame(currentFrameId_, false);
}

void CZelThumbnailsScrollView::reset() {
    const QRectF r(0, 0, viewSize_.width(), viewSize_.height());
    setRect(r);
    emit sig_changeRect(r);
    // Deleting a null QPointer's data is a no-op; currentFrameId_ is kept.
    for (const QPointer<ZelThumbnailsItem>& it : items_) delete it.data();
    items_.clear();
    order_.clear();
}

void CZelThumbnailsScrollView::stopAnimation() {
    if (animation_ && animation_->state() != QAbstractAnimation::Stopped) animation_->stop();
    // Re-enables the row, because animateTo disables it for the length of a glide.
    setEnabled(true);
}

void CZelThumbnailsScrollView::slot_resetEvent() {
    speeds_.clear();
    setEnabled(false);
    setEnabled(true);
}

void CZelThumbnailsScrollView::slot_animationFinished() {
    setEnabled(true);
}

void CZelThumbnailsScrollView::animateTo(const QPointF& target, bool animated) {
    if (animated && animation_) {
        if (animation_->state() == QAbstractAnimation::Running) animation_->stop();
        // A disabled graphics item gets no events, so the user cannot drag during a glide;
        // slot_animationFinished re-enables it.
        setEnabled(false);
        animation_->setStartValue(position_);
        animation_->setEndValue(target);
        animation_->start();
        return;
    }
    setEnabled(false);
    setPosition(target);
    setEnabled(true);
}

void CZelThumbnailsScrollView::scrollToItem(ZelThumbnailsItem* it, bool animated) {
    if (!it) return;
    const int w = itemSize_.width();
    const qreal content = static_cast<qreal>(w) * items_.size();
    const qreal view = viewSize_.width();
    const QPointF p = position_;
    const qreal ix = it->pos().x();
    qreal x = 0;
    // When all thumbnails fit in the view, the row goes back to x = 0.
    if (content >= view) {
        // Item left of the view: it moves to the left edge. Item past the right edge: w = 120,
        // view 500, ix 600, p.x 0 gives 600 > 380, so x = -(120 + 600 - 500) = -220, which puts
        // the item at 380 to 500. Otherwise it is visible and nothing moves.
        if (std::abs(p.x()) > ix)
            x = -std::abs(ix);
        else if (ix > std::abs(p.x()) + view - w)
            x = -(w + std::abs(ix) - view);
        else
            return;
    }
    animateTo(QPointF(x, it->pos().y()), animated);
}

QString CZelThumbnailsScrollView::frameAt(const QPointF& pos) const {
    for (auto i = items_.cbegin(); i != items_.cend(); ++i) {
        const ZelThumbnailsItem* it = i.value().data();
        // Row coordinates; thumbnails don't overlap, so hash order doesn't matter.
        if (it && QRectF(it->pos(), QSizeF(itemSize_)).contains(pos)) return i.key();
    }
    return QString();
}

void CZelThumbnailsScrollView::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    pressPos_ = event->pos();
    lastPos_ = event->pos();
    // State 0 is pressed with no move yet, 1 is dragging, 2 is released.
    dragState_ = 0;
    lastTime_ = win::tickCount64();
    // Accepting the press makes the row the mouse grabber, so moves and release come here.
    event->accept();
}

void CZelThumbnailsScrollView::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
    const QPointF pos = event->pos();
    // Inside kClickSlop of the press, lastPos_ jumps to the pointer, so this step's offset is
    // zero.
    if (dragState_ == 0 && std::abs(pos.x() - pressPos_.x()) < kClickSlop &&
        std::abs(pos.y() - pressPos_.y()) < kClickSlop)
        lastPos_ = pos;
    const QPointF offset = pos - lastPos_;
    lastPos_ = pos;
    const std::uint64_t now = win::tickCount64();
    // Two events of one millisecond would give an infinite speed.
    const double dt = static_cast<double>(std::max<std::uint64_t>(now - lastTime_, 1)) / 1000.0;
    // Pixels per second: 6 pixels in 20 ms gives 300.
    speed_ = QPointF(offset.x() / dt, offset.y() / dt);
    lastTime_ = now;
    // The first move always starts a drag; after release (state 2) moves emit nothing.
    if (dragState_ == 0) {
        emit sig_move(offset, speed_);
        dragState_ = 1;
    } else if (dragState_ == 1) {
        emit sig_move(offset, speed_);
    }
}

void CZelThumbnailsScrollView::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    const QPointF pos = event->pos();
    const QString id = frameAt(pos);
    // A click needs no move since the press and a release on a thumbnail.
    if (dragState_ == 0 && !id.isEmpty()) {
        emit sig_gotoFrame(id);
    } else if (dragState_ == 1) {
        // A pointer held still longer than kStillMs before release gets no fling.
        if (win::tickCount64() - lastTime_ > static_cast<std::uint64_t>(kStillMs))
            speed_ = QPointF(0, 0);
        emit sig_moveEnd(pos - pressPos_, speed_);
    }
    dragState_ = 2;
}

void CZelThumbnailsScrollView::slot_move(QPointF offsetPoint, QPointF speed) {
    // Drag steps are dropped while a glide runs.
    if (animation_ && animation_->state() == QAbstractAnimation::Running) return;
    speeds_.prepend(speed);
    const QPointF p = position_;
    const qreal content = static_cast<qreal>(itemSize_.width()) * items_.size();
    qreal x = p.x() + offsetPoint.x();
    // Pulled past either end: the row follows at a fifth of the pointer.
    if (p.x() > 0 || viewSize_.width() > content - std::abs(p.x()))
        x = p.x() + offsetPoint.x() / 5.0;
    setPosition(QPointF(x, p.y()));
}

void CZelThumbnailsScrollView::slot_moveEnd(QPointF offsetPoint, QPointF speed) {
    const int w = itemSize_.width();
    const int aw = std::abs(w);
    const qreal view = viewSize_.width();
    const QPointF p = position_;
    const qreal content = static_cast<qreal>(w) * items_.size();
    // speeds_ holds the newest samples first.
    speeds_.prepend(speed);
    if (p.x() > 0) {
        // Pulled past the start: glide back to 0.
        animateTo(QPointF(0, p.y()), true);
        return;
    }
    bool slow = true;
    // Slow means the mean x speed of the last three samples is below 300 pixels per second; fewer
    // than three samples count as slow.
    if (speeds_.size() >= 3)
        slow =
            std::abs(static_cast<int>((speeds_[0].x() + speeds_[1].x() + speeds_[2].x()) / 3.0)) <
            300;
    qreal x = 0;
    if (content >= view && aw > 0) {
        const qreal ox = offsetPoint.x();
        const qreal ax = std::abs(p.x());
        // Towards the start, to a thumbnail edge.
        const auto towardStart = [aw](qreal px) {
            // px = -250, aw = 120: 250 % 120 = 10, so -240, an edge two thumbnails from the start.
            return std::min<qreal>(0, px + (static_cast<int>(std::abs(px)) % aw));
        };
        // The view's right edge on a thumbnail edge.
        const auto alignRight = [w, view](qreal px) {
            // px = -250, view 500, w 120: 750 % 120 = 30, so -250 - 90 = -340, putting the view's
            // right edge at 840 = 7 * 120.
            return px - (w - (static_cast<int>(view + std::abs(px)) % w));
        };
        // A fast drag toward the start of more than two thumbnails overshoots by twice the drag,
        // or goes fully back to 0 when that would pass the start.
        if (ox > 2 * aw) {
            if (slow)
                x = towardStart(p.x());
            else if (ax > 2 * ox)
                x = towardStart(p.x() + 2 * ox);
            else
                x = 0;
        } else if (ox > 0) {
            if (slow)
                x = towardStart(p.x());
            else if (ax > 2 * aw)
                x = p.x() + 2 * aw + (static_cast<int>(ax) % aw);
            else
                x = 0;
        } else {
            if (slow) {
                x = alignRight(p.x());
            } else {
                // A fast drag toward the end overshoots by two thumbnails, or by twice the drag if
                // it was longer, and stops at the end if that would go past it.
                const qreal f = ox > -2 * aw ? 2.0 * aw : std::abs(2 * ox);
                if (view > content - (f + ax))
                    x = view - content;
                else
                    x = alignRight(p.x() - f);
            }
            // Never further than view - content, e.g. -700 for a content of 1200 in a view of 500.
            if (std::abs(x - view) > content) x = view - content;
        }
    }
    animateTo(QPointF(x, p.y()), true);
    // Each drag starts from an empty speed history.
    speeds_.clear();
}

// --- widget --------------------------------------------------------------------

ZelThumbnailsWidget::ZelThumbnailsWidget(QWidget* parent) : QWidget(parent) {
    // Scene and view take the widget's size at construction; resizeEvent keeps them in step
    // afterwards.
    scene_ = new QGraphicsScene(QRectF(0, 0, width(), height()), this);
    view_ = new QGraphicsView(scene_.data(), this);
    view_->setGeometry(rect());
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setFocusPolicy(Qt::NoFocus);
    view_->setAttribute(Qt::WA_TranslucentBackground);
    QPalette palette = view_->palette();
    palette.setBrush(QPalette::Window, QColor(0, 0, 0, 153));
    palette.setBrush(QPalette::Base, QColor(0, 0, 0, 153));
    view_->setPalette(palette);
    view_->setStyleSheet(QStringLiteral("border:0px"));
    view_->setAutoFillBackground(true);
    view_->show();
    // The scene takes ownership of the row once it is added.
    strip_ = new CZelThumbnailsScrollView(width(), height());
    scene_->addItem(strip_.data());
    connect(strip_.data(), SIGNAL(sig_gotoFrame(QString)), this, SLOT(slot_gotoFrame(QString)),
            Qt::QueuedConnection);
    // Connected before reset, so the scene rect gets the reset rectangle.
    connect(strip_.data(), SIGNAL(sig_changeRect(QRectF)), this, SLOT(slot_changeRect(QRectF)));
    strip_->reset();
    show();
}

void ZelThumbnailsWidget::addPlaceholderPage(const QString& frameId, bool downloading) {
    if (strip_) strip_->addPlaceholderPage(frameId, downloading);
}

void ZelThumbnailsWidget::addPageFromFile(const QString& frameId, const QString& path) {
    if (strip_) strip_->addPageFromFile(frameId, path);
}

void ZelThumbnailsWidget::addPage(const QString& frameId, const QPixmap& picture) {
    if (strip_) strip_->addPage(frameId, picture);
}

void ZelThumbnailsWidget::clear() {
    if (!strip_) return;
    // The glide is stopped before its items are deleted.
    strip_->stopAnimation();
    strip_->reset();
}

void ZelThumbnailsWidget::gotoPage(const QString& frameId) {
    if (strip_) strip_->setCurrentFrame(frameId, true);
}

void ZelThumbnailsWidget::slot_gotoFrame(QString frameid) {
    // Clicks between thumbnails give an empty id and are dropped.
    if (!frameid.isEmpty()) emit sig_gotoFrame(frameid);
}

void ZelThumbnailsWidget::slot_changeRect(QRectF rc) {
    if (scene_) scene_->setSceneRect(rc);
}

void ZelThumbnailsWidget::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 153));
}

void ZelThumbnailsWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (view_) view_->setGeometry(0, 0, width(), height());
    // The row relays out for the new width and scrolls back to the current page without animation.
    if (strip_) strip_->setViewSize(size());
}
