/*
 * Paints and drives lightweight items that live inside one host widget: each item keeps its own
 * rectangle and flags, is drawn by the host's painter through paint(), and gets the host's mouse
 * events through handlers that write 2 into the caller's int when they take the event. The
 * container makes items by kind through one template, keeps guarded pointers in a name-keyed map,
 * and paints them in that map's order. It routes presses and moves to the current item first, then
 * to the first item that takes the event, and sends releases to the current item alone. Buttons
 * keep Hover and Pressed bits that pick one of four state pictures, and derived buttons replace
 * the drawing step. Pictures are loaded from their paths each time they are drawn, except the user
 * button's avatar and microphone badge, which are built ahead and cached.
 */
#include "plugins/dovadavov/window/zq_tool_widget.h"

#include <QBrush>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QMouseEvent>
#include <QPainter>
#include <QRawFont>
#include <QStringList>
#include <QTextLayout>
#include <QToolTip>
#include <QWidget>

#include <algorithm>

#include "plugins/dovadavov/window/nine_patch.h"

namespace {

// The number tip and the radio marks are skipped when their picture does not load; the microphone
// badge keeps its grey disc even then.
const QString kNumberTip = QStringLiteral(":/theme/whiteboard/numbertip.png");
const QString kMicNormal = QStringLiteral(":/theme/whiteboard/mic_normal.png");
const QString kMicDisabled = QStringLiteral(":/theme/whiteboard/mic_disable.png");
const QString kRadioNormal = QStringLiteral(":/theme/whiteboard/base_radio_normal.png");
const QString kRadioSelected = QStringLiteral(":/theme/whiteboard/base_radio_selected.png");

// Insets r by m in left, top, right, bottom order: m = {2, 3, 4, 5} turns QRect(0, 0, 100, 50)
// into a 94 x 42 rectangle at (2, 3).
QRect shrunk(const QRect& r, const int (&m)[4]) {
    return r.adjusted(m[0], m[1], -m[2], -m[3]);
}

// Set on every painter before pictures are scaled or drawn, so round shapes and scaled pixmaps
// come out smooth.
void setHints(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
}

}  // namespace

// ---------------------------------------------------------------- ZQToolWidget

ZQToolWidget::ZQToolWidget(QWidget* host) : QObject(host), host_(host) {}

ZQToolWidget::~ZQToolWidget() = default;

// updateLayout is virtual, so derived items recompute their inset rectangle, their wrapping or
// their cached pictures here; the old area is not repainted.
void ZQToolWidget::setGeometry(const QRect& rect) {
    geometry_ = rect;
    updateLayout();
}

// Only the flag changes and nothing repaints, so a host that hides an item must repaint itself;
// takes() reads this flag, so a hidden item stops taking events at once.
void ZQToolWidget::setVisible(bool visible) {
    visible_ = visible;
}

void ZQToolWidget::setEnabled(bool enabled) {
    enabled_ = enabled;
    update();
}

void ZQToolWidget::setToolTip(const QString& text) {
    toolTip_ = text;
}

// Repaints only the item's part of the host; with a null host nothing happens.
void ZQToolWidget::update() {
    if (host_) host_->update(geometry_);
}

// The base item draws nothing and never writes the result, so it takes no event.
void ZQToolWidget::paint(QPainter*) {}
void ZQToolWidget::mousePressEvent(QMouseEvent*, int*) {}
void ZQToolWidget::mouseMoveEvent(QMouseEvent*, int*) {}
void ZQToolWidget::mouseReleaseEvent(QMouseEvent*, int*) {}
void ZQToolWidget::updateLayout() {}

// Passing the host and the item's rectangle keeps the tip open only while the cursor stays inside
// that rectangle.
void ZQToolWidget::showToolTip(const QPoint& hostPos) {
    if (!host_) return;
    QToolTip::showText(host_->mapToGlobal(hostPos), toolTip_, host_, geometry_);
}

void ZQToolWidget::hideToolTip() {
    QToolTip::hideText();
}

// QRect::contains counts the right and bottom edges: a 10 x 10 item at (0, 0) takes (9, 9) but not
// (10, 10).
bool ZQToolWidget::takes(QMouseEvent* event) const {
    return visible_ && event && geometry_.contains(event->position().toPoint());
}

// ---------------------------------------------------------------- ZQToolButton

ZQToolButton::ZQToolButton(QWidget* host)
    : ZQToolWidget(host), font_(QStringLiteral("Microsoft YaHei")) {}

// Only the first four parts count: "a.png|b.png" sets normal and hover and leaves pressed and
// disabled as they were, while "a.png||c.png" empties hover, so hovering falls back to the normal
// picture.
void ZQToolButton::setPixmaps(const QString& stateList) {
    const QStringList parts =
        stateList.split(QLatin1Char('|'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    const int n = static_cast<int>(std::min<qsizetype>(parts.size(), 4));
    for (int i = 0; i < n; ++i) pixmaps_[i] = parts[i];
}

// Any index outside 0 to 3 gives an empty path.
QString ZQToolButton::pixmap(int state) const {
    return state >= 0 && state < 4 ? pixmaps_[state] : QString();
}

void ZQToolButton::setText(const QString& text) {
    text_ = text;
    update();
}

void ZQToolButton::setTextColor(const QColor& color) {
    textColor_ = color;
    update();
}

void ZQToolButton::setFont(const QFont& font) {
    font_ = font;
    update();
}

void ZQToolButton::setAlignment(int flags) {
    alignment_ = flags;
    update();
}

// Unchecking also drops the hover bit, so the normal picture shows until the next move inside sets
// hover again.
void ZQToolButton::setChecked(bool checked) {
    checked_ = checked;
    if (!checked) state_ &= ~Hover;
    update();
}

void ZQToolButton::setTipText(const QString& text) {
    tipText_ = text;
}

// contentRect_ is computed from the present rectangle; a later setGeometry computes it again
// through updateLayout.
void ZQToolButton::setOverlay(const QColor& color, int left, int top, int right, int bottom) {
    overlayColor_ = color;
    margins_[0] = left;
    margins_[1] = top;
    margins_[2] = right;
    margins_[3] = bottom;
    updateLayout();
}

// Priority is disabled, then checked or pressed, then hover, then normal; a chosen state with an
// empty path draws the normal picture instead.
QString ZQToolButton::statePicture() const {
    QString path;
    if (!isEnabled())
        path = pixmaps_[3];
    else if (checked_ || (state_ & Pressed))
        path = pixmaps_[2];
    else if (state_ & Hover)
        path = pixmaps_[1];
    else
        path = pixmaps_[0];
    return path.isEmpty() ? pixmaps_[0] : path;
}

// Drawing order: state picture and text, overlay picture in contentRect_, number tip, then the
// overlay colour filled last over all of them inside contentRect_.
void ZQToolButton::paint(QPainter* painter) {
    if (!isVisible() || !painter) return;
    setHints(painter);
    drawPicture(painter, statePicture());
    if (!overlayPicture_.isEmpty()) {
        const QPixmap overlay(overlayPicture_);
        if (!overlay.isNull()) painter->drawPixmap(contentRect_, overlay, overlay.rect());
    }
    if (!tipText_.isEmpty()) drawNumberTip(painter);
    if (overlayColor_.isValid()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QBrush(overlayColor_));
        painter->drawRect(contentRect_);
    }
}

// Scales by the limiting side: a 200 x 100 picture in an 80 x 80 box has ratio 2 > 1, so it
// becomes 80 x 40 and, centred, is drawn 20 below the box's top.
void ZQToolButton::drawFitted(QPainter* painter, const QString& path, const QRect& box,
                              bool centred) {
    if (path.isEmpty() || box.width() <= 0 || box.height() <= 0) return;
    const QPixmap picture(path);
    if (picture.isNull()) return;
    const float pw = static_cast<float>(picture.width());
    const float ph = static_cast<float>(picture.height());
    const float rw = static_cast<float>(box.width());
    const float rh = static_cast<float>(box.height());
    int w = 0, h = 0;
    if (pw / ph > rw / rh) {
        w = static_cast<int>(rw);
        h = static_cast<int>(rw * ph / pw);
    } else {
        h = static_cast<int>(rh);
        w = static_cast<int>(rh * pw / ph);
    }
    // Truncation can give 0 for a very thin picture: 1000 x 1 in a 50 x 50 box gives 50 x 0, and
    // nothing is drawn.
    if (w <= 0 || h <= 0) return;
    const QPixmap scaled = picture.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (centred)
        painter->drawPixmap(box.left() + (box.width() - w) / 2, box.top() + (box.height() - h) / 2,
                            scaled);
    else
        painter->drawPixmap(box.left(), box.top(), scaled);
}

// Saves and restores the pen and font so the text colour and font do not leak into later items
// drawn with the same painter.
void ZQToolButton::drawText(QPainter* painter, const QRect& rect, int flags) const {
    if (text_.isEmpty()) return;
    const QPen pen = painter->pen();
    const QFont font = painter->font();
    painter->setPen(textColor_);
    painter->setFont(font_);
    painter->drawText(rect, flags, text_);
    painter->setPen(pen);
    painter->setFont(font);
}

// The picture is fitted and centred in the whole rectangle, then the text goes over it with the
// button's alignment; derived kinds override this to change either step.
void ZQToolButton::drawPicture(QPainter* painter, const QString& path) {
    drawFitted(painter, path, geometry(), true);
    drawText(painter, geometry(), alignment_);
}

// The bubble is capped at half the button's width and height, then drawn at the top-right corner.
// For a 40 x 40 button, a 30 x 24 tip becomes 20 x 20, since the cap ignores aspect.
void ZQToolButton::drawNumberTip(QPainter* painter) const {
    QPixmap tip(kNumberTip);
    if (tip.isNull()) return;
    const QRect g = geometry();
    if (tip.width() > g.width() / 2 || tip.height() > g.height() / 2) {
        tip = tip.scaled(g.width() / 2, g.height() / 2, Qt::IgnoreAspectRatio,
                         Qt::FastTransformation);
        if (tip.isNull()) return;
    }
    {
        // The inner block ends this painter before the pixmap is drawn onto the host's painter.
        QPainter tp(&tip);
        tp.setPen(QColor(255, 255, 255, 255));
        QFont font(QStringLiteral("Microsoft YaHei"));
        font.setPointSize(7);
        tp.setFont(font);
        tp.drawText(tip.rect(), 0x1084, tipText_);
    }
    painter->drawPixmap(QRect(g.right() - tip.width(), g.top(), tip.width(), tip.height()), tip);
}

// A disabled button still takes the press and writes 2, so the press does not reach items after
// it; a press outside leaves the state as it was.
void ZQToolButton::mousePressEvent(QMouseEvent* event, int* result) {
    if (!takes(event)) return;
    if (result) *result = 2;
    if (!(state_ & Pressed)) {
        state_ |= Pressed;
        update();
    }
}

// Hover is set once on entry, when the tool tip opens at the middle of the right edge, and cleared
// once on leaving; moves within the button neither repaint nor reopen the tip.
void ZQToolButton::mouseMoveEvent(QMouseEvent* event, int* result) {
    if (!isVisible() || !event) return;
    if (takes(event)) {
        if (result) *result = 2;
        if (!(state_ & Hover)) {
            state_ |= Hover;
            const QRect g = geometry();
            showToolTip(QPoint(g.right(), g.top() + g.height() / 2));
            update();
        }
    } else if (state_ & Hover) {
        state_ &= ~Hover;
        hideToolTip();
        update();
    }
}

// A release inside clears Pressed before emitting, so slots see the button unpressed; a release
// outside only clears a pending press and emits nothing.
void ZQToolButton::mouseReleaseEvent(QMouseEvent* event, int* result) {
    if (!isVisible() || !event) return;
    if (takes(event)) {
        if (result) *result = 2;
        state_ &= ~Pressed;
        update();
        if (isEnabled()) emit clicked();
    } else if (state_ & Pressed) {
        state_ &= ~Pressed;
        update();
    }
}

// Example: margins {2, 2, 2, 2} on a 40 x 30 rectangle give a 36 x 26 content area.
void ZQToolButton::updateLayout() {
    contentRect_ = shrunk(geometry(), margins_);
}

// ------------------------------------------------------------- ZQNewToolButton

ZQNewToolButton::ZQNewToolButton(QWidget* host) : ZQToolButton(host) {}

void ZQNewToolButton::setSelected(bool selected) {
    selected_ = selected;
    update();
}

// The picture is fitted into a box moved 8 in from the left and 8 short at the bottom, drawn at
// that box's top-left; for a 48 x 48 button the box is 40 x 40. No text is drawn.
void ZQNewToolButton::drawPicture(QPainter* painter, const QString& path) {
    const QRect g = geometry();
    const QRect box(g.left() + 8, g.top(), g.width() - 8, g.height() - 8);
    drawFitted(painter, path, box, false);
}

// -------------------------------------------------------------- ZQPromptButton

ZQPromptButton::ZQPromptButton(QWidget* host) : ZQToolButton(host) {}

void ZQPromptButton::setBackground(const QString& path) {
    background_ = path;
    update();
}

int ZQPromptButton::stateIndex() const {
    if (!isEnabled()) return 3;
    if (state_ & Pressed) return 2;
    if (state_ & Hover) return 1;
    return 0;
}

// When isFragmentPixmap accepts the picture, drawPixmapFragment draws it with stateIndex() as the
// state; otherwise a loaded picture is stretched over the rectangle. The text goes on top either
// way.
void ZQPromptButton::paint(QPainter* painter) {
    if (!isVisible() || !painter) return;
    painter->setPen(Qt::NoPen);
    if (!background_.isEmpty()) {
        const QPixmap picture(background_);
        if (isFragmentPixmap(picture, nullptr))
            drawPixmapFragment(painter, geometry(), picture, stateIndex());
        else if (!picture.isNull())
            painter->drawPixmap(geometry(), picture, picture.rect());
    }
    drawText(painter, geometry(), alignment_);
}

// --------------------------------------------------------------- ZQRadioButton

ZQRadioButton::ZQRadioButton(QWidget* host)
    : ZQToolButton(host), normalMark_(kRadioNormal), selectedMark_(kRadioSelected) {
    alignment_ = 5;
}

void ZQRadioButton::setSelected(bool selected) {
    selected_ = selected;
    update();
}

// The 12 x 12 mark is centred vertically at the left edge, so in a 24-high button its top is 6
// below the button's top; the text starts 17 in, 5 after the mark.
void ZQRadioButton::paint(QPainter* painter) {
    if (!isVisible() || !painter) return;
    painter->setPen(Qt::NoPen);
    const QRect g = geometry();
    const QPixmap mark(selected_ ? selectedMark_ : normalMark_);
    if (!mark.isNull())
        painter->drawPixmap(QRect(g.left(), g.top() + (g.height() - 12) / 2, 12, 12), mark,
                            mark.rect());
    drawText(painter, QRect(g.left() + 17, g.top(), g.width() - 17, g.height()), 0x81);
}

// ---------------------------------------------------------------- ZQUserButton

ZQUserButton::ZQUserButton(QWidget* host) : ZQToolButton(host) {}

// Calls made through ZQUserButton get this version, as setPixmaps is not virtual; only the normal
// path feeds the avatar, which is built before the repaint.
void ZQUserButton::setPixmaps(const QString& stateList) {
    ZQToolButton::setPixmaps(stateList);
    makeAvatar();
    update();
}

void ZQUserButton::setMicEnabled(bool enabled) {
    micEnabled_ = enabled;
    makeMicBadge();
    update();
}

// A square of side width minus 4 is centred in a transparent pixmap of the rectangle's size and
// clipped to a circle. For a 40 x 40 rectangle, s = 36, the picture sits at (2, 2), and a 36-wide
// circle at (2, 2) keeps it.
void ZQUserButton::makeAvatar() {
    const QString& path = pixmaps_[0];
    if (path.isEmpty() || (path == avatarPath_ && !avatar_.isNull())) return;
    // Recording the path before the checks still lets the next call retry, because a null avatar_
    // bypasses the early return.
    avatarPath_ = path;
    const QRect g = geometry();
    const int s = g.width() - 4;
    QPixmap avatar(path);
    if (avatar.isNull() || s <= 0 || g.height() <= 0) {
        // Nothing to show yet; a later rectangle or path makes it again.
        avatar_ = QPixmap();
        return;
    }
    if (avatar.size() != QSize(s, s)) {
        const QPixmap scaled = avatar.scaled(s, s, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QPixmap framed(g.size());
        framed.fill(Qt::transparent);
        QPainter p(&framed);
        setHints(&p);
        p.drawPixmap((g.width() - s) / 2, (g.height() - s) / 2, scaled);
        p.end();
        avatar = framed;
    }
    const int d = std::min(s, avatar.width());
    QPixmap round(avatar.size());
    round.fill(Qt::transparent);
    QPainter p(&round);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    // A pixmap brush is laid from the painter's origin, here the pixmap's own corner, so the
    // circle shows the picture where it was drawn.
    p.setBrush(QBrush(avatar));
    p.drawEllipse((avatar.width() - d) / 2, (avatar.height() - d) / 2, d, d);
    p.end();
    avatar_ = round;
}

// The badge side is a third of the width, 13 for a 40-wide button: a grey disc inset one pixel
// with the microphone scaled over the full side. A width under 3 leaves no badge.
void ZQUserButton::makeMicBadge() {
    const int d = geometry().width() / 3;
    if (d <= 0) {
        micBadge_ = QPixmap();
        return;
    }
    const QPixmap mic = QPixmap(micEnabled_ ? kMicNormal : kMicDisabled)
                            .scaled(d, d, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPixmap badge(d, d);
    badge.fill(Qt::transparent);
    QPainter p(&badge);
    setHints(&p);
    p.setBrush(QBrush(QColor(64, 64, 64, 255)));
    p.drawEllipse(1, 1, d - 2, d - 2);
    if (!mic.isNull()) p.drawPixmap(0, 0, mic);
    p.end();
    micBadge_ = badge;
}

// Unlike the other items' layout steps, this one repaints, after rebuilding both cached pictures
// against the new rectangle.
void ZQUserButton::updateLayout() {
    ZQToolButton::updateLayout();
    makeAvatar();
    makeMicBadge();
    update();
}

// Until an avatar exists nothing is drawn, badge included; the badge sits flush with the
// bottom-right corner.
void ZQUserButton::paint(QPainter* painter) {
    if (!isVisible() || avatar_.isNull() || !painter) return;
    setHints(painter);
    const QRect g = geometry();
    painter->drawPixmap(g, avatar_, avatar_.rect());
    if (!micBadge_.isNull())
        painter->drawPixmap(g.left() + g.width() - micBadge_.width(),
                            g.top() + g.height() - micBadge_.height(), micBadge_);
}

// ----------------------------------------------------------------- ZQToolImage

ZQToolImage::ZQToolImage(QWidget* host) : ZQToolWidget(host) {}

void ZQToolImage::setPicture(const QString& path) {
    picture_ = path;
    update();
}

void ZQToolImage::setOverlay(const QColor& color, int left, int top, int right, int bottom) {
    overlayColor_ = color;
    margins_[0] = left;
    margins_[1] = top;
    margins_[2] = right;
    margins_[3] = bottom;
    updateLayout();
}

void ZQToolImage::updateLayout() {
    contentRect_ = shrunk(geometry(), margins_);
}

// The picture is stretched over the whole rectangle without keeping its aspect; the colour then
// fills only the inset contentRect_.
void ZQToolImage::paint(QPainter* painter) {
    if (!isVisible() || !painter) return;
    setHints(painter);
    if (!picture_.isEmpty()) {
        const QPixmap picture(picture_);
        if (!picture.isNull()) painter->drawPixmap(geometry(), picture, picture.rect());
    }
    if (overlayColor_.isValid()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QBrush(overlayColor_));
        painter->drawRect(contentRect_);
    }
}

// ------------------------------------------------------------------ ZQToolText

ZQToolText::ZQToolText(QWidget* host, const QFont& font, int flags)
    : ZQToolWidget(host), flags_(flags), font_(font) {}

// shownText_ is the raw text unless wrapping, so with wrap false only line feeds already in the
// text break lines.
void ZQToolText::setText(const QString& text, bool wrap) {
    wrap_ = wrap;
    text_ = text;
    shownText_ = text;
    if (wrap_) rewrap();
    update();
}

void ZQToolText::setTextColor(const QColor& color) {
    textColor_ = color;
    update();
}

void ZQToolText::setAlignment(int flags) {
    flags_ = flags;
    update();
}

// Wrapping depends on the width, so a new rectangle recomputes the shown lines; the repaint is
// left to the caller.
void ZQToolText::updateLayout() {
    if (wrap_) rewrap();
}

// Example: two lines in a font with ascent 11, descent 3 and leading 1, all drawn by that font,
// give 2 x 14 + 1 = 29.
int ZQToolText::textHeight(int width) const {
    if (text_.isEmpty()) return 0;
    const QFontMetrics metrics(font_);
    const QStringList lines = (wrap_ ? wrapped(width) : text_).split(QLatin1Char('\n'));
    int height = 0;
    for (const QString& line : lines) {
        int ascent = metrics.ascent();
        int descent = metrics.descent();
        QTextLayout layout(line, font_);
        layout.beginLayout();
        QTextLine laid = layout.createLine();
        // One line: the line feeds are the only breaks.
        if (laid.isValid()) laid.setLineWidth(1e6);
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns()) {
            const QRawFont drawn = run.rawFont();
            ascent = std::max(ascent, qRound(drawn.ascent()));
            descent = std::max(descent, qRound(drawn.descent()));
        }
        height += ascent + descent;
    }
    return height + (static_cast<int>(lines.size()) - 1) * metrics.leading();
}

// Uses the item's own rectangle width, so an item with no rectangle yet wraps against width 0.
void ZQToolText::rewrap() {
    shownText_ = wrapped(geometry().width());
}

// A line is cut as soon as its width reaches the rectangle's width less 20,
// before the character at which that happens; a text that fits is left whole.
QString ZQToolText::wrapped(int width) const {
    if (text_.isEmpty()) return QString();
    const QFontMetrics fm(font_);
    // Example with 10-pixel characters, width 100 and 150 pixels of text: limit is 80, at i = 8
    // the piece of characters 0 to 7 measures 80 and becomes the first line, and the remaining 7
    // characters end the text.
    if (fm.horizontalAdvance(text_) <= width) return text_;
    const int limit = width - 20;
    QString shown;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text_.size(); ++i) {
        // Never between the two halves of a character outside the BMP.
        if (text_.at(i).isLowSurrogate() && i > 0 && text_.at(i - 1).isHighSurrogate()) continue;
        const QString piece = text_.mid(start, i - start);
        if (fm.horizontalAdvance(piece) >= limit) {
            shown += piece;
            shown += QLatin1Char('\n');
            start = i;
        }
    }
    shown += text_.mid(start);
    return shown;
}

// Background colour first (transparent by default), then the stretched picture, then shownText_
// with flags_; the pen and font are put back afterwards.
void ZQToolText::paint(QPainter* painter) {
    if (!isVisible() || !painter) return;
    const QRect g = geometry();
    painter->fillRect(g, backgroundColor_);
    if (!background_.isEmpty()) {
        const QPixmap picture(background_);
        if (!picture.isNull()) painter->drawPixmap(g, picture, picture.rect());
    }
    if (!text_.isEmpty()) {
        const QPen pen = painter->pen();
        const QFont font = painter->font();
        painter->setPen(textColor_);
        painter->setFont(font_);
        painter->drawText(g, flags_, shownText_);
        painter->setPen(pen);
        painter->setFont(font);
    }
}

// The click fires on press, not on release; a disabled text still takes the press and writes 2.
void ZQToolText::mousePressEvent(QMouseEvent* event, int* result) {
    if (!takes(event)) return;
    if (result) *result = 2;
    if (isEnabled()) emit clicked();
}

// ------------------------------------------------------- ZQToolWidgetContainer

ZQToolWidgetContainer::ZQToolWidgetContainer(QWidget* host) : host_(host) {}

ZQToolWidgetContainer::~ZQToolWidgetContainer() = default;

// The object name mirrors the map key; insert replaces an entry under the same name.
void ZQToolWidgetContainer::store(const QString& name, ZQToolWidget* item) {
    item->setObjectName(name);
    buttons_.insert(name, item);
}

// overlayPicture_ is set directly as a friend. For ZQUserButton, setPixmaps runs while the
// rectangle is still empty, so no avatar is made until setGeometry calls updateLayout.
template <class T>
T* ZQToolWidgetContainer::addToolButton(const QString& name, const QString& overlayPicture,
                                        const QString& pixmaps, const QColor& overlayColor,
                                        int left, int top, int right, int bottom) {
    T* item = new T(host_);
    store(name, item);
    item->overlayPicture_ = overlayPicture;
    item->setOverlay(overlayColor, left, top, right, bottom);
    item->setPixmaps(pixmaps);
    return item;
}

ZQToolButton* ZQToolWidgetContainer::addButton(const QString& name, const QString& overlayPicture,
                                               const QString& pixmaps, const QColor& overlayColor,
                                               int left, int top, int right, int bottom) {
    return addToolButton<ZQToolButton>(name, overlayPicture, pixmaps, overlayColor, left, top,
                                       right, bottom);
}

ZQNewToolButton* ZQToolWidgetContainer::addNewToolButton(const QString& name,
                                                         const QString& overlayPicture,
                                                         const QString& pixmaps,
                                                         const QColor& overlayColor, int left,
                                                         int top, int right, int bottom) {
    return addToolButton<ZQNewToolButton>(name, overlayPicture, pixmaps, overlayColor, left, top,
                                          right, bottom);
}

ZQPromptButton* ZQToolWidgetContainer::addPromptButton(const QString& name,
                                                       const QString& overlayPicture,
                                                       const QString& pixmaps,
                                                       const QColor& overlayColor, int left,
                                                       int top, int right, int bottom) {
    return addToolButton<ZQPromptButton>(name, overlayPicture, pixmaps, overlayColor, left, top,
                                         right, bottom);
}

ZQRadioButton* ZQToolWidgetContainer::addRadioButton(const QString& name,
                                                     const QString& overlayPicture,
                                                     const QString& pixmaps,
                                                     const QColor& overlayColor, int left, int top,
                                                     int right, int bottom) {
    return addToolButton<ZQRadioButton>(name, overlayPicture, pixmaps, overlayColor, left, top,
                                        right, bottom);
}

ZQUserButton* ZQToolWidgetContainer::addUserButton(const QString& name,
                                                   const QString& overlayPicture,
                                                   const QString& pixmaps,
                                                   const QColor& overlayColor, int left, int top,
                                                   int right, int bottom) {
    return addToolButton<ZQUserButton>(name, overlayPicture, pixmaps, overlayColor, left, top,
                                       right, bottom);
}

ZQToolImage* ZQToolWidgetContainer::addImage(const QString& name, const QString& picture,
                                             const QColor& overlayColor, int left, int top,
                                             int right, int bottom) {
    ZQToolImage* item = new ZQToolImage(host_);
    store(name, item);
    item->setPicture(picture);
    item->setOverlay(overlayColor, left, top, right, bottom);
    return item;
}

// The background path is set directly; text and rectangle come from the host later.
ZQToolText* ZQToolWidgetContainer::addText(const QString& name, const QString& backgroundPicture,
                                           const QFont& font, int flags) {
    ZQToolText* item = new ZQToolText(host_, font, flags);
    store(name, item);
    item->background_ = backgroundPicture;
    return item;
}

ZQToolWidget* ZQToolWidgetContainer::button(const QString& name) const {
    return buttons_.value(name);
}

// Names are read as UTF-8. Disabling an enabled item returns true; asking the same again returns
// false and leaves it as it is.
bool ZQToolWidgetContainer::setButtonDisabled(const char* name, bool disabled) {
    ZQToolWidget* item = button(QString::fromUtf8(name));
    if (!item || item->isEnabled() == !disabled) return false;
    item->setEnabled(!disabled);
    return true;
}

bool ZQToolWidgetContainer::setButtonGeometry(const char* name, const QRect& rect) {
    ZQToolWidget* item = button(QString::fromUtf8(name));
    if (!item) return false;
    item->setGeometry(rect);
    return true;
}

bool ZQToolWidgetContainer::setButtonVisible(const char* name, bool visible) {
    ZQToolWidget* item = button(QString::fromUtf8(name));
    if (!item) return false;
    item->setVisible(visible);
    return true;
}

// Only the flag changes: current_ and dragging_ keep their values while inactive.
void ZQToolWidgetContainer::setActive(bool active) {
    active_ = active;
}

// Entries whose item was deleted are null and skipped.
void ZQToolWidgetContainer::paint(QPainter* painter) {
    if (!active_ || !painter) return;
    for (const QPointer<ZQToolWidget>& item : std::as_const(buttons_))
        if (item) item->paint(painter);
}

void ZQToolWidgetContainer::route(QMouseEvent* event, int* result, bool press) {
    if (!active_) return;
    // A drag belongs to the item it started on, so that its release lands
    // there: outside it, the press look goes and nothing is clicked, and an
    // item dragged onto is never clicked.
    if (press) dragging_ = false;
    // While dragging, a move with any button held goes only to the current item, whether it takes
    // it or not, and current_ stays set. Example: press on A and drag onto B, and A drops its
    // hover while B sees nothing.
    if (!press && dragging_ && current_ && event && event->buttons() != Qt::NoButton) {
        // A guarded copy for the call, so the handler runs on a stable pointer even if current_
        // changes during it.
        QPointer<ZQToolWidget> current = current_;
        int taken = -1;
        current->mouseMoveEvent(event, &taken);
        if (taken > 0 && result) *result = taken;
        return;
    }
    // Outside a drag the current item gets the first chance; a press it takes starts a drag and
    // ends routing here.
    if (QPointer<ZQToolWidget> current = current_) {
        int taken = -1;
        if (press)
            current->mousePressEvent(event, &taken);
        else
            current->mouseMoveEvent(event, &taken);
        if (taken > 0) {
            if (press) dragging_ = true;
            if (result) *result = taken;
            return;
        }
        if (!press) current_ = nullptr;
    }
    // A copy: a click handler may add items while the walk goes on.
    const QMap<QString, QPointer<ZQToolWidget>> items = buttons_;
    // The walk follows key order: the first item that writes 1 or more becomes current and stops
    // the walk, so items later in the order never see the event, even where they overlap.
    for (const QPointer<ZQToolWidget>& entry : items) {
        QPointer<ZQToolWidget> item = entry;
        if (!item) continue;
        int taken = -1;
        if (press)
            item->mousePressEvent(event, &taken);
        else
            item->mouseMoveEvent(event, &taken);
        if (taken >= 1) {
            // item is checked again because the handler may have deleted it; a deleted taker
            // leaves current_ unchanged.
            if (item && current_ != item) current_ = item;
            if (press) dragging_ = true;
            if (result) *result = taken;
            return;
        }
    }
}

void ZQToolWidgetContainer::mousePressEvent(QMouseEvent* event, int* result) {
    route(event, result, true);
}

void ZQToolWidgetContainer::mouseMoveEvent(QMouseEvent* event, int* result) {
    route(event, result, false);
}

// The release ends any drag and goes only to the current item, with the host's result pointer
// passed on; current_ stays set, so the next press or move asks it first.
void ZQToolWidgetContainer::mouseReleaseEvent(QMouseEvent* event, int* result) {
    if (!active_) return;
    dragging_ = false;
    if (QPointer<ZQToolWidget> current = current_) current->mouseReleaseEvent(event, result);
}
