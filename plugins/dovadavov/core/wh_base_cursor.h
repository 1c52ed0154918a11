#pragma once
// The tool cursors' base: each operation sets one cursor on the widget its
// implementation targets. The canvas supplies the implementation.
#include <QColor>
#include <QObject>

class WHBaseCursor : public QObject {
public:
    using QObject::QObject;

    virtual void setPenCursor(QColor color, bool large) = 0;
    virtual void setTextToolCursor() = 0;
    // size 0, 1 or 2: the three eraser sizes.
    virtual void setEraserCursor(int size) = 0;
    virtual void setMoveCursor() = 0;
    virtual void setStandardCursor(Qt::CursorShape shape) = 0;
};
