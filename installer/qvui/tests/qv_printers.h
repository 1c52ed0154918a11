/*
 * gtest PrintTo overloads, so failed comparisons of these geometry types and strings print their
 * fields instead of raw bytes.
 */
#pragma once
// Readable test failures for the framework's value types.
#include <ostream>
#include <string>

#include "installer/qvui/core/qvgeometry.h"
#include "installer/qvui/core/qvstring.h"

inline void PrintTo(const QvRectF& r, std::ostream* os) {
    *os << "QvRectF(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}
// QvRect prints its four edges, not a size.
inline void PrintTo(const QvRect& r, std::ostream* os) {
    *os << "QvRect(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
inline void PrintTo(const QvPointF& p, std::ostream* os) {
    *os << "QvPointF(" << p.x << ", " << p.y << ")";
}
inline void PrintTo(const QvPoint& p, std::ostream* os) {
    *os << "QvPoint(" << p.x << ", " << p.y << ")";
}
// ASCII shown as is, other code units as \u escapes.
inline void PrintTo(const QvString& s, std::ostream* os) {
    *os << '"';
    for (int i = 0; i < s.length(); ++i) {
        const char16_t c = s.at(i);
        if (c >= 0x20 && c < 0x7F)
            *os << static_cast<char>(c);
        else
            *os << "\\u" << std::hex << static_cast<int>(c) << std::dec;
    }
    *os << '"';
}
