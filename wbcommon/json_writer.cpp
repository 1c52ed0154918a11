/*
 * Writes JSON message text by concatenation: JSonObject appends each item to text_, using count_
 * to decide whether a comma goes first, and close() adds the closing bracket or braces once, when
 * a to* method first takes the text. The escaping helpers work on the UTF-8 bytes of a QString and
 * rebuild a QString from the result, while unquoteNestedJson is a plain text replacement run over
 * a finished text.
 */
#include "wbcommon/json_writer.h"

#include <cstdio>

namespace {

void appendUEscape(QByteArray& out, unsigned char c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%4.4x", c);
    out.append(buf, 6);
}

}  // namespace

QString escapeJsonMessage(const QString& value) {
    if (value.isEmpty()) return value;
    const QByteArray in = value.toUtf8();
    QByteArray out;
    out.reserve(in.size() + 8);
    // Bytes of 0x80 and above are copied unchanged, so multi-byte UTF-8 characters pass through
    // whole.
    for (const char ch : in) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\\':
                out.append("\\\\");
                break;
            case '"':
                out.append("\\\"");
                break;
            case '/':
                out.append("\\/");
                break;
            case 0x08:
                out.append("\\b");
                break;
            case 0x0C:
                out.append("\\f");
                break;
            case 0x0A:
                out.append("\\n");
                break;
            case 0x0D:
                out.append("\\r");
                break;
            case 0x09:
                out.append("\\t");
                break;
            default:
                if (c < 0x20)
                    appendUEscape(out, c);
                else
                    out.append(ch);
        }
    }
    return QString::fromUtf8(out);
}

QString escapeJsonEmbedded(const QString& value) {
    if (value.isEmpty()) return value;
    const QByteArray in = value.toUtf8();
    QByteArray out;
    out.reserve(in.size() + 8);
    for (const char ch : in) {
        const auto c = static_cast<unsigned char>(ch);
        // Every backslash is dropped, so C:\dir becomes C:dir; quotes are not escaped.
        if (c == '\\') continue;
        if (c < 0x20)
            appendUEscape(out, c);
        else
            out.append(ch);
    }
    return QString::fromUtf8(out);
}

QString unquoteNestedJson(const QString& text) {
    QString s = text;
    // Replaces the pairs wherever they occur, inside string values too: {"list":"[1,2]"} becomes
    // {"list":[1,2]}.
    s.replace(QLatin1String("\"["), QLatin1String("["));
    s.replace(QLatin1String("]\""), QLatin1String("]"));
    s.replace(QLatin1String("\"{"), QLatin1String("{"));
    s.replace(QLatin1String("}\""), QLatin1String("}"));
    return s;
}

JSonObject::JSonObject(bool isArray)
    : text_(isArray ? QStringLiteral("[") : QStringLiteral("{")), isArray_(isArray) {}

JSonObject::JSonObject(const QString& cmd, bool withData) : withData_(withData) {
    text_ = QStringLiteral("{\"cmd\":\"") + cmd + QLatin1Char('"');
    // With data, the first item opens the data object and needs no comma, so the count starts at
    // 0.
    if (withData) {
        text_ += QStringLiteral(",\"data\":{");
        count_ = 0;
    } else {
        // Without data, "cmd" already counts as an item, so the first add writes a comma:
        // JSonObject("x", false) with addBool("ok", true) gives {"cmd":"x","ok":true}.
        count_ = 1;
    }
}

JSonObject::JSonObject(const std::u16string& cmd, bool withData)
    : JSonObject(QString::fromStdU16String(cmd), withData) {}

void JSonObject::beginItem() {
    if (count_ > 0) text_ += QLatin1Char(',');
}

void JSonObject::addBool(const QString& key, bool value) {
    beginItem();
    // The key is written unescaped; only string values and elements go through escapeJsonMessage.
    text_ += QLatin1Char('"') + key + QStringLiteral("\":") +
             (value ? QStringLiteral("true") : QStringLiteral("false"));
    ++count_;
}

void JSonObject::addNumber(const QString& key, std::int64_t value) {
    beginItem();
    text_ += QLatin1Char('"') + key + QStringLiteral("\":") + QString::number(value);
    ++count_;
}

void JSonObject::addNumber(const QString& key, std::uint64_t value) {
    beginItem();
    text_ += QLatin1Char('"') + key + QStringLiteral("\":") + QString::number(value);
    ++count_;
}

void JSonObject::addRaw(const QString& key, const QString& json) {
    beginItem();
    text_ += QLatin1Char('"') + key + QStringLiteral("\":") + json;
    ++count_;
}

void JSonObject::addString(const QString& key, const QString& value) {
    beginItem();
    text_ += QLatin1Char('"') + key + QStringLiteral("\":\"") + escapeJsonMessage(value) +
             QLatin1Char('"');
    ++count_;
}

void JSonObject::addElement(const QString& value) {
    if (!isArray_) return;
    beginItem();
    // Escaped like a string value, so that an element cannot end the text
    // early or add items of its own.
    text_ += QLatin1Char('"') + escapeJsonMessage(value) + QLatin1Char('"');
    ++count_;
}

void JSonObject::close() {
    // Taking the text a second time must not append the closing brackets again.
    if (closed_) return;
    closed_ = true;
    // A command writer always has isArray_ false, so with data this closes the data object and the
    // outer object with }}.
    if (withData_)
        text_ += isArray_ ? QStringLiteral("]}") : QStringLiteral("}}");
    else
        text_ += isArray_ ? QLatin1Char(']') : QLatin1Char('}');
}

std::string JSonObject::toStdString() {
    close();
    return text_.toStdString();
}

std::string JSonObject::toUtf8String() {
    close();
    const QByteArray b = text_.toUtf8();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

QString JSonObject::toQString() {
    close();
    return text_;
}
