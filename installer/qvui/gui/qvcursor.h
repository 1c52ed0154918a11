#pragma once
// The mouse cursor: a process-wide current cursor, a cache of one shared
// record per shape, and a stack of saved cursors.
//
//   0 (and every shape not listed) arrow   1 up arrow   2 cross   3 wait
//   4 text beam   5 vertical size   6 horizontal size   7 rising diagonal size
//   8 falling diagonal size   9 size all   13 hand   14 forbidden   15 help
//   16 busy with arrow   24, 25 no cursor at all
//
// The system cursor is the application's override cursor when a
// QGuiApplication exists, else a value kept here (headless runs).
//
// Thread rules: UI thread only; the manager is created once, safely.
#include <QtCore/Qt>

#include "installer/qvui/core/qvmetaclass.h"

class QvCursor : public QvRttiObject {
    QV_RTTI(QvCursor)
public:
    enum Shape {
        Arrow = 0,
        UpArrow = 1,
        Cross = 2,
        Wait = 3,
        IBeam = 4,
        SizeVertical = 5,
        SizeHorizontal = 6,
        SizeRisingDiagonal = 7,
        SizeFallingDiagonal = 8,
        SizeAll = 9,
        PointingHand = 13,
        Forbidden = 14,
        Help = 15,
        Busy = 16,
    };

    explicit QvCursor(int shape = Arrow);
    QvCursor(const QvCursor& other);
    QvCursor& operator=(const QvCursor& other);
    ~QvCursor() override;
    // -1 for a shape without a cursor (24, 25).
    int shape() const;

    // Makes the shape's cursor current (and the system's).
    static void setOverrideCursor(int shape);
    // Pushes the current cursor, if there is one.
    static void saveCursor();
    // Pops and applies the last saved cursor; nothing when none is saved.
    static void restoreOverrideCursor();

    // The current cursor's shape, -1 when there is no current cursor.
    static int currentShape();
    static int savedCount();
    // The Qt shape of a cursor shape; false for 24 and 25.
    static bool qtShape(int shape, Qt::CursorShape* out);
    // The system cursor's Qt shape, -1 when none was set.
    static int systemCursor();
    // Shows the shape as the system cursor without making it the current
    // cursor, as the system does outside a window's client area (a
    // border's resize cursor); the next cursor applied replaces it.
    static void showSystemCursor(int shape);

    struct Record;

private:
    Record* record_;
};
