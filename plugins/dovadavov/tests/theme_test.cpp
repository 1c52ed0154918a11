// The generated theme placeholders: every row of the table is a resource of
// its size and kind.
#include <gtest/gtest.h>

#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

#include "plugins/dovadavov/canvas/screen_dpi.h"
#include "plugins/dovadavov/tests/support/classroom_test.h"
#include "plugins/dovadavov/window/nine_patch.h"
#include "testing/test_paths.h"

namespace {

using dovadavov_test::ClassroomTest;

// One parsed table row: the resource name, its expected pixel size, and the remaining words as the
// kind, where kind[0] picks the check ("fragments" is followed by a count and a side margin,
// "strip" by a cell count).
struct ThemeRow {
    QString name;
    int width;
    int height;
    QStringList kind;
};

// Reads the table from the source tree and returns an empty list if the file cannot be opened.
// Blank lines and '#' lines are skipped, fields are split on runs of whitespace, and everything
// after the third field becomes the kind.
QList<ThemeRow> themeTable() {
    QList<ThemeRow> rows;
    QFile f(
        QString::fromStdString(orvtest::sourceDir() + "/plugins/dovadavov/theme/theme_table.txt"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return rows;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        QStringList fields = line.split(QRegularExpression(QStringLiteral("\\s+")));
        rows.append({fields[0], fields[1].toInt(), fields[2].toInt(), fields.mid(3)});
    }
    return rows;
}

using ThemeTest = ClassroomTest;

TEST_F(ThemeTest, EveryRowIsAResourceOfItsSizeAndKind) {
    const QList<ThemeRow> rows = themeTable();
    // An empty or short table fails here, so the loop below cannot pass by having no rows to
    // check.
    ASSERT_GE(rows.size(), 30);
    for (const ThemeRow& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        const QPixmap pm(QStringLiteral(":/theme/whiteboard/") + row.name);
        ASSERT_FALSE(pm.isNull());
        EXPECT_EQ(pm.size(), QSize(row.width, row.height));
        // The count starts at -1 so that a call which never sets it fails both count checks.
        int count = -1;
        const bool fragments = isFragmentPixmap(pm, &count);
        if (row.kind[0] == QLatin1String("fragments")) {
            EXPECT_TRUE(fragments);
            EXPECT_EQ(count, row.kind[1].toInt());
            // Every fragment must carry the row's margin on its left and right and none on its top
            // or bottom.
            for (const PixmapFragment& f : pixmapFragments(pm))
                EXPECT_EQ(f.margins, QMargins(row.kind[2].toInt(), 0, row.kind[2].toInt(), 0));
        } else {
            // Plain pictures and strips must never read as fragment pictures.
            EXPECT_FALSE(fragments);
            EXPECT_EQ(count, 1);
        }
        // For a strip, the centre pixel of each cell is sampled; for example, width 90 with 3
        // cells samples x = 15, 45 and 75 at mid height, and all of them must differ in colour.
        if (row.kind[0] == QLatin1String("strip")) {
            const QImage img = pm.toImage();
            const int cells = row.kind[1].toInt();
            QSet<QRgb> centres;
            for (int i = 0; i < cells; ++i)
                centres.insert(
                    img.pixel(row.width / cells * i + row.width / cells / 2, row.height / 2));
            EXPECT_EQ(centres.size(), cells);
        }
    }
}

// Checks that the test environment is pinned: the DPI, the offscreen platform, and that each
// listed family at 14 px resolves to the one pinned family.
TEST_F(ThemeTest, FontsAndDpiArePinned) {
    EXPECT_EQ(classroomScreenDpiX(), dovadavov_test::kPinnedDpi);
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    for (const char* family : {"Microsoft YaHei", "Lucida Sans Unicode", "Segoe UI"}) {
        QFont f(QString::fromLatin1(family));
        f.setPixelSize(14);
        EXPECT_EQ(QFontInfo(f).family(), QString::fromLatin1(dovadavov_test::kPinnedFamily))
            << family;
    }
}

}  // namespace
