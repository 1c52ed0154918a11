// Page ids and frame JSON texts as peers send them. The input is read as a
// frame JSON, and its two halves (split at the first line feed) as two page
// ids. Checks: what parses writes back and parses to the same fields; the
// page order is irreflexive and antisymmetric; a page number made between two
// ids of different numbers orders strictly between them; texts written into a
// frame JSON read back unchanged. Inputs over 10 KB are skipped.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <limits>

#include "plugins/dovadavov/canvas/page_id.h"

namespace {

bool sameFrame(const FrameJson& a, const FrameJson& b) {
    // msec beyond 63 bits travels through a double and reads back rounded.
    const bool msecOk =
        a.msec > static_cast<quint64>(std::numeric_limits<qint64>::max()) || a.msec == b.msec;
    return a.pageType == b.pageType && a.pakCrc == b.pakCrc &&
           a.backgroundPakCrc == b.backgroundPakCrc && a.frameHeight == b.frameHeight &&
           a.frameWidth == b.frameWidth && a.jpgUrl == b.jpgUrl && msecOk && a.pakUrl == b.pakUrl &&
           a.backgroundPakUrl == b.backgroundPakUrl;
}

// A page number as the grammar writes it: digits without a leading zero. (A
// page number 0 has no digits to scale, so a number made after it can sort
// past its neighbour, as in the 64-bit design.)
bool canonicalNumber(const QString& prefix) {
    if (prefix.isEmpty() || prefix[0] == QLatin1Char('0')) return false;
    for (QChar c : prefix)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

void checkOrder(const QString& a, const QString& b) {
    if (!a.isEmpty() && pageIdLess(a, a)) __builtin_trap();
    if (!a.isEmpty() && !b.isEmpty() && pageIdLess(a, b) && pageIdLess(b, a)) __builtin_trap();
    if (comparePageIds(a, b) == 0) __builtin_trap();

    const QString number = pageNumberTextBetween(a, b);
    if (number.isEmpty()) __builtin_trap();
    for (QChar c : number)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) __builtin_trap();

    const QString pa = pageIdPrefix(a);
    const QString pb = pageIdPrefix(b);
    if (!canonicalNumber(pa) || !canonicalNumber(pb) || !pageIdLess(a, b)) return;
    const QString na = makePageId(pa, QString(), 0);
    const QString nb = makePageId(pb, QString(), 0);
    if (!pageIdLess(na, nb)) return;  // the same number: the uids decide
    const QString between = makePageId(number, QString(), 0);
    if (!pageIdLess(a, between) || !pageIdLess(between, b)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 10 * 1024) return 0;
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    FrameJson frame;
    if (parseFrameJson(text, frame)) {
        FrameJson again;
        if (!parseFrameJson(writePageFrameJson(frame), again) || !sameFrame(frame, again))
            __builtin_trap();
    }

    const qsizetype cut = text.indexOf(QLatin1Char('\n'));
    const QString a = cut < 0 ? text : text.left(cut);
    const QString b = cut < 0 ? text : text.mid(cut + 1);
    (void)isBlankPageId(a.toStdString());
    (void)isImagePageId(a);
    (void)pageNumberFromPageId(a);
    (void)pageIdNumber(a.toStdString());
    (void)sessionIdNumber(a.toStdString());
    checkOrder(a, b);

    FrameJson made;
    if (!parseFrameJson(makeFrameJson(a, b, text, QStringLiteral("123")), made) ||
        made.jpgUrl != a || made.pakUrl != b || made.backgroundPakUrl != text || made.msec != 123)
        __builtin_trap();
    return 0;
}
