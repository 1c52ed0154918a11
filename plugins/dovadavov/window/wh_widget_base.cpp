/*
 * Provides a base widget that draws a container of painted tool items (buttons and text) inside
 * one QWidget, and a two-part button built on it. The container is created lazily on the widget
 * itself. Subclasses place its items by name in relayout, which runs on every move, resize and
 * setGeometryAndRelayout. Paint events draw the background and then the items. Mouse events go
 * first to QWidget and then to the container, and a press still marked 1 afterwards emits
 * sigClicked. The show and hide helpers keep shown_, the repaint and the container's active flag
 * in step.
 */
#include "plugins/dovadavov/window/wh_widget_base.h"

#include <QMouseEvent>
#include <QPainter>

#include "plugins/dovadavov/window/string_connect.h"

// ---------------------------------------------------------------- WHWidgetBase

WHWidgetBase::WHWidgetBase(QWidget* parent) : QWidget(parent), paintHost_(this) {
    setMouseTracking(true);
}

WHWidgetBase::~WHWidgetBase() {
    // Before QWidget deletes the items it routes to.
    delete toolContainer_;
}

// The container is built once, on paintHost_, which the constructor sets to this widget. Later
// calls reuse it, so a subclass can call this before every use of toolContainer().
bool WHWidgetBase::ensureToolContainer() {
    if (!toolContainer_) toolContainer_ = new ZQToolWidgetContainer(paintHost_);
    return toolContainer_ != nullptr;
}

// signal and slot are the encoded strings that Qt's SIGNAL()/SLOT() macros produce, such as
// "2clicked()". The result is false when no item has that name or the item is not a ZQToolButton.
bool WHWidgetBase::connectToolButton(const char* name, const char* signal, const char* slot,
                                     Qt::ConnectionType type) {
    ZQToolButton* button = qobject_cast<ZQToolButton*>(toolButton(name));
    if (!button) return false;
    return connectBySignature(button, signal, this, slot, type);
}

ZQToolWidget* WHWidgetBase::toolButton(const char* name) const {
    return toolContainer_ ? toolContainer_->button(QString::fromUtf8(name)) : nullptr;
}

bool WHWidgetBase::setToolButtonGeometry(const char* name, const QRect& rect) {
    return toolContainer_ && toolContainer_->setButtonGeometry(name, rect);
}

// The widget repaints only when the container accepted the change. A missing container or an
// unknown name returns false with no update.
bool WHWidgetBase::setToolButtonVisible(const char* name, bool visible) {
    if (!toolContainer_ || !toolContainer_->setButtonVisible(name, visible)) return false;
    update();
    return true;
}

bool WHWidgetBase::setToolButtonDisabled(const char* name, bool disabled) {
    if (!toolContainer_ || !toolContainer_->setButtonDisabled(name, disabled)) return false;
    update();
    return true;
}

// The widget's own rectangle: its geometry is in the parent's coordinates and
// would miss the widget whenever it does not sit at the parent's origin.
void WHWidgetBase::repaintOwnArea() {
    if (geometry().isEmpty() || !paintHost_) return;
    paintHost_->update(paintHost_ == this ? rect() : geometry());
}

// shown_ is set before the repaint and the container's activation, so painting and item handling
// see the new state.
void WHWidgetBase::showAndRepaint() {
    show();
    shown_ = true;
    repaintOwnArea();
    if (toolContainer_) toolContainer_->setActive(true);
}

void WHWidgetBase::hideAndRepaint() {
    hide();
    shown_ = false;
    repaintOwnArea();
    if (toolContainer_) toolContainer_->setActive(false);
}

void WHWidgetBase::setGeometryAndRelayout(const QRect& rect) {
    setGeometry(rect);
    relayout();
}

void WHWidgetBase::setBackground(const std::u16string& path, bool stretch) {
    background_ = QPixmap(QString::fromStdU16String(path));
    stretchBackground_ = stretch;
}

// Without stretching, the pixmap is centred. For example, a 100x50 pixmap in a 400x300 rect is
// drawn at (150,125). A pixmap larger than the rect gets negative offsets and is cut on every
// side. The container's items are painted on top whether or not a background is set.
void WHWidgetBase::drawBackground(QPainter* painter, const QRectF& rect) {
    if (!painter) return;
    if (!background_.isNull()) {
        if (stretchBackground_) {
            painter->drawPixmap(rect, background_, QRectF(background_.rect()));
        } else {
            const int x = static_cast<int>((rect.width() - background_.width()) * 0.5);
            const int y = static_cast<int>((rect.height() - background_.height()) * 0.5);
            painter->drawPixmap(x, y, background_);
        }
    }
    if (toolContainer_) toolContainer_->paint(painter);
}

// Press and release preset the result to 1 before the container sees the event, so the event
// counts as a click unless the container changes it. Move leaves the caller's -1.
void WHWidgetBase::onMousePress(QMouseEvent* event, int* result) {
    if (result) *result = 1;
    if (toolContainer_) toolContainer_->mousePressEvent(event, result);
}

void WHWidgetBase::onMouseMove(QMouseEvent* event, int* result) {
    if (toolContainer_) toolContainer_->mouseMoveEvent(event, result);
}

void WHWidgetBase::onMouseRelease(QMouseEvent* event, int* result) {
    if (result) *result = 1;
    if (toolContainer_) toolContainer_->mouseReleaseEvent(event, result);
}

void WHWidgetBase::relayout() {}

// QWidget's own handler runs first and the container second. Only a press can emit sigClicked;
// release never does.
void WHWidgetBase::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    int result = -1;
    onMousePress(event, &result);
    if (result == 1) emit sigClicked();
}

void WHWidgetBase::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    int result = -1;
    onMouseMove(event, &result);
}

void WHWidgetBase::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    int result = -1;
    onMouseRelease(event, &result);
}

void WHWidgetBase::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawBackground(&painter, QRectF(rect()));
}

void WHWidgetBase::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    relayout();
}

void WHWidgetBase::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

// ------------------------------------------------------------------ YeahButton

YeahButton::YeahButton(const QString& text, QWidget* parent) : WHWidgetBase(parent) {
    // The container must exist before toolContainer() is used, because the items below are added
    // to it without a null check.
    ensureToolContainer();
    ZQToolWidgetContainer* items = toolContainer();
    // The skin is a '|'-separated list of three images. The zero geometry is a placeholder until
    // relayout sizes the item to the whole widget.
    ZQToolButton* background = items->addButton(
        QStringLiteral("backgroundBtn"), QString(),
        QStringLiteral(":/theme/whiteboard/ppt_btn2.png|:/theme/whiteboard/ppt_btn2.png|"
                       ":/theme/whiteboard/ppt_btn3.png"),
        QColor(), 0, 0, 0, 0);
    background->setChecked(false);
    // The slot re-emits the container button's click as sigYeahButtonClick, which is this type's
    // own signal.
    connectToolButton("backgroundBtn", "2clicked()", "1on_backgroundBtn_clicked()",
                      Qt::AutoConnection);
    ZQToolText* label = items->addText(QStringLiteral("labText"), QString(),
                                       QFont(QStringLiteral("Microsoft YaHei")), 0x84);
    label->setText(text, true);
    label->setTextColor(QColor(255, 255, 255, 255));
    // The button is visible as soon as it is constructed; callers need not show it.
    showAndRepaint();
}

// Both items cover the whole widget, so the label is drawn over the background button and a click
// anywhere reaches the button.
void YeahButton::relayout() {
    const QRect all(0, 0, width(), height());
    setToolButtonGeometry("backgroundBtn", all);
    setToolButtonGeometry("labText", all);
}

void YeahButton::on_backgroundBtn_clicked() {
    emit sigYeahButtonClick();
}
