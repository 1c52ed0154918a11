#pragma once
// QvFont: family, style bits, size in pixels per em and text colour, with a
// process-wide default font ("SimSun", regular, 14 px, opaque black) whose
// size can be changed for fonts made later.
//
// The family resolves through the system's fonts: a family that is not
// installed falls back to DejaVu Sans, and characters the font lacks (CJK
// text) come from Noto Sans CJK. Measuring and drawing use the same resolved
// font (toQFont), so no text measures 0 x 0 for want of a family. Measuring
// needs a QGuiApplication; without one every extent is empty.
//
// Thread rules: UI thread only; the default font is created once, safely.
#include <QtGui/QFont>

#include "installer/qvui/core/qvgeometry.h"
#include "installer/qvui/core/qvstring.h"
#include "installer/qvui/gui/qvcolor.h"

class QvFont {
public:
    enum Style { Regular = 0, Bold = 1, Italic = 2, Underline = 4, Strikeout = 8 };

    // A copy of the default font.
    QvFont();
    // The family with the default font's style, size and colour.
    explicit QvFont(const QvString& family);
    QvFont(const QvString& family, double pointSize);

    const QvString& family() const { return family_; }
    int style() const { return style_; }
    // Pixels per em.
    double pointSize() const { return size_; }
    const QvColor& color() const { return color_; }
    void setFamily(const QvString& family) { family_ = family; }
    void setStyle(int style) { style_ = style; }
    void setPointSize(double size) { size_ = size; }
    void setColor(const QvColor& color) { color_ = color; }

    static const QvFont& defaultFont();
    // Fonts made later take the size; existing ones keep theirs.
    static const QvFont& setDefaultPointSize(double size);

    // The text on one line (line breaks start new lines), trailing blanks
    // included.
    QvRectF boundingRect(const QvString& text) const;
    // The text wrapped at width (0 or less: no limit): x and y 0, the width
    // rounded up to a whole pixel, the height as measured.
    QvRectF measureText(const QvString& text, double width) const;

    // The font as drawing uses it.
    QFont toQFont() const;

private:
    struct Raw {};
    QvFont(Raw, const QvString& family, double size) : family_(family), size_(size) {}
    friend QvFont* makeDefaultFont();

    QvString family_;
    int style_ = Regular;
    double size_ = 14.0;
    QvColor color_;
};
