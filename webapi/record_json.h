#pragma once
// Small helpers the records share for their JSON forms (not exported).
#include <QString>
#include <QStringList>
#include <string>

#include "wbcommon/json_document.h"

namespace portavo {

// Narrow record text (the ANSI code page, UTF-8) as Qt text.
inline QString qs(const std::string& s) {
    return QString::fromStdString(s);
}
inline QString qs(const std::u16string& s) {
    return QString::fromStdU16String(s);
}

inline bool isObject(const JsonObject& o) {
    return o.type() == wbjson::kNodeObject;
}

// A JSON array of JSON texts.
inline QString jsonArray(const QStringList& items) {
    return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
}

}  // namespace portavo
