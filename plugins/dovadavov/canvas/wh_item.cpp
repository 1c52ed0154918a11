/*
 * Links a page host widget to the class controller and turns its mouse events into canvas actions.
 * The host owns the four policies, hands them to the controller in setClass, becomes the
 * controller's parent, and keeps the page rectangle equal to its own size. Each mouse event goes
 * through the controller's event policy. The teacher policy forwards it to the current page item
 * and picks a tool cursor from the draw type and the hit code. Pen press and release swap the pen
 * cursor and set penDown_, which later moves read.
 */
#include "plugins/dovadavov/canvas/wh_item.h"

#include <QMouseEvent>
#include <QPainter>

#include "base/log/zellog.h"
#include "plugins/dovadavov/canvas/wh_canvas_factory.h"
#include "plugins/dovadavov/canvas/wh_state_policy.h"
#include "plugins/dovadavov/canvas/wh_tool_cursor.h"
#include "plugins/dovadavov/canvas/zq_effects.h"
#include "plugins/dovadavov/canvas/zq_page_item.h"
#include "plugins/dovadavov/canvas/zqclass.h"

// Tags each record with __LINE__ at the point of use and the function name passed in.
#define ITEM_LOG(function) \
    CZelLog("Canvas", 1, "wh-item", static_cast<unsigned short>(__LINE__), (function))

namespace {

// Press and release handle both of these draw types the same way (pen cursor and penDown_), and
// mouseMove's switch gives both the pen cursor.
bool isPen(int drawType) {
    return drawType == 3 || drawType == 8;
}

}  // namespace

// --- pointer policy ------------------------------------------------------------

ZQTeacherEventPolicy::ZQTeacherEventPolicy(QObject* parent) : WHEventPolicy(parent) {}

int ZQTeacherEventPolicy::hitTest(const QPointF& point) {
    ZQPageItem* item = class_ ? class_->currentPageItem() : nullptr;
    // toPoint rounds to the nearest integer point; with no controller or no current page the
    // answer is 0.
    return item ? item->hitCode(point.toPoint()) : 0;
}

void ZQTeacherEventPolicy::mousePress(const QPointF& point, bool left) {
    Q_UNUSED(left);
    if (!class_) return;
    // The pen cursor shrinks before any hit test, so this happens wherever the press lands.
    if (isPen(class_->drawType())) {
        if (WHCursorPolicy* cursor = class_->cursorPolicy())
            cursor->penCursor(class_->colour(), false);
        penDown_ = true;
    }
    // Only hit code 9 clicks; sigClicked goes out even while input is blocked, but the page item
    // then gets no press.
    if (hitTest(point) != 9) return;
    emit sigClicked();
    if (class_ && !class_->isInputBlocked())
        if (ZQPageItem* item = class_->currentPageItem()) item->mousePress(point);
}

int ZQTeacherEventPolicy::mouseMove(const QPointF& point) {
    if (!class_) return 0;
    // The page item sees every move, before the block and hit checks below.
    if (ZQPageItem* item = class_->currentPageItem()) item->mouseMove(point);
    WHCursorPolicy* cursor = class_->cursorPolicy();
    if (class_->isInputBlocked()) {
        if (cursor) cursor->setShape(Qt::ArrowCursor);
        return 0;
    }
    const int hit = hitTest(point);
    if (hit == 0) {
        if (cursor) cursor->setShape(0);
    } else if (hit == 9 && cursor) {
        switch (class_->drawType()) {
            case 5:
                if (class_->currentPageItem()) cursor->eraserCursor(class_->eraserSize());
                break;
            case 4:
                cursor->textCursor();
                break;
            case 3:
            case 8:
                // Large dot while hovering, small dot during a stroke started by mousePress.
                cursor->penCursor(class_->colour(), !penDown_);
                break;
            default:
                break;
        }
    }
    return hit;
}

void ZQTeacherEventPolicy::mouseRelease(const QPointF& point) {
    if (!class_) return;
    if (isPen(class_->drawType())) {
        if (WHCursorPolicy* cursor = class_->cursorPolicy())
            cursor->penCursor(class_->colour(), true);
        penDown_ = false;
    }
    // The release reaches the page item whatever the hit code or input block.
    if (ZQPageItem* item = class_->currentPageItem()) item->mouseRelease(point);
}

void ZQTeacherEventPolicy::mouseDoubleClick(const QPointF& point) {
    if (ZQPageItem* item = class_ ? class_->currentPageItem() : nullptr)
        item->mouseDoubleClick(point);
}

void ZQTeacherEventPolicy::mouseLeave() {
    if (ZQPageItem* item = class_ ? class_->currentPageItem() : nullptr) item->mouseLeave();
}

// --- page host -----------------------------------------------------------------

WHItem::WHItem(QWidget* parent, QObject* owner) : QWidget(parent), owner_(owner), self_(this) {
    // All four policies have this item as QObject parent and are deleted with it.
    toolCursor_ = new WHToolCursor(this);
    statePolicy_ = new WHStatePolicy(this, owner_);
    effectPolicy_ = new ZQWhiteboardEffectPolicy(this);
    eventPolicy_ = new ZQTeacherEventPolicy(this);
    // Tracking delivers moves with no button held, so hover cursors update.
    setMouseTracking(true);
    connect(eventPolicy_.data(), SIGNAL(sigClicked()), this, SIGNAL(sigClicked()));
    connect(effectPolicy_.data(), SIGNAL(sigEffectFinished()), this, SIGNAL(sigEffectFinished()));
}

WHItem::~WHItem() {
    // The controller is this item's child and is deleted after this body, alongside the policies,
    // so its pointers to them and to the host are cleared first.
    if (ZQClass* zq = class_.data()) {
        if (auto* factory = dynamic_cast<WHCanvasFactory*>(zq->canvasFactory()))
            factory->setHostWidget(nullptr);
        zq->setEffectPolicy(nullptr);
        zq->setStatePolicy(nullptr);
        zq->setCursorPolicy(nullptr);
        zq->setEventPolicy(nullptr);
    }
}

void WHItem::setClass(ZQClass* zqClass) {
    // A null controller only clears the pointer; the previous controller keeps these policies.
    class_ = zqClass;
    if (!zqClass) return;
    if (eventPolicy_) eventPolicy_->setZQClass(zqClass);
    zqClass->setEventPolicy(eventPolicy_.data());
    if (auto* factory = dynamic_cast<WHCanvasFactory*>(zqClass->canvasFactory()))
        factory->setHostWidget(this);
    zqClass->setParent(this);
    zqClass->setObjectName(QStringLiteral("ZQClass"));
    zqClass->setEffectPolicy(effectPolicy_.data());
    zqClass->setStatePolicy(statePolicy_.data());
    zqClass->setCursorPolicy(toolCursor_.data());
    zqClass->setPageRect(rect());
}

QString WHItem::currentPageUid() const {
    return class_ ? class_->currentPageId() : QString();
}

void WHItem::setGeometry(const QRect& rect) {
    // QWidget::setGeometry is not virtual, so this runs only through a WHItem pointer; resizeEvent
    // and moveEvent cover other paths.
    QWidget::setGeometry(rect);
    updatePageRect();
}

void WHItem::updatePageRect() {
    if (class_) class_->setPageRect(QRect(0, 0, width(), height()));
}

void WHItem::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter painter(this);
    if (class_)
        class_->paint(&painter);
    else
        ITEM_LOG("WHItem::paintEvent") << "WHItem::paint no zqcls";
}

void WHItem::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    // Only the left button reaches the policy, so left is always true here.
    if (event->button() != Qt::LeftButton || !class_) return;
    class_->eventPolicy()->mousePress(event->position(), true);
}

void WHItem::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (class_) class_->eventPolicy()->mouseRelease(event->position());
}

void WHItem::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    if (class_) class_->eventPolicy()->mouseMove(event->position());
}

void WHItem::mouseDoubleClickEvent(QMouseEvent* event) {
    QWidget::mouseDoubleClickEvent(event);
    if (class_) class_->eventPolicy()->mouseDoubleClick(event->position());
}

void WHItem::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (class_) class_->eventPolicy()->mouseLeave();
}

void WHItem::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    updatePageRect();
}

void WHItem::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updatePageRect();
}
