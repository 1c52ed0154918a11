#pragma once
// The logical horizontal DPI of the desktop's first screen, as the classroom
// sizes fonts by it. Read through here rather than from QScreen directly, so
// that tests can pin it (96) whatever screen the platform reports.
#include <QGuiApplication>
#include <QList>
#include <QScreen>

namespace classroom_dpi_detail {
inline qreal& pinnedDpiX() {
    static qreal value = 0;  // 0: read the screen
    return value;
}
}  // namespace classroom_dpi_detail

// Pins the value (a value of 0 or less reads the screen again). UI thread.
inline void setClassroomScreenDpiX(qreal dpi) {
    classroom_dpi_detail::pinnedDpiX() = dpi > 0 ? dpi : 0;
}

// The pinned value; else the first screen's logical DPI; 96 without a screen.
inline qreal classroomScreenDpiX() {
    if (classroom_dpi_detail::pinnedDpiX() > 0) return classroom_dpi_detail::pinnedDpiX();
    const QList<QScreen*> screens = QGuiApplication::screens();
    return screens.isEmpty() ? 96.0 : screens.first()->logicalDotsPerInchX();
}
