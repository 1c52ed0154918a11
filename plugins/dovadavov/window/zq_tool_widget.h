#pragma once
// Painted items: buttons, pictures and short texts that a host widget paints
// with its own painter and feeds with its mouse events, so that a bar with
// dozens of buttons stays one native widget.
//
// Every item is a QObject child of its host; the host keeps them in one
// ZQToolWidgetContainer, which makes them by kind, finds them by name, paints
// them in ascending name order (later names on top) and routes the mouse to
// the first item, in that same order, that takes the event; moves with a
// button held after an item took the press go to that item only. Mouse handlers
// report through an int: the host starts presses and releases at 1 and moves
// at -1, and an item that takes the event (visible, position inside its
// rectangle, edges included) writes 2.
//
// Pictures are resource or file paths, loaded whenever they are drawn; a path
// that does not load draws nothing. State lists are up to four paths joined by
// "|": normal, hover, pressed, disabled. UI thread only.
#include <QColor>
#include <QFont>
#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>

class QMouseEvent;
class QPainter;
class QWidget;
class ZQToolWidgetContainer;

// The base of every item: a rectangle in host coordinates, shown and enabled
// flags and a tool tip. Setters other than setEnabled do not repaint.
class ZQToolWidget : public QObject {
    Q_OBJECT
    Q_PROPERTY(QRect geometry READ geometry WRITE setGeometry)

public:
    // The host paints the item and is its parent: the item dies with it.
    explicit ZQToolWidget(QWidget* host);
    ~ZQToolWidget() override;

    QWidget* host() const { return host_; }
    QRect geometry() const { return geometry_; }
    // Stores the rectangle and recomputes what depends on it; no repaint.
    void setGeometry(const QRect& rect);
    bool isVisible() const { return visible_; }
    void setVisible(bool visible);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    QString toolTip() const { return toolTip_; }
    void setToolTip(const QString& text);
    // Asks the host to repaint the item's rectangle.
    void update();

    virtual void paint(QPainter* painter);
    virtual void mousePressEvent(QMouseEvent* event, int* result);
    virtual void mouseMoveEvent(QMouseEvent* event, int* result);
    virtual void mouseReleaseEvent(QMouseEvent* event, int* result);
    virtual void updateLayout();
    // Shows toolTip at hostPos (host coordinates), kept open over the item.
    virtual void showToolTip(const QPoint& hostPos);
    virtual void hideToolTip();

protected:
    // Whether the item is visible and the event lies inside its rectangle.
    bool takes(QMouseEvent* event) const;

private:
    QWidget* host_;
    QRect geometry_;
    bool visible_ = true;
    bool enabled_ = true;
    QString toolTip_;
};

// A button: the picture of its state fitted into the rectangle, then its text,
// an overlay picture, a number tip and an overlay colour. Emits clicked() on a
// release inside it after a press, while enabled.
class ZQToolButton : public ZQToolWidget {
    Q_OBJECT

public:
    enum StateBit { Hover = 1, Pressed = 2 };

    explicit ZQToolButton(QWidget* host);

    // Splits at "|" (empty parts kept) into the normal, hover, pressed and
    // disabled pictures; states beyond the parts given keep their paths.
    void setPixmaps(const QString& stateList);
    QString pixmap(int state) const;
    void setText(const QString& text);
    QString text() const { return text_; }
    void setTextColor(const QColor& color);
    QColor textColor() const { return textColor_; }
    void setFont(const QFont& font);
    QFont font() const { return font_; }
    void setAlignment(int flags);
    int alignment() const { return alignment_; }
    // A checked button shows its pressed picture; unchecking clears hover.
    void setChecked(bool checked);
    bool isChecked() const { return checked_; }
    // The number tip; no repaint (the caller repaints).
    void setTipText(const QString& text);
    QString tipText() const { return tipText_; }
    void setOverlay(const QColor& color, int left, int top, int right, int bottom);
    QString overlayPicture() const { return overlayPicture_; }
    QRect contentRect() const { return contentRect_; }
    // Hover and Pressed bits.
    int state() const { return state_; }
    // The picture path that painting picks for the present state.
    QString statePicture() const;

    void paint(QPainter* painter) override;
    void mousePressEvent(QMouseEvent* event, int* result) override;
    void mouseMoveEvent(QMouseEvent* event, int* result) override;
    void mouseReleaseEvent(QMouseEvent* event, int* result) override;
    void updateLayout() override;
    // Draws the state picture and, for this kind, the text.
    virtual void drawPicture(QPainter* painter, const QString& path);

signals:
    void clicked();

protected:
    // Draws path scaled to fit box (aspect kept), centred or at box's corner.
    static void drawFitted(QPainter* painter, const QString& path, const QRect& box, bool centred);
    void drawText(QPainter* painter, const QRect& rect, int flags) const;
    void drawNumberTip(QPainter* painter) const;

    QString pixmaps_[4];
    QString tipText_;
    QString overlayPicture_;
    int alignment_ = 0x84;
    QString text_;
    QFont font_;
    bool checked_ = false;
    int state_ = 0;
    QRect contentRect_;
    QColor overlayColor_;
    int margins_[4] = {0, 0, 0, 0};
    QColor textColor_{255, 255, 255, 255};

    friend class ZQToolWidgetContainer;
};

// A tool button whose picture sits in an inset box; no text.
class ZQNewToolButton : public ZQToolButton {
    Q_OBJECT

public:
    explicit ZQNewToolButton(QWidget* host);

    // Recorded only; painting does not read it.
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }

    void drawPicture(QPainter* painter, const QString& path) override;

private:
    bool selected_ = false;
};

// A button drawn from the fragment of its background picture that matches its
// state (normal, hover, pressed, disabled), or the whole picture stretched
// when it is not a fragment picture, with its text on top.
class ZQPromptButton : public ZQToolButton {
    Q_OBJECT

public:
    explicit ZQPromptButton(QWidget* host);

    void setBackground(const QString& path);
    QString background() const { return background_; }
    // 3 disabled, 2 pressed, 1 hover, 0 normal; the checked flag plays no part.
    int stateIndex() const;

    void paint(QPainter* painter) override;

private:
    QString background_;
};

// A 12 x 12 radio mark at the left and the text beside it.
class ZQRadioButton : public ZQToolButton {
    Q_OBJECT

public:
    explicit ZQRadioButton(QWidget* host);

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QString normalMark() const { return normalMark_; }
    QString selectedMark() const { return selectedMark_; }

    void paint(QPainter* painter) override;

private:
    QString normalMark_;
    QString selectedMark_;
    bool selected_ = false;
};

// A round avatar made from the normal picture, with a microphone badge at its
// bottom-right corner. Both are made ahead and rebuilt only when their path,
// rectangle or flag changes.
class ZQUserButton : public ZQToolButton {
    Q_OBJECT

public:
    explicit ZQUserButton(QWidget* host);

    // The button's parsing, then the avatar is rebuilt and repainted.
    void setPixmaps(const QString& stateList);
    void setMicEnabled(bool enabled);
    bool isMicEnabled() const { return micEnabled_; }
    QPixmap avatar() const { return avatar_; }
    QPixmap micBadge() const { return micBadge_; }

    void paint(QPainter* painter) override;
    void updateLayout() override;

private:
    void makeAvatar();
    void makeMicBadge();

    bool micEnabled_ = true;
    QPixmap avatar_;
    QPixmap micBadge_;
    QString avatarPath_;
};

// One picture stretched over the rectangle, and an overlay colour. Takes no
// mouse events, so presses reach the host.
class ZQToolImage : public ZQToolWidget {
    Q_OBJECT

public:
    explicit ZQToolImage(QWidget* host);

    void setPicture(const QString& path);
    QString picture() const { return picture_; }
    void setOverlay(const QColor& color, int left, int top, int right, int bottom);
    QRect contentRect() const { return contentRect_; }

    void paint(QPainter* painter) override;
    void updateLayout() override;

private:
    QString picture_;
    QRect contentRect_;
    QColor overlayColor_;
    int margins_[4] = {0, 0, 0, 0};
};

// A text over a background colour and picture, broken into lines to fit the
// rectangle when wrapping is on. Emits clicked() on a press inside it, while
// enabled.
class ZQToolText : public ZQToolWidget {
    Q_OBJECT

public:
    ZQToolText(QWidget* host, const QFont& font, int flags);

    // Sets the text and the wrap flag; rewraps when wrapping, repaints.
    void setText(const QString& text, bool wrap);
    QString text() const { return text_; }
    // The text as painted, with the line feeds of the wrapping.
    QString shownText() const { return shownText_; }
    bool wraps() const { return wrap_; }
    void setTextColor(const QColor& color);
    QColor textColor() const { return textColor_; }
    void setAlignment(int flags);
    int alignment() const { return flags_; }
    QFont font() const { return font_; }
    QString background() const { return background_; }

    void paint(QPainter* painter) override;
    void mousePressEvent(QMouseEvent* event, int* result) override;
    void updateLayout() override;
    // The height of the text as shown in a rectangle of that width (wrapped
    // at it when wrapping), line by line: each line's largest ascent and
    // descent, rounded as QFontMetrics rounds them, of the item's font and
    // of the fonts that draw its characters (a fallback for characters the
    // font lacks may have taller lines), with the font's leading between
    // lines. For text that the font draws alone it is the font's own
    // lines x (ascent + descent) + (lines - 1) x leading. 0 without text.
    int textHeight(int width) const;

signals:
    void clicked();

private:
    void rewrap();
    // The text with the line feeds of the wrapping at width.
    QString wrapped(int width) const;

    QString background_;
    QString text_;
    bool wrap_ = true;
    QString shownText_;
    QColor textColor_{0, 0, 0, 255};
    int flags_;
    QFont font_;
    QColor backgroundColor_{255, 255, 255, 0};

    friend class ZQToolWidgetContainer;
};

// A host's items by name. It has no QObject parent: the host owns and deletes
// it. Items stay children of the host; the map only refers to them (guarded,
// so an item deleted by hand drops out). Inactive, it neither paints nor
// routes events.
class ZQToolWidgetContainer : public QObject {
    Q_OBJECT

public:
    explicit ZQToolWidgetContainer(QWidget* host);
    ~ZQToolWidgetContainer() override;

    // Each makes the item with the host as host and parent, names it, and
    // stores it under name: an item already stored there is replaced in the
    // map (it stays a child of the host, neither painted nor routed). Hosts
    // set the rectangle afterwards.
    ZQToolButton* addButton(const QString& name, const QString& overlayPicture,
                            const QString& pixmaps, const QColor& overlayColor, int left, int top,
                            int right, int bottom);
    ZQNewToolButton* addNewToolButton(const QString& name, const QString& overlayPicture,
                                      const QString& pixmaps, const QColor& overlayColor, int left,
                                      int top, int right, int bottom);
    ZQPromptButton* addPromptButton(const QString& name, const QString& overlayPicture,
                                    const QString& pixmaps, const QColor& overlayColor, int left,
                                    int top, int right, int bottom);
    ZQRadioButton* addRadioButton(const QString& name, const QString& overlayPicture,
                                  const QString& pixmaps, const QColor& overlayColor, int left,
                                  int top, int right, int bottom);
    ZQUserButton* addUserButton(const QString& name, const QString& overlayPicture,
                                const QString& pixmaps, const QColor& overlayColor, int left,
                                int top, int right, int bottom);
    ZQToolImage* addImage(const QString& name, const QString& picture, const QColor& overlayColor,
                          int left, int top, int right, int bottom);
    ZQToolText* addText(const QString& name, const QString& backgroundPicture, const QFont& font,
                        int flags);

    // The item stored under name, or null.
    ZQToolWidget* button(const QString& name) const;
    // False when absent or already in that state; otherwise sets it (repaints).
    bool setButtonDisabled(const char* name, bool disabled);
    // False when absent; no repaint.
    bool setButtonGeometry(const char* name, const QRect& rect);
    bool setButtonVisible(const char* name, bool visible);
    void setActive(bool active);
    bool isActive() const { return active_; }
    // The item that took the last press or move, or null.
    ZQToolWidget* current() const { return current_; }

    void paint(QPainter* painter);
    void mousePressEvent(QMouseEvent* event, int* result);
    void mouseMoveEvent(QMouseEvent* event, int* result);
    void mouseReleaseEvent(QMouseEvent* event, int* result);

private:
    template <class T>
    T* addToolButton(const QString& name, const QString& overlayPicture, const QString& pixmaps,
                     const QColor& overlayColor, int left, int top, int right, int bottom);
    void store(const QString& name, ZQToolWidget* item);
    // Routes a press or move. A current item that does not take a move stops
    // being current; one that does not take a press stays current.
    void route(QMouseEvent* event, int* result, bool press);

    QWidget* host_;
    QMap<QString, QPointer<ZQToolWidget>> buttons_;
    QPointer<ZQToolWidget> current_;
    bool active_ = true;
    bool dragging_ = false;  // a press was taken and its release is to come
};
