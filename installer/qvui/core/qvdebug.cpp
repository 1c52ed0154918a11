/*
 * Builds one debug line in line_ and sends it from the destructor. Char text is converted from
 * UTF-8 and goes through the QvString overload. A null char16_t pointer adds only the space.
 */
#include "installer/qvui/core/qvdebug.h"

#include "platform/win/debugout.h"

QvDebug::~QvDebug() {
    line_.push_back(u'\n');
    win::outputDebugStringW(line_);
}

QvDebug& QvDebug::operator<<(const char* text) {
    return *this << QvString::fromUtf8(text);
}

QvDebug& QvDebug::operator<<(const char16_t* text) {
    if (text) line_.append(text);
    line_.push_back(u' ');
    return *this;
}

QvDebug& QvDebug::operator<<(const QvString& text) {
    line_.append(text.utf16(), static_cast<std::size_t>(text.length()));
    line_.push_back(u' ');
    return *this;
}
