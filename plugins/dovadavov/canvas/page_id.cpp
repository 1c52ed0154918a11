/*
 * Builds and reads whiteboard page ids, orders them, picks the number for a page inserted between
 * two others, and writes and parses a page's frame JSON. Page numbers are handled as decimal digit
 * texts by small arithmetic helpers (canonical form, compare, add, halve, scale, append five), so
 * numbers of any length order and split correctly. The 64-bit results are saturated conversions of
 * those texts. Ids are split on '_' and accepted only in the six-part blank or seven-part picture
 * shape before any part is read. Frame JSON is written by hand through FrameWriter in a fixed key
 * order, and read back through QJsonDocument with per-type readers that fall back to 0 or an empty
 * text.
 */
#include "plugins/dovadavov/canvas/page_id.h"

#include <openssl/evp.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <cmath>
#include <limits>

#include "platform/win/clock.h"
#include "plugins/dovadavov/canvas/wh_scale_helper.h"

namespace {

// The whiteboard server's clock in milliseconds.
std::int64_t serverTimeMs() {
    // Taken from the local wall clock through the platform layer.
    return win::wallClockMs();
}

// Non-positive clock readings become "0", so the result is always a run of digits that
// digitsOrZero and the comparison helpers accept.
QString serverTimeText() {
    const std::int64_t now = serverTimeMs();
    return QString::number(now > 0 ? static_cast<quint64>(now) : 0ULL);
}

// --- Page numbers as decimal digit texts -----------------------------------

bool isDigit(QChar c) {
    // Only ASCII '0' to '9' count; other Unicode digits end a digit run, which keeps the char cast
    // in leadingDigits within ASCII.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The leading decimal digits, as written (leading zeros kept).
std::string leadingDigits(const QString& text) {
    // Stops at the first non-digit, so "12_7_blank" gives "12" and "x12" gives an empty text.
    std::string digits;
    for (QChar c : text) {
        if (!isDigit(c)) break;
        digits.push_back(static_cast<char>(c.unicode()));
    }
    return digits;
}

// Without leading zeros; "0" for zero.
std::string canonical(const std::string& digits) {
    // For example "0012" gives "12", while "000" and "" both give "0".
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? std::string("0") : digits.substr(first);
}

// Both canonical: -1, 0 or 1.
int compareNumbers(const std::string& x, const std::string& y) {
    // Canonical texts have no leading zeros, so the longer one is larger; equal lengths compare
    // lexically, which for digits is numeric order, e.g. "99" < "100" by length and "120" < "125"
    // by text.
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    const int c = x.compare(y);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Schoolbook addition from the last digit, with the sum built backwards and then reversed: "1200"
// + "1205" gives 0+5, 0+0, 2+2, 1+1, i.e. "5042", reversed to "2405". The loop keeps running while
// a carry remains, so "95" + "5" gives "100".
std::string addNumbers(const std::string& x, const std::string& y) {
    std::string sum;
    int carry = 0;
    for (std::size_t i = 0; i < x.size() || i < y.size() || carry; ++i) {
        int d = carry;
        if (i < x.size()) d += x[x.size() - 1 - i] - '0';
        if (i < y.size()) d += y[y.size() - 1 - i] - '0';
        sum.push_back(static_cast<char>('0' + d % 10));
        carry = d / 10;
    }
    return canonical(std::string(sum.rbegin(), sum.rend()));
}

// Long division by 2 from the first digit, carrying the remainder into the next: "2405" gives 2→1
// r0, 4→2 r0, 0→0 r0, 5→2 r1, i.e. "1202". The final remainder is dropped, so odd values round
// down, and a leading 0 (as "15" → "07") is removed by canonical.
std::string halveNumber(const std::string& x) {
    std::string half;
    int rest = 0;
    for (char c : x) {
        const int d = rest * 10 + (c - '0');
        half.push_back(static_cast<char>('0' + d / 2));
        rest = d % 2;
    }
    return canonical(half);
}

// x * 10^k.
std::string scaleNumber(const std::string& x, std::size_t k) {
    // Zero stays "0" so no "000" appears; otherwise k zeros are appended, e.g. ("12", 2) gives
    // "1200".
    return x == "0" ? x : x + std::string(k, '0');
}

// x * 10 + 5.
std::string appendFive(const std::string& x) {
    // Zero gives "5" rather than "05", keeping the result canonical; "3" gives "35".
    return x == "0" ? std::string("5") : x + "5";
}

// Checks before each step that v * 10 + d still fits, returning the largest value instead of
// wrapping; a 20-digit text such as "99999999999999999999" saturates. An empty text gives 0.
quint64 toUint64Saturated(const std::string& digits) {
    quint64 v = 0;
    for (char c : digits) {
        const quint64 d = static_cast<quint64>(c - '0');
        if (v > (std::numeric_limits<quint64>::max() - d) / 10)
            return std::numeric_limits<quint64>::max();
        v = v * 10 + d;
    }
    return v;
}

// The canonical digits of a text that must be all digits; "0" otherwise.
std::string digitsOrZero(const QString& text) {
    // Each digit is one QChar, so the length test fails on any non-digit anywhere: "12" gives
    // "12", "0012" gives "12", "12a" and "" give "0".
    const std::string digits = leadingDigits(text);
    if (digits.empty() || static_cast<int>(digits.size()) != text.size()) return "0";
    return canonical(digits);
}

// --- Ids ---------------------------------------------------------------------

bool wellFormed(const QStringList& parts) {
    // After splitting on '_', a blank id has six parts and a picture id seven (the extra one is
    // the URL hash); the third part names the kind. An extra underscore inside any part changes
    // the count and makes the id fail this test.
    return (parts.size() == 6 && parts[2] == QLatin1String("blank")) ||
           (parts.size() == 7 && parts[2] == QLatin1String("image"));
}

// Both callers pass canonical digits, so equal numbers give equal ids. The picture form embeds the
// URL's MD5, so the same picture with the same number and uid gives the same id.
QString pageIdFrom(const std::string& number, const QString& url, quint32 uid) {
    const QString n = QString::fromStdString(number);
    if (url.isEmpty()) return QStringLiteral("%1_%2_blank_0_0_0").arg(n).arg(uid);
    return QStringLiteral("%1_%2_image_%3_0_0_0").arg(n).arg(uid).arg(md5Hex(url.toUtf8()));
}

// --- Frame JSON --------------------------------------------------------------

// The message escaping of the JSON writer, on the value's UTF-8 bytes.
void appendEscaped(QByteArray& out, const QString& value) {
    static const char hex[] = "0123456789abcdef";
    for (const char ch : value.toUtf8()) {
        const unsigned char b = static_cast<unsigned char>(ch);
        switch (b) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '/':
                out += "\\/";
                break;
            case 0x08:
                out += "\\b";
                break;
            case 0x0C:
                out += "\\f";
                break;
            case 0x0A:
                out += "\\n";
                break;
            case 0x0D:
                out += "\\r";
                break;
            case 0x09:
                out += "\\t";
                break;
            default:
                if (b < 0x20) {
                    out += "\\u00";
                    out += hex[b >> 4];
                    out += hex[b & 0xF];
                } else {
                    out += ch;
                }
        }
    }
}

// Builds the frame JSON by appending text, so key order and number text are exactly as written;
// QJsonObject keeps keys sorted and would not. Keys are appended unescaped, so they must be plain
// literals, and finish must be the last call.
class FrameWriter {
public:
    FrameWriter() : text_("{\"cmd\":\"frame\",\"data\":{") {}
    // The digits are appended as given, so callers pass a valid JSON number text, such as the
    // canonical msec digits.
    void number(const char* key, const QByteArray& digits) {
        this->key(key);
        text_ += digits;
    }
    void number(const char* key, qint64 v) { number(key, QByteArray::number(v)); }
    void string(const char* key, const QString& v) {
        this->key(key);
        text_ += '"';
        appendEscaped(text_, v);
        text_ += '"';
    }
    QString finish() {
        text_ += "}}";
        return QString::fromUtf8(text_);
    }

private:
    void key(const char* k) {
        // count_ puts a comma before every key except the first.
        if (count_++ > 0) text_ += ',';
        text_ += '"';
        text_ += k;
        text_ += "\":";
    }
    QByteArray text_;
    int count_ = 0;
};

// Without a FrameJson, pageType is left out and the sizes default to 20000 wide by 15000 high with
// zero CRCs; with one, every numeric member except msec comes from it. The URLs always come from
// the parameters, and msecDigits is written as given.
QString frameJsonText(const FrameJson* withPageType, const QString& jpgUrl, const QString& pakUrl,
                      const QString& backgroundPakUrl, const std::string& msecDigits) {
    FrameWriter w;
    if (withPageType) w.number("pageType", withPageType->pageType);
    w.number("PakCrc", withPageType ? withPageType->pakCrc : 0);
    w.number("backgroundPakCrc", withPageType ? withPageType->backgroundPakCrc : 0);
    w.number("frameHeight", withPageType ? withPageType->frameHeight : 15000);
    w.number("frameWidth", withPageType ? withPageType->frameWidth : 20000);
    w.string("jpgUrl", jpgUrl);
    w.number("msec", QByteArray::fromStdString(msecDigits));
    w.string("pakUrl", pakUrl);
    w.string("backgroundPakUrl", backgroundPakUrl);
    return w.finish();
}

// A JSON value that was written as an integer within 64 bits reads back
// exactly; any other number is truncated toward zero and saturated.
bool exactInteger(const QJsonValue& v, qint64& out) {
    // QJsonValue::toInteger returns its argument when the value is not an integer that fits in
    // qint64; asking with 0 and with 1 separates the cases, since an exact integer gives the same
    // answer to both. E.g. 42 gives 42 twice, while 2.5 gives 0 then 1.
    const qint64 a = v.toInteger(0);
    if (a != v.toInteger(1)) return false;
    out = a;
    return true;
}

qint64 readInt64(const QJsonValue& v) {
    // Non-numbers read as 0. Fractions truncate toward zero (-2.7 gives -2) and values beyond the
    // qint64 range clamp to its ends; the bounds ±2^63 are exact as doubles.
    if (!v.isDouble()) return 0;
    qint64 i = 0;
    if (exactInteger(v, i)) return i;
    const double d = std::trunc(v.toDouble());
    if (!(d > -9223372036854775808.0)) return std::numeric_limits<qint64>::min();
    if (!(d < 9223372036854775808.0)) return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(d);
}

// Non-numbers, zero and negatives read as 0; values from 2^64 up read as the largest quint64, and
// values between 2^63 and 2^64, which toInteger does not return, are converted from the truncated
// double.
quint64 readUint64(const QJsonValue& v) {
    if (!v.isDouble()) return 0;
    qint64 i = 0;
    if (exactInteger(v, i)) return i > 0 ? static_cast<quint64>(i) : 0;
    const double d = std::trunc(v.toDouble());
    if (!(d > 0)) return 0;
    if (!(d < 18446744073709551616.0)) return std::numeric_limits<quint64>::max();
    return static_cast<quint64>(d);
}

QString readString(const QJsonValue& v) {
    // Numbers and other types give an empty text, not their printed form.
    return v.isString() ? v.toString() : QString();
}

}  // namespace

QString md5Hex(const QByteArray& data) {
    // Empty input gives an empty text without hashing, as does a failing EVP_Digest; otherwise the
    // 16-byte MD5 digest becomes 32 lowercase hex digits through toHex.
    if (data.isEmpty()) return QString();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), static_cast<std::size_t>(data.size()), digest, &length,
                   EVP_md5(), nullptr) != 1)
        return QString();
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex());
}

QString makePageId(quint64 number, const QString& url, quint32 uid) {
    // std::to_string yields canonical digits, so this gives the same id as the text overload for
    // the same number.
    return pageIdFrom(std::to_string(number), url, uid);
}

QString makePageId(const QString& numberDigits, const QString& url, quint32 uid) {
    // A text with any non-digit becomes page number 0 rather than being rejected.
    return pageIdFrom(digitsOrZero(numberDigits), url, uid);
}

bool isBlankPageId(const std::string& id) {
    const QStringList parts = QString::fromStdString(id).split(QLatin1Char('_'));
    return parts.size() == 6 && parts[2] == QLatin1String("blank");
}

bool isImagePageId(const QString& id) {
    const QStringList parts = id.split(QLatin1Char('_'));
    return parts.size() == 7 && parts[2] == QLatin1String("image");
}

QString pageIdPrefix(const QString& id) {
    const QStringList parts = id.split(QLatin1Char('_'));
    // Returns the number part as written, leading zeros included; callers strip them with
    // leadingDigits or canonical as needed.
    return wellFormed(parts) ? parts[0] : QString();
}

quint32 pageNumberFromPageId(const QString& id) {
    const QStringList parts = id.split(QLatin1Char('_'));
    if (!wellFormed(parts)) return 0;
    // Reads the second part up to its first non-digit, so "7x" reads as 7 and a part with no
    // leading digit as 0.
    const quint64 v = toUint64Saturated(leadingDigits(parts[1]));
    // E.g. a second part of "4294967296" saturates to 4294967295.
    return v > std::numeric_limits<quint32>::max() ? std::numeric_limits<quint32>::max()
                                                   : static_cast<quint32>(v);
}

quint64 pageIdNumber(const std::string& id) {
    // Reads the whole id up to its first non-digit without checking its shape:
    // "1205_7_blank_0_0_0" gives 1205 and "abc" gives 0.
    return toUint64Saturated(leadingDigits(QString::fromStdString(id)));
}

bool pageIdLess(const QString& a, const QString& b) {
    // An empty a counts as first even when b is also empty; an empty b comes after any non-empty
    // a.
    if (a.isEmpty()) return true;
    if (b.isEmpty()) return false;
    // Equal-length digit texts compare as numbers; padding with zeros is the
    // multiplication by 10 per missing digit.
    std::string x = leadingDigits(pageIdPrefix(a));
    std::string y = leadingDigits(pageIdPrefix(b));
    // E.g. "12" against "1205" compares "1200" with "1205", so 12 comes first; "13" against "1205"
    // compares "1300", so 1205 comes first. Leading zeros are not stripped here, so digits are
    // compared as written.
    if (x.size() < y.size()) x.append(y.size() - x.size(), '0');
    if (y.size() < x.size()) y.append(x.size() - y.size(), '0');
    const int c = x.compare(y);
    if (c != 0) return c < 0;
    // Equal padded numbers, such as "12" and "1200", fall back to the second part as read by
    // pageNumberFromPageId.
    return pageNumberFromPageId(a) < pageNumberFromPageId(b);
}

int comparePageIds(const QString& a, const QString& b) {
    return pageIdLess(a, b) ? 1 : -1;
}

QString pageNumberTextBetween(const QString& current, const QString& next) {
    // The last page (next equal to current), or an id of neither accepted shape, gets the server
    // time instead of an in-between number.
    if (current == next) return serverTimeText();
    const QString a = pageIdPrefix(current);
    const QString b = pageIdPrefix(next);
    if (a.isEmpty() || b.isEmpty()) return serverTimeText();
    const std::string da = leadingDigits(a);
    const std::string db = leadingDigits(b);
    std::string x = canonical(da);
    std::string y = canonical(db);
    // Equal values, e.g. "7" and "07", leave no gap, so the new page gets x * 10 + 5, here "75".
    if (x == y) return QString::fromStdString(appendFive(x));
    // The shorter number is scaled to the longer one's digit count, so both are compared at the
    // same length as pageIdLess does.
    if (da.size() > db.size()) y = scaleNumber(y, da.size() - db.size());
    if (da.size() < db.size()) x = scaleNumber(x, db.size() - da.size());
    const bool xSmaller = compareNumbers(x, y) < 0;
    const std::string& lo = xSmaller ? x : y;
    const std::string& hi = xSmaller ? y : x;
    // When the two differ by more than one, the rounded-down midpoint lies strictly between them:
    // "12" and "1205" become 1200 and 1205, and (1200 + 1205) / 2 gives "1202".
    if (compareNumbers(hi, addNumbers(lo, "1")) > 0)
        return QString::fromStdString(halveNumber(addNumbers(x, y)));
    // Neighbours one apart, e.g. "3" and "4", get appendFive of current, "35", which pageIdLess
    // pads and orders between "30" and "40".
    return QString::fromStdString(appendFive(x));
}

quint64 pageNumberBetween(const QString& current, const QString& next) {
    // The text is all digits, so this only saturates, e.g. a 21-digit result gives the largest
    // quint64.
    return toUint64Saturated(pageNumberTextBetween(current, next).toStdString());
}

quint32 sessionIdNumber(const std::string& sessionId) {
    if (sessionId.empty()) return 0;
    const QStringList parts = QString::fromStdString(sessionId).split(QLatin1Char('-'));
    // E.g. "ab-42-x" gives 42, while "ab" has one part and gives 0.
    if (parts.size() < 2) return 0;
    return parts[1].toUInt();  // 0 when it is not a number
}

QString makeFrameJson(const QString& jpgUrl, const QString& pakUrl, const QString& backgroundPakUrl,
                      quint64 msec) {
    // std::to_string gives the msec digits directly, so any quint64 is written exactly.
    return frameJsonText(nullptr, jpgUrl, pakUrl, backgroundPakUrl, std::to_string(msec));
}

QString makeFrameJson(const QString& jpgUrl, const QString& pakUrl, const QString& backgroundPakUrl,
                      const QString& msecDigits) {
    // A msec text with any non-digit is written as 0; a longer all-digit text is kept as its
    // digits, beyond 64 bits if need be.
    return frameJsonText(nullptr, jpgUrl, pakUrl, backgroundPakUrl, digitsOrZero(msecDigits));
}

QString writePageFrameJson(const FrameJson& frame) {
    // Sizes, CRCs and pageType come from frame, so a frame read by parseFrameJson is written back
    // with its own values.
    return frameJsonText(&frame, frame.jpgUrl, frame.pakUrl, frame.backgroundPakUrl,
                         std::to_string(frame.msec));
}

bool parseFrameJson(const QString& text, FrameJson& out) {
    if (text.isEmpty()) return false;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Syntax errors and non-object roots such as arrays are rejected before out is touched.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonObject root = doc.object();
    const QJsonValue cmd = root.value(QLatin1String("cmd"));
    if (!cmd.isString() || cmd.toString() != QLatin1String("frame")) return false;
    // A missing or non-object "data" reads as an empty object, so the call still succeeds with
    // every member 0 or "".
    const QJsonObject data = root.value(QLatin1String("data")).toObject();
    // out is reset first so no value from an earlier frame survives in a member the new text
    // lacks.
    out = FrameJson{};
    out.pageType = readInt64(data.value(QLatin1String("pageType")));
    out.pakCrc = readInt64(data.value(QLatin1String("PakCrc")));
    out.backgroundPakCrc = readInt64(data.value(QLatin1String("backgroundPakCrc")));
    out.frameHeight = readInt64(data.value(QLatin1String("frameHeight")));
    out.frameWidth = readInt64(data.value(QLatin1String("frameWidth")));
    out.jpgUrl = readString(data.value(QLatin1String("jpgUrl")));
    out.msec = readUint64(data.value(QLatin1String("msec")));
    out.pakUrl = readString(data.value(QLatin1String("pakUrl")));
    out.backgroundPakUrl = readString(data.value(QLatin1String("backgroundPakUrl")));
    return true;
}

void storeFrameSize(const FrameJson& frame) {
    constexpr qint64 kMax = std::numeric_limits<int>::max();
    // Both sides must be positive and fit in int before the cast; otherwise the scale helper keeps
    // its earlier size, so a parsed frame with no size members (both 0) changes nothing.
    if (frame.frameWidth <= 0 || frame.frameHeight <= 0) return;
    if (frame.frameWidth > kMax || frame.frameHeight > kMax) return;
    WHScaleHelper::instance()->setFrameSize(static_cast<int>(frame.frameWidth),
                                            static_cast<int>(frame.frameHeight));
}
