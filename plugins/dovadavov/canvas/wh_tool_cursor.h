#pragma once
// Tool cursors over the whiteboard page: a coloured dot for the pens, a
// ring sized like the eraser, pictures for text and moving, or a plain Qt
// cursor shape.
//
// WHCursorPolicy is the interface the class controller and the pointer
// policy call; the classroom core knows the same object as WHBaseCursor, whose
// operations forward here. WHToolCursor sets the cursors on its target
// widget. UI thread only.
#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "plugins/dovadavov/core/wh_base_cursor.h"

class WHCursorPolicy : public WHBaseCursor {
public:
    using WHBaseCursor::WHBaseCursor;

    virtual void penCursor(QColor color, bool large) = 0;
    virtual void textCursor() = 0;
    // level 0, 1, 2: the canvas's eraser sizes; any other level the picture.
    virtual void eraserCursor(int level) = 0;
    virtual void moveCursor() = 0;
    virtual void setShape(int shape) = 0;

    // WHBaseCursor
    void setPenCursor(QColor color, bool large) final { penCursor(color, large); }
    void setTextToolCursor() final { textCursor(); }
    void setEraserCursor(int size) final { eraserCursor(size); }
    void setMoveCursor() final { moveCursor(); }
    void setStandardCursor(Qt::CursorShape shape) final { setShape(static_cast<int>(shape)); }
};

class WHToolCursor : public WHCursorPolicy {
public:
    // The target is also the parent.
    explicit WHToolCursor(QWidget* target);

    void penCursor(QColor color, bool large) override;
    void textCursor() override;
    void eraserCursor(int level) override;
    void moveCursor() override;
    void setShape(int shape) override;

    QWidget* target() const { return target_.data(); }

    // The pictures drawn in code, for the operations above and for tests.
    static QPixmap penDot(const QColor& color, bool large);
    static QPixmap eraserRing(int size);

private:
    void apply(const QPixmap& picture, int hotX, int hotY);

    QPointer<QWidget> target_;
};
