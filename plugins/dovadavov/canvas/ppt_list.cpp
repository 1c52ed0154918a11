/*
 * Builds the courseware page bar and the thumbnail list that opens from it. PptLisButton lays out
 * its parts through the tool container: prev and next arrows, a background button that toggles the
 * list, the current and total page texts, and an up/down indicator whose checked state records
 * that the list is closed. PPTList centres the bar at the top and the ZelThumbnailsWidget strip
 * along the bottom, masks everything else away, and re-emits their signals as its own. It takes
 * keyboard focus when the list opens and closes the list when focus leaves.
 */
#include "plugins/dovadavov/canvas/ppt_list.h"

#include <QBitmap>
#include <QFocusEvent>
#include <QPainter>
#include <QResizeEvent>

namespace {

// Qt resource pictures; the disabled arrows are swapped in by setPrevDisabled and setNextDisabled,
// the backgrounds and the up/down icons by setOpen.
const QString kLeft = QStringLiteral(":/theme/whiteboard/left.png");
const QString kLeftDisabled = QStringLiteral(":/theme/whiteboard/left_disable.png");
const QString kRight = QStringLiteral(":/theme/whiteboard/right.png");
const QString kRightDisabled = QStringLiteral(":/theme/whiteboard/right_disable.png");
const QString kClosedBackground = QStringLiteral(":/theme/whiteboard/ppt_btn2.png");
const QString kOpenBackground = QStringLiteral(":/theme/whiteboard/ppt_btn.png");
const QString kUp = QStringLiteral(":/theme/whiteboard/icon-up.png");
const QString kDown = QStringLiteral(":/theme/whiteboard/icon-down.png");

}  // namespace

// --- bar -----------------------------------------------------------------------

PptLisButton::PptLisButton(QWidget* parent, bool open) : WHWidgetBase(parent) {
    setFixedSize(kWidth, kHeight);
    // The numbers are stored before the lab1 and labTotal texts exist; those texts, added below,
    // start from the currentText_ and totalText_ stored here.
    setCurrentNumber(0);
    setTotal(0);
    ensureToolContainer();
    ZQToolWidgetContainer* items = toolContainer();
    backgroundBtn_ =
        items->addButton(QStringLiteral("backgroundBtn"), QString(),
                         open ? kOpenBackground : kClosedBackground, QColor(), 0, 0, 0, 0);
    backgroundBtn_->setChecked(false);
    prevBtn_ = items->addButton(QStringLiteral("prevBtn"), QString(), kLeft, QColor(), 0, 0, 0, 0);
    nextBtn_ = items->addButton(QStringLiteral("nextBtn"), QString(), kRight, QColor(), 0, 0, 0, 0);
    prevBtn_->setVisible(true);
    nextBtn_->setVisible(true);
    const QFont font(QStringLiteral("Microsoft YaHei"));
    // Adds one text item under the given name; setCurrentNumber, setTotal and relayout find the
    // items by these names.
    const auto text = [&](const char* name, const QString& value, const QColor& colour) {
        ZQToolText* t = items->addText(QString::fromLatin1(name), QString(), font, 0x84);
        t->setTextColor(colour);
        t->setText(value, true);
    };
    text("lab1", currentText_, QColor(251, 121, 35, 255));
    text("lab2", QStringLiteral("/"), QColor(255, 255, 255, 255));
    text("labTotal", totalText_, QColor(255, 255, 255, 255));
    // updownBtn_ gets no click connection; its checked state, where checked means closed, is what
    // on_backgroundBtn_clicked reads to decide the next state.
    updownBtn_ = items->addButton(QStringLiteral("updownBtn"), QString(), open ? kDown : kUp,
                                  QColor(), 0, 0, 0, 0);
    updownBtn_->setChecked(!open);
    // The strings are the encoded forms the SIGNAL and SLOT macros produce.
    connectToolButton("backgroundBtn", "2clicked()", "1on_backgroundBtn_clicked()");
    connectToolButton("prevBtn", "2clicked()", "1on_prev()");
    connectToolButton("nextBtn", "2clicked()", "1on_next()");
    showAndRepaint();
    setGeometryAndRelayout(QRect(0, 0, kWidth, kHeight));
}

void PptLisButton::relayout() {
    const int h = height();
    const int w = width();
    // Fixed pixel positions: 30 px arrows at both ends, the background 90 px wide from x 31, the
    // texts across x 31 to 99 with a 10% top margin and 80% height, and the 12 px indicator
    // centred vertically at x 101. E.g. h = 30 puts the texts at y 3, 24 high, and the indicator
    // at y 9.
    setToolButtonGeometry("prevBtn", QRect(0, 0, 30, 30));
    setToolButtonGeometry("nextBtn", QRect(w - 30, 0, 30, 30));
    setToolButtonGeometry("backgroundBtn", QRect(31, 0, 90, h));
    const int top = static_cast<int>(h * 0.1);
    const int textHeight = static_cast<int>(h * 0.8);
    setToolButtonGeometry("lab1", QRect(31, top, 30, textHeight));
    setToolButtonGeometry("lab2", QRect(61, top, 8, textHeight));
    setToolButtonGeometry("labTotal", QRect(69, top, 30, textHeight));
    setToolButtonGeometry("updownBtn", QRect(101, (h - 12) / 2, 12, 12));
}

void PptLisButton::setOpen(bool open) {
    if (updownBtn_) {
        updownBtn_->setPixmaps(open ? kDown : kUp);
        updownBtn_->setChecked(!open);
    }
    if (backgroundBtn_) backgroundBtn_->setPixmaps(open ? kOpenBackground : kClosedBackground);
    // The arrows are hidden while the list is open and shown again when it closes.
    if (prevBtn_) prevBtn_->setVisible(!open);
    if (nextBtn_) nextBtn_->setVisible(!open);
    repaint();
}

void PptLisButton::setCurrentNumber(int n) {
    currentText_ = QString::number(n);
    // Only a text found by name as a ZQToolText is updated and repainted; otherwise just the
    // stored text changes.
    if (auto* t = qobject_cast<ZQToolText*>(toolButton("lab1"))) {
        t->setText(currentText_, true);
        repaint();
    }
}

void PptLisButton::setTotal(int n) {
    totalText_ = QString::number(n);
    if (auto* t = qobject_cast<ZQToolText*>(toolButton("labTotal"))) {
        t->setText(totalText_, true);
        repaint();
    }
}

void PptLisButton::on_backgroundBtn_clicked() {
    // Each click flips the state: the list starts closed with updownBtn_ checked, so the first
    // click reads true and opens it, and setOpen(true) unchecks it so the next click closes it. A
    // null updownBtn_ always reads as closing.
    const bool open = updownBtn_ && updownBtn_->isChecked();
    setOpen(open);
    emit sigPPTButtonClick(open);
}

void PptLisButton::on_prev() {
    emit sigPrevButtonClick();
}

void PptLisButton::on_next() {
    emit sigNextButtonClick();
}

// --- list ----------------------------------------------------------------------

PPTList::PPTList(QWidget* parent) : QWidget(parent) {
    // Strong focus lets the list take focus when it opens, so focusOutEvent can close it once
    // focus moves elsewhere.
    setFocusPolicy(Qt::StrongFocus);
    button_ = new PptLisButton(this, false);
    // The bar and the strip never take focus, so clicking them keeps focus on this widget and does
    // not close the list.
    button_->setFocusPolicy(Qt::NoFocus);
    // The bar's and strip's signals reach the outside only through these slots, which re-emit them
    // as this widget's signals.
    connect(button_.data(), SIGNAL(sigPPTButtonClick(bool)), this, SLOT(on_showPptList(bool)));
    connect(button_.data(), SIGNAL(sigPrevButtonClick()), this, SLOT(on_prev()));
    connect(button_.data(), SIGNAL(sigNextButtonClick()), this, SLOT(on_next()));
    thumbnails_ = new ZelThumbnailsWidget(this);
    thumbnails_->setFocusPolicy(Qt::NoFocus);
    connect(thumbnails_.data(), SIGNAL(sig_gotoFrame(QString)), this, SLOT(on_gotoFrame(QString)));
}

void PPTList::on_showPptList(bool show) {
    emit sigPPTButtonClick(show);
    // Focus is taken only when opening; closing leaves it where it is.
    if (show) setFocus();
}

void PPTList::on_gotoFrame(QString frameid) {
    emit sig_gotoFrame(frameid);
}

void PPTList::on_prev() {
    emit sig_prevFrame();
}

void PPTList::on_next() {
    emit sig_nextFrame();
}

void PPTList::addPage(const QString& frameId, bool downloading) {
    // Each page call forwards to the thumbnail strip and does nothing while thumbnails_ is null.
    if (thumbnails_) thumbnails_->addPlaceholderPage(frameId, downloading);
}

void PPTList::addPageFromFile(const QString& frameId, const QString& path) {
    if (thumbnails_) thumbnails_->addPageFromFile(frameId, path);
}

void PPTList::addPageFromPixmap(const QString& frameId, const QPixmap& picture) {
    if (thumbnails_) thumbnails_->addPage(frameId, picture);
}

void PPTList::clear() {
    if (thumbnails_) thumbnails_->clear();
}

void PPTList::gotoPage(const QString& frameId) {
    if (thumbnails_) thumbnails_->gotoPage(frameId);
}

void PPTList::setPageNumbers(int current, int total) {
    if (!button_) return;
    button_->setCurrentNumber(current);
    button_->setTotal(total);
}

bool PPTList::isListOpen() const {
    return button_ && button_->isOpen();
}

// Changes the picture and the enabled state together, so through the four setters below a disabled
// arrow shows its disabled picture.
void PPTList::setArrow(ZQToolButton* button, const QString& picture, bool enabled) {
    if (!button) return;
    button->setPixmaps(picture);
    button->setEnabled(enabled);
}

void PPTList::setPrevEnabled() {
    if (button_) setArrow(button_->prevBtn(), kLeft, true);
}

void PPTList::setPrevDisabled() {
    if (button_) setArrow(button_->prevBtn(), kLeftDisabled, false);
}

void PPTList::setNextEnabled() {
    if (button_) setArrow(button_->nextBtn(), kRight, true);
}

void PPTList::setNextDisabled() {
    if (button_) setArrow(button_->nextBtn(), kRightDisabled, false);
}

void PPTList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Skips the work when the size has not changed, since rebuilding the mask paints a full-size
    // pixmap.
    if (width() == width_ && height() == height_) return;
    width_ = width();
    height_ = height();
    // The bar keeps its fixed size, centred at the top, and the strip spans the full width at the
    // bottom, listHeight_ high; e.g. width 800 puts the bar at x (800 - kWidth) / 2.
    const QRect bar((width_ - PptLisButton::kWidth) / 2, 0, PptLisButton::kWidth,
                    PptLisButton::kHeight);
    const QRect strip(0, height_ - listHeight_, width_, listHeight_);
    if (button_) button_->setGeometryAndRelayout(bar);
    if (thumbnails_) thumbnails_->setGeometry(strip);
    // An empty size would give an empty pixmap, so the mask is left as it was.
    if (width_ <= 0 || height_ <= 0) return;
    // Only the black-filled bar and strip are opaque in the mask, so the rest of this widget is
    // neither drawn nor hit by the mouse; a zero listHeight_ leaves only the bar.
    QPixmap shape(size());
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(bar, Qt::black);
        if (listHeight_ != 0) painter.fillRect(strip, Qt::black);
    }
    setMask(shape.mask());
}

void PPTList::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // Losing focus closes the list and reports it closed, even when it was not open.
    if (button_) button_->setOpen(false);
    emit sigPPTButtonClick(false);
}
