#include "installer/qvui/gui/qvfont.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QTextLayout>
#include <QtGui/QTextOption>

#include <algorithm>
#include <atomic>
#include <cmath>

QvFont* makeDefaultFont() {
    return new QvFont(QvFont::Raw{}, QvString(u"SimSun"), 14.0);
}

namespace {

const char* const kLatinFallback = "DejaVu Sans";
const char* const kCjkFallback = "Noto Sans CJK SC";
// QTextLine widths are fixed point: "no limit" is a width no text reaches.
constexpr double kUnlimited = 1e6;

std::atomic<QvFont*> g_default{nullptr};

QvFont& defaultFontRef() {
    QvFont* f = g_default.load(std::memory_order_acquire);
    if (f) return *f;
    QvFont* made = makeDefaultFont();
    QvFont* expected = nullptr;
    if (g_default.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return *made;
    delete made;  // another thread won
    return *expected;
}

QString toQString(const QvString& s) {
    return QString::fromUtf16(s.utf16(), s.length());
}

// Whether the family is installed under exactly that name (fontconfig's
// aliases do not count: they may name a font without Latin letters).
bool installed(const QString& family) {
    static QHash<QString, bool>* const known = new QHash<QString, bool>;
    const auto it = known->constFind(family);
    if (it != known->constEnd()) return it.value();
    const bool found = QFontDatabase::families().contains(family, Qt::CaseInsensitive);
    known->insert(family, found);
    return found;
}

// The extent of the laid-out text; width < 0: no wrapping. Trailing blanks
// count where a line ends the text or a line break ends the line, not where
// the text wraps.
QvRectF layOut(const QvFont& font, const QvString& text, double width) {
    if (!QGuiApplication::instance() || text.isEmpty()) return {};
    QString s = toQString(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const QFont qfont = font.toQFont();
    const QFontMetricsF metrics(qfont);
    QTextLayout layout(s, qfont);
    QTextOption option;
    option.setWrapMode(width < 0 ? QTextOption::ManualWrap
                                 : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    double height = 0;
    double widest = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width < 0 ? kUnlimited : width);
        line.setPosition(QPointF(0, height));
        height += line.height();
        const int end = line.textStart() + line.textLength();
        const bool wrapped = end < s.size() && s.at(end - 1) != QChar::LineSeparator;
        double w = wrapped ? line.naturalTextWidth() : line.horizontalAdvance();
        // A last glyph whose ink reaches past its advance needs that much
        // more room: line breaking counts it, and a text drawn in its own
        // extent would lose its last letter to the next, clipped line.
        int last = end - 1;
        if (last >= line.textStart() && s.at(last) == QChar::LineSeparator) --last;
        if (!wrapped && last >= line.textStart() && !s.at(last).isSurrogate())
            w += std::max(0.0, -metrics.rightBearing(s.at(last)));
        widest = std::max(widest, w);
    }
    layout.endLayout();
    return {0, 0, widest, height};
}

}  // namespace

QvFont::QvFont() {
    const QvFont& d = defaultFont();
    family_ = d.family_;
    style_ = d.style_;
    size_ = d.size_;
    color_ = d.color_;
}

QvFont::QvFont(const QvString& family) : QvFont() {
    family_ = family;
}

QvFont::QvFont(const QvString& family, double pointSize) : QvFont() {
    family_ = family;
    size_ = pointSize;
}

const QvFont& QvFont::defaultFont() {
    return defaultFontRef();
}

const QvFont& QvFont::setDefaultPointSize(double size) {
    QvFont& d = defaultFontRef();
    d.size_ = size;
    return d;
}

QFont QvFont::toQFont() const {
    QFont f;
    const QString family = toQString(family_);
    QStringList families;
    if (!family.isEmpty() && QGuiApplication::instance() && installed(family)) families << family;
    families << QString::fromLatin1(kLatinFallback) << QString::fromLatin1(kCjkFallback);
    f.setFamilies(families);
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(size_))));
    f.setBold((style_ & Bold) != 0);
    f.setItalic((style_ & Italic) != 0);
    f.setUnderline((style_ & Underline) != 0);
    f.setStrikeOut((style_ & Strikeout) != 0);
    return f;
}

QvRectF QvFont::boundingRect(const QvString& text) const {
    return layOut(*this, text, -1);
}

QvRectF QvFont::measureText(const QvString& text, double width) const {
    QvRectF r = layOut(*this, text, width > 0 ? width : -1);
    r.width = std::ceil(r.width);
    return r;
}
