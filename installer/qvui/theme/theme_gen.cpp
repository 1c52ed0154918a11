// Draws the framework's theme pictures from theme_table.txt into a folder,
// one PNG per row (see the table for the kinds). Shapes only, no text, so
// no application object or font is needed.
//
//   qvui_theme_gen theme_table.txt out/
#include <QtCore/QFile>
#include <QtCore/QStringList>
#include <QtCore/QTextStream>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Each colour channel is scaled to three quarters with integer division and alpha is kept:
// (200,100,50) becomes (150,75,37).
QColor darker(const QColor& c) {
    return QColor(c.red() * 3 / 4, c.green() * 3 / 4, c.blue() * 3 / 4, c.alpha());
}

// The glyph spans 4.5 pixels on each side of the centre; any shape name that is not listed draws
// nothing.
void drawGlyph(QPainter& p, const QString& shape, const QRectF& area, const QColor& ink) {
    QPen pen(ink, 1.5);
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QPointF c = area.center();
    const double h = 4.5;
    if (shape == QLatin1String("close")) {
        p.drawLine(QPointF(c.x() - h, c.y() - h), QPointF(c.x() + h, c.y() + h));
        p.drawLine(QPointF(c.x() - h, c.y() + h), QPointF(c.x() + h, c.y() - h));
    } else if (shape == QLatin1String("min")) {
        p.drawLine(QPointF(c.x() - h, c.y() + 2), QPointF(c.x() + h, c.y() + 2));
    } else if (shape == QLatin1String("max")) {
        p.drawRect(QRectF(c.x() - h, c.y() - h, 2 * h, 2 * h));
    } else if (shape == QLatin1String("restore")) {
        // The front square is shifted down 2 pixels and made 2 pixels smaller; the two lines draw
        // the top and right edges of a second square behind it.
        p.drawRect(QRectF(c.x() - h, c.y() - h + 2, 2 * h - 2, 2 * h - 2));
        p.drawLine(QPointF(c.x() - h + 2, c.y() - h), QPointF(c.x() + h, c.y() - h));
        p.drawLine(QPointF(c.x() + h, c.y() - h), QPointF(c.x() + h, c.y() + h - 2));
    }
}

void draw(QImage& img, const QString& kind, const QColor& colour, const QString& extra) {
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF all(0, 0, img.width(), img.height());
    // The half-pixel inset puts one-pixel antialiased strokes on pixel centres, so the outline
    // stays inside the image.
    const QRectF inner = all.adjusted(0.5, 0.5, -0.5, -0.5);
    if (kind == QLatin1String("button")) {
        p.setPen(QPen(darker(colour), 1));
        p.setBrush(colour);
        p.drawRoundedRect(inner, 3, 3);
        if (extra == QLatin1String("focus")) {
            p.setPen(QPen(QColor(255, 255, 255, 200), 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(inner.adjusted(2, 2, -2, -2), 2, 2);
        }
    } else if (kind == QLatin1String("box")) {
        p.setPen(QPen(colour, 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(inner.adjusted(1, 1, -1, -1), 2, 2);
        if (extra == QLatin1String("1")) {
            p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            const double w = img.width();
            const double h = img.height();
            // The tick points are fractions of the image, so a 16 by 16 box gives (4,8),
            // (6.88,11.2) and (12.16,4.8).
            const QPointF tick[] = {{w * 0.25, h * 0.5}, {w * 0.43, h * 0.7}, {w * 0.76, h * 0.3}};
            p.drawPolyline(tick, 3);
        }
    } else if (kind == QLatin1String("glyph")) {
        // Alpha 0 leaves the background transparent with grey ink; a fully opaque colour gets
        // white ink; any other alpha fills the background but keeps the grey ink.
        if (colour.alpha() > 0) p.fillRect(all, colour);
        const bool onRed = colour.alpha() == 255;
        drawGlyph(p, extra, all, onRed ? QColor(Qt::white) : QColor(80, 80, 80));
    } else if (kind == QLatin1String("edit")) {
        p.setPen(QPen(colour, 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(inner, 2, 2);
    } else if (kind == QLatin1String("fill")) {
        // Source mode writes the colour's pixels as they are, alpha included, instead of blending
        // them.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(all, colour);
    } else if (kind == QLatin1String("circle") || kind == QLatin1String("notice")) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(inner.adjusted(1, 1, -1, -1));
        if (kind == QLatin1String("notice")) {
            p.setBrush(Qt::white);
            const double cx = img.width() / 2.0;
            // The white bar runs from 22% to 60% of the height and the dot sits at 74%, both
            // centred across the width.
            p.drawRoundedRect(QRectF(cx - 1.5, img.height() * 0.22, 3, img.height() * 0.38), 1, 1);
            p.drawEllipse(QPointF(cx, img.height() * 0.74), 2, 2);
        }
    } else if (kind == QLatin1String("rounded")) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(all, 4, 4);
    } else if (kind == QLatin1String("shadow")) {
        // Alpha falls from the colour's at the inner edge of the 12-pixel
        // border to nothing at the picture's edge; the centre stays clear.
        const int w = img.width();
        // Works pixel by pixel with setPixel and writes premultiplied values, which is why each
        // channel is scaled by a/255 to match Format_ARGB32_Premultiplied.
        const int h = img.height();
        const int m = 12;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // dx is how far x lies outside the band 12..w-13: with w = 40, x = 5 gives 7 and x
                // = 20 gives 0.
                const int dx = std::max({m - x, x - (w - 1 - m), 0});
                const int dy = std::max({m - y, y - (h - 1 - m), 0});
                // The distance is capped at one border width, so a corner pixel with dx = dy = 12
                // gets d = 1 and alpha 0.
                const double d = std::min(1.0, std::sqrt(double(dx * dx + dy * dy)) / m);
                const bool centre = dx == 0 && dy == 0;
                // Without the centre test the inner area would get the full alpha. For alpha 200
                // and a distance of 6, d = 0.5 and a = 200 * 0.25 = 50.
                const int a = centre ? 0 : static_cast<int>(colour.alpha() * (1.0 - d) * (1.0 - d));
                img.setPixel(x, y,
                             qRgba(colour.red() * a / 255, colour.green() * a / 255,
                                   colour.blue() * a / 255, a));
            }
        }
    } else if (kind == QLatin1String("slider")) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(all.adjusted(1, 1, -1, -1), 3, 3);
    } else if (kind == QLatin1String("track")) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(all.adjusted(2, 0, -2, 0), 2, 2);
    }
}

}  // namespace

// Returns 2 on wrong usage and 1 on an unreadable table, a bad row, a failed write, or a table
// with no rows in it.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s theme_table.txt out-folder\n", argv[0]);
        return 2;
    }
    QFile table(QString::fromLocal8Bit(argv[1]));
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    const QString out = QString::fromLocal8Bit(argv[2]);
    QTextStream in(&table);
    int written = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        // The fields are name, width, height, kind, red, green, blue, alpha and an optional extra.
        // Runs of spaces are skipped, and a field that is not a number reads as 0 through toInt.
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (f.size() < 8) {
            std::fprintf(stderr, "%s: bad row: %s\n", argv[0], qPrintable(line));
            return 1;
        }
        QImage img(f[1].toInt(), f[2].toInt(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised memory, so it is cleared to transparent before drawing.
        img.fill(Qt::transparent);
        const QColor colour(f[4].toInt(), f[5].toInt(), f[6].toInt(), f[7].toInt());
        draw(img, f[3], colour, f.size() > 8 ? f[8] : QString());
        if (!img.save(out + QLatin1Char('/') + f[0], "PNG")) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(f[0]));
            return 1;
        }
        ++written;
    }
    return written > 0 ? 0 : 1;
}
