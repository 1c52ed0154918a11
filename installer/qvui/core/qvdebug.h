#pragma once
// qvDebug: the framework's diagnostic channel. Each insertion appends its
// text and one blank; when the stream ends (end of the full expression) the
// line, followed by a line feed, goes to the debugger output
// (win::outputDebugStringW: stderr, behind its switch).
//
//   qvDebug() << item->objectName() << "Cannot anchor item to self.";
#include <string>

#include "installer/qvui/core/qvstring.h"

class QvDebug {
public:
    QvDebug() = default;
    QvDebug(const QvDebug&) = delete;
    QvDebug& operator=(const QvDebug&) = delete;
    ~QvDebug();

    // 8-bit text in the ANSI code page (UTF-8 here).
    QvDebug& operator<<(const char* text);
    QvDebug& operator<<(const char16_t* text);
    QvDebug& operator<<(const QvString& text);

private:
    std::u16string line_;
};

inline QvDebug qvDebug() {
    return {};
}
