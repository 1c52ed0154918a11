#pragma once
// QvFrameWindow: a top-level window of the installer. The window is a
// widget that owns its scene and view (deleted with it) and builds a fixed
// layer structure in the scene:
//
//   "_fullcontentlayer"           the native window's client area
//     "border" (z 1)              the shadow: nine-patch "qvgui:shadow.png"
//     "contentcontainerlayer"     inset by the frame margin, rounded clip
//       "background" (z 1)        the window's colour, filling the window
//       "window" (z 2)            this item; the page's widgets go here
//       "popupLayer" (z 3)        above the page (message boxes)
//
// The native window is created by the first show. Its resizing, moving and
// hit tests become item geometry and the answers of the window adapter's
// table: a 4-pixel resize border while the window is resizable (attribute
// 133), the caption wherever the topmost widget under the cursor is the
// window's own background (widget attribute 1), the client area elsewhere.
// Each show gives a window that is not resizable a fixed size (its window
// rectangle's), which the window system cannot change. Maximising drops
// the shadow and the rounded clip; restoring brings them back. Enter and
// Esc (or any key bound with setShortcutItem) click the bound item when the
// key is released; an edit with the focus keeps Enter unless Alt is held.
//
// Attribute 55 deletes the window object once its native window is gone
// (closed, or Alt+F4 that no handler kept), or on close without one.
//
// Window icons are pictures of the program's packs: icon resource id N is
// "dll:///icons/N.png" (qvIconResourceUrl).
//
// Thread rules: UI thread only.
#include <cstdint>

#include "installer/qvui/core/qvmap.h"
#include "installer/qvui/core/qvobject.h"
#include "installer/qvui/core/qvpointer.h"
#include "installer/qvui/core/qvsignal.h"
#include "installer/qvui/core/qvstring.h"
#include "installer/qvui/gui/qvcolor.h"
#include "installer/qvui/platform/qvwinmessages.h"
#include "installer/qvui/widgets/qvwidgetitem.h"

class QvGraphicsMarginsPixmapItem;
class QvGraphicsScene;
class QvGraphicsView;
class QvSceneEvent;
class QvWindow;

// The picture of an icon resource id in the program's packs.
QvString qvIconResourceUrl(int id);

class QvFrameWindow : public QvWidgetItem, public QvObject, public QvTrackable {
    QV_RTTI(QvFrameWindow)
public:
    enum Attribute {
        DeleteOnDestroy = 55,
        Resizable = 133,
    };
    enum { AttributeBits = 160, ResizeBorder = 4 };

    explicit QvFrameWindow(QvObject* owner = nullptr);
    ~QvFrameWindow() override;

    using QvGraphicsItem::objectName;
    using QvGraphicsItem::setObjectName;

    // Shows the native window (made by the first call) with the command and
    // the window rectangle.
    void show(int showCommand = qvwin::SW_SHOWNORMAL);
    void hide() { show(qvwin::SW_HIDE); }
    // Hides the window item and destroys the native window; without one,
    // deletes the window object later when attribute 55 is set.
    void close();
    // The native window's handle; null without one.
    void* winId() const;
    QvWindow* nativeWindow() const;

    void setWindowTitle(const QvString& title);
    const QvString& windowTitle() const { return title_; }
    void setIconId(int id);
    int iconId() const { return iconId_; }
    // Inclusive screen rectangle (right = x + width - 1).
    void setWindowGeometry(const QvRect& rect);
    void setWindowGeometry(int x, int y, int width, int height);
    // Keeps left and top.
    void resize(int width, int height);
    const QvRect& windowGeometry() const { return windowRect_; }
    // Used at the next resize of the native window.
    // Applied at once (the content inset follows it).
    void setFrameMargin(int margin);
    int frameMargin() const { return frameMargin_; }
    int cornerRadius() const { return cornerRadius_; }
    void setBackgroundColor(const QvColor& color);

    // Bits 0 to 159; others are ignored (set) or read false.
    void setAttribute(int bit, bool on = true);
    bool testAttribute(int bit) const;

    // A null item removes the binding.
    void setShortcutItem(int key, QvGraphicsItem* item);
    void removeShortcutItem(int key);
    // The bound item while it lives, else null.
    QvGraphicsItem* shortcutItem(int key) const;

    QvGraphicsMarginsPixmapItem* borderItem() const { return border_.get(); }
    QvGraphicsItem* popupLayer() const { return popup_.get(); }
    QvGraphicsItem* fullContentLayer() const { return fullContent_.get(); }
    QvGraphicsItem* contentContainer() const { return container_.get(); }
    QvGraphicsView* view() const { return view_; }
    QvGraphicsScene* windowScene() const { return scene_; }

    // "w" and the object's address in hexadecimal.
    QvString fullName() const override;
    // The frame window that owns the view; null for another view.
    static QvFrameWindow* fromView(QvGraphicsView* view);

    // The hit-test answer for a cursor at (x, y) in window coordinates of a
    // window whose inclusive rectangle is rect, before the widget rule.
    static int borderHitTest(const QvRect& rect, int x, int y, int border, bool zoomed);

private:
    static void onResize(QvGraphicsView* view, QvSceneEvent* event);
    static void onMove(QvGraphicsView* view, QvSceneEvent* event);
    static void onHitTest(QvGraphicsView* view, QvSceneEvent* event);
    static void onShowEvent(QvGraphicsView* view, QvSceneEvent* event);
    static void onWindowEvent(QvGraphicsView* view, QvSceneEvent* event);
    static void onNcToClient(QvGraphicsView* view, QvSceneEvent* event);
    static void onKeyUp(QvGraphicsView* view, QvSceneEvent* event);
    static void onDoubleClick(QvGraphicsView* view, QvSceneEvent* event);
    static void onDragMove(QvGraphicsItem* item, QvSceneEvent* event);
    void nativeDestroyed();
    void applyFrame(bool maximised);

    QvGraphicsView* view_;
    QvGraphicsScene* scene_;
    QvPointer<QvGraphicsMarginsPixmapItem> border_;
    QvPointer<QvGraphicsItem> popup_;
    QvPointer<QvGraphicsItem> fullContent_;
    QvPointer<QvGraphicsItem> container_;
    QvString title_;
    int iconId_ = 0;
    QvRect windowRect_{0, 0, 639, 479};
    bool centerOnShow_ = true;
    int cornerRadius_ = 5;
    int frameMargin_ = 5;
    std::uint32_t attributes_[AttributeBits / 32] = {};
    QvMap<int, std::uint32_t> shortcuts_;
};
