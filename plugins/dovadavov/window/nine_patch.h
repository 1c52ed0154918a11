#pragma once
// Fragment pictures: several state images side by side in one picture, each
// with borders that are not stretched, drawn as a nine-patch into any size.
//
// The layout is read from marker pixels: in row 0, a separator pixel
// (0xFFA200A2) ends one fragment and starts the next (the separator column
// belongs to neither); in row 0 and in each fragment's leftmost column, the
// first two margin markers (0xFFFF00FF) give the left/right and top/bottom
// border sizes. Layouts are cached per picture (QPixmap cache key) for the
// process; the cache is emptied when it would pass 256 entries. UI thread only.
#include <QList>
#include <QMargins>
#include <QPixmap>
#include <QRect>

class QPainter;

struct PixmapFragment {
    QRect rect;        // the fragment's source rectangle, full picture height
    QMargins margins;  // border sizes: left, top, right, bottom
};

// The picture's fragments in order; empty for a null picture.
QList<PixmapFragment> pixmapFragments(const QPixmap& pixmap);
// False for a null picture (count untouched). Otherwise *count (when given) is
// the number of fragments, and the result is true for two or more fragments or
// for one with a non-zero margin. Callers stretch other pictures whole.
bool isFragmentPixmap(const QPixmap& pixmap, int* count);
// Draws fragment index (the last one when index is past the end) stretched
// into target: corners unscaled, edges along their length, centre both ways.
// Nothing for a null painter or picture, a negative index or an empty fragment.
void drawPixmapFragment(QPainter* painter, const QRect& target, const QPixmap& pixmap, int index);

// Entries held by the layout cache, for tests and diagnostics.
int pixmapFragmentCacheSize();
