// Writes the placeholder pictures of the classroom theme, and the resource
// list that embeds them under :/theme/whiteboard/, from the table beside this
// file (see its header for the kinds). Run by the build:
//   dovadavov_theme_gen TABLE OUTDIR
// gives OUTDIR/whiteboard/NAME for every row and OUTDIR/theme.qrc.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTextStream>

#include <cstdint>
#include <cstdio>

namespace {

constexpr QRgb kSeparator = 0xFFA200A2;
constexpr QRgb kMarginMarker = 0xFFFF00FF;

struct Row {
    QString name;
    int width = 0;
    int height = 0;
    QString kind;
    int count = 0;
    int border = 0;
};

// A colour of its own for every name; green never 0, so no placeholder pixel
// can read as a marker.
QColor tone(const QString& name, int variant) {
    // This is an FNV-1a hash of the name's UTF-8 bytes. Each channel is 64 plus a value mod 160,
    // so each lies in 64..223. The variant shifts each channel by a different step, so cells of
    // one name still differ in colour.
    std::uint32_t h = 2166136261u;
    for (const char c : name.toUtf8()) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    const int r = 64 + static_cast<int>((h + 37u * variant) % 160u);
    const int g = 64 + static_cast<int>(((h >> 8) + 53u * variant) % 160u);
    const int b = 64 + static_cast<int>(((h >> 16) + 71u * variant) % 160u);
    return QColor(r, g, b);
}

void framedFill(QImage& img, const QRect& r, const QColor& fill) {
    QPainter p(&img);
    p.fillRect(r, fill);
    // The outline is half as bright as the fill. The rect is shrunk by one pixel so the one-pixel
    // outline stays inside r.
    p.setPen(fill.darker(200));
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

bool drawPlain(const Row& row, QImage& img) {
    framedFill(img, img.rect(), tone(row.name, 0));
    return true;
}

bool drawStrip(const Row& row, QImage& img) {
    // A count above the width would make the cell size 0.
    if (row.count < 1 || row.count > row.width) return false;
    const int cell = row.width / row.count;
    for (int i = 0; i < row.count; ++i) {
        // The last cell takes the remainder. With width 100 and count 3, the cells are 33, 33 and
        // 34 pixels wide.
        const int w = i + 1 == row.count ? row.width - cell * i : cell;
        framedFill(img, QRect(cell * i, 0, w, row.height), tone(row.name, i));
    }
    return true;
}

bool drawFragments(const Row& row, QImage& img) {
    const int n = row.count;
    // The n fragments and the n-1 one-pixel separators must fill the width exactly. For example,
    // width 62 with n 3 gives fragments 20 pixels wide.
    if (n < 1 || (row.width - (n - 1)) % n != 0) return false;
    const int fw = (row.width - (n - 1)) / n;
    // Both borders must leave at least one pixel of middle.
    if (row.border < 0 || 2 * row.border >= fw) return false;
    QPainter p(&img);
    for (int i = 0; i < n; ++i) {
        // Each fragment starts after the previous fragment and its separator. With fw 20 the
        // starts are 0, 21 and 42, and the separators sit at 20 and 41.
        const int left = i * (fw + 1);
        const int b = row.border;
        // Left border, middle and right border in three shades of the state.
        p.fillRect(QRect(left, 0, b, row.height), tone(row.name, 3 * i));
        p.fillRect(QRect(left + b, 0, fw - 2 * b, row.height), tone(row.name, 3 * i + 1));
        p.fillRect(QRect(left + fw - b, 0, b, row.height), tone(row.name, 3 * i + 2));
        if (i + 1 < n) p.fillRect(QRect(left + fw, 0, 1, row.height), QColor::fromRgba(kSeparator));
    }
    // The painter is ended before setPixel writes to the same image directly.
    p.end();
    if (row.border > 0) {
        for (int i = 0; i < n; ++i) {
            const int left = i * (fw + 1);
            // Row 0 of each fragment is marked at the first pixel inside each border. With border
            // 2 and fw 20, the marks fall at left+2 and left+17.
            img.setPixel(left + row.border, 0, kMarginMarker);
            img.setPixel(left + fw - 1 - row.border, 0, kMarginMarker);
        }
    }
    return true;
}

bool parseRow(const QString& line, Row& row) {
    const QStringList f =
        line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (f.size() < 4) return false;
    row.name = f[0];
    // Plain file names only: they become paths below the output folder.
    static const QRegularExpression okName(QStringLiteral("^[A-Za-z0-9_.-]+\\.png$"));
    // The regex alone would accept a name such as "..png", so a leading dot is refused separately.
    if (!okName.match(row.name).hasMatch() || row.name.startsWith(QLatin1Char('.'))) return false;
    bool okW = false, okH = false;
    row.width = f[1].toInt(&okW);
    row.height = f[2].toInt(&okH);
    // Width and height must each be in 1..4096.
    if (!okW || !okH || row.width < 1 || row.height < 1 || row.width > 4096 || row.height > 4096)
        return false;
    row.kind = f[3];
    bool ok = true;
    // A plain row takes exactly four fields, and strip takes five. The count's range is checked by
    // drawStrip, not here.
    if (row.kind == QLatin1String("plain")) return f.size() == 4;
    if (row.kind == QLatin1String("strip")) {
        if (f.size() != 5) return false;
        row.count = f[4].toInt(&ok);
        return ok;
    }
    if (row.kind == QLatin1String("fragments")) {
        if (f.size() != 6) return false;
        bool ok2 = false;
        row.count = f[4].toInt(&ok);
        // The count and the border are only checked to be numbers here. drawFragments checks that
        // they fit the width.
        row.border = f[5].toInt(&ok2);
        return ok && ok2;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TABLE OUTDIR\n", argv[0]);
        // Exit code 2 means wrong usage, and 1 means any other failure.
        return 2;
    }
    QFile table(QString::fromLocal8Bit(argv[1]));
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[2]));
    if (!out.mkpath(QStringLiteral("whiteboard"))) {
        std::fprintf(stderr, "%s: cannot create\n", argv[2]);
        return 1;
    }

    QString qrc = QStringLiteral(
        "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/theme/whiteboard\">\n");
    QSet<QString> seen;
    QTextStream in(&table);
    int lineNo = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        ++lineNo;
        // Lines are trimmed first, so indented comment lines and blank lines are skipped too.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        Row row;
        // A repeated name would overwrite an earlier picture and repeat its resource alias, so it
        // stops the run like a bad row.
        if (!parseRow(line, row) || seen.contains(row.name)) {
            std::fprintf(stderr, "%s:%d: bad or repeated row\n", argv[1], lineNo);
            return 1;
        }
        seen.insert(row.name);
        QImage img(row.width, row.height, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        bool drawn = false;
        if (row.kind == QLatin1String("plain")) drawn = drawPlain(row, img);
        if (row.kind == QLatin1String("strip")) drawn = drawStrip(row, img);
        if (row.kind == QLatin1String("fragments")) drawn = drawFragments(row, img);
        const QString path = out.filePath(QStringLiteral("whiteboard/") + row.name);
        // The first row that fails ends the run before theme.qrc is written.
        if (!drawn || !img.save(path, "PNG")) {
            std::fprintf(stderr, "%s:%d: cannot make %s\n", argv[1], lineNo, qPrintable(path));
            return 1;
        }
        // The names were limited by parseRow to letters, digits, '_', '.' and '-', so they go into
        // the XML unescaped. The path is relative to OUTDIR, where theme.qrc is written.
        qrc += QStringLiteral("<file alias=\"%1\">whiteboard/%1</file>\n").arg(row.name);
    }
    qrc += QStringLiteral("</qresource>\n</RCC>\n");

    QFile list(out.filePath(QStringLiteral("theme.qrc")));
    if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate) || list.write(qrc.toUtf8()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(list.fileName()));
        return 1;
    }
    return 0;
}
