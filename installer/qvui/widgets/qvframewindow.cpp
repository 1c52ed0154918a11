/*
 * Implements the top-level frame window: a scene and a view it owns, plus a stack of layers. The
 * full content layer holds the shadow border and a container inset by the frame margin, and the
 * container holds the window item itself, its background and the popup layer. Native window events
 * reach static callbacks registered on the view's handler. Each callback finds its window through
 * the scene's user data slot 6 (fromView), then updates the stored window rectangle, the frame
 * margins, the hit-test code or the shortcut clicks, and makes the window the event's target.
 * Title, icon, geometry and resizability are stored and applied whenever a native window exists or
 * is shown.
 */
#include "installer/qvui/widgets/qvframewindow.h"

#include <charconv>
#include <cstdint>

#include "installer/qvui/core/qvurl.h"
#include "installer/qvui/gui/qvanchors.h"
#include "installer/qvui/gui/qvcursor.h"
#include "installer/qvui/gui/qvdefaulthandlers.h"
#include "installer/qvui/gui/qvevent.h"
#include "installer/qvui/gui/qveventhandler.h"
#include "installer/qvui/gui/qvgraphicsscene.h"
#include "installer/qvui/gui/qvgraphicsview.h"
#include "installer/qvui/gui/qvregion.h"
#include "installer/qvui/platform/qvimage.h"
#include "installer/qvui/platform/qvwindow.h"
#include "installer/qvui/widgets/qvframeitem.h"
#include "installer/qvui/widgets/qvgraphicsitems.h"

QV_RTTI_IMPL(QvFrameWindow, QvWidgetItem, qvFourCC("FWOW"))

using namespace qvwin;

namespace {

// The inset of the shadow picture and of the window's background picture.
constexpr int kShadowMargin = 12;
// A height of 0 makes the caption band in borderHitTest empty, so HTCAPTION comes only from the
// client-area check in onHitTest.
constexpr int kCaptionHeight = 0;
constexpr int kDefaultIcon = 101;
constexpr QvColor kDefaultColor(143, 201, 151, 245);

void setAllMargins(QvAnchors* anchors, double m) {
    anchors->setLeftMargin(m);
    anchors->setTopMargin(m);
    anchors->setRightMargin(m);
    anchors->setBottomMargin(m);
}

QvWidgetItem* nearestWidgetAncestor(QvGraphicsItem* item) {
    // The search starts at the parent, so the item itself is never returned.
    for (QvGraphicsItem* p = item ? item->parentItem() : nullptr; p; p = p->parentItem())
        if (auto* w = qv_cast<QvWidgetItem>(p)) return w;
    return nullptr;
}

// Show commands that minimise or maximise: the stored rectangle is not
// forced on the window then.
bool changesWindowState(int showCommand) {
    return showCommand == SW_SHOWMINIMIZED || showCommand == SW_SHOWMAXIMIZED ||
           showCommand == SW_MINIMIZE || showCommand == SW_SHOWMINNOACTIVE;
}

}  // namespace

QvString qvIconResourceUrl(int id) {
    QvString url(u"dll:///icons/");
    url.append(QvString::number(id)).append(u".png");
    return url;
}

QvFrameWindow::QvFrameWindow(QvObject* owner) : QvWidgetItem(nullptr), QvObject(owner) {
    setAttribute(Resizable, true);
    setGeometry(QvRectF(windowRect_));
    // Attribute 1 marks this widget as the window's background: onHitTest turns a hit on it into
    // HTCAPTION, so dragging it moves the window.
    setWidgetAttribute(1);
    QvObject::setObjectName(QvString(u"frameWindow"));
    setFlag(AcceptsDrag, true);
    setFlag(AcceptsHover, false);

    scene_ = new QvGraphicsScene(this);
    scene_->setEventHandler(new QvDefaultSceneEventHandler(scene_));
    scene_->setFlag(QvGraphicsScene::OwnsTopLevelItems, true);
    view_ = new QvGraphicsView(scene_, this);
    auto* viewHandler = new QvDefaultViewEventHandler(view_);
    view_->setEventHandler(viewHandler);
    // These callbacks are static and receive only the view; each one finds its window through
    // fromView.
    viewHandler->setEventCallback(QvResizeEvent::staticMetaClass(), &QvFrameWindow::onResize);
    viewHandler->setEventCallback(QvMoveEvent::staticMetaClass(), &QvFrameWindow::onMove);
    viewHandler->setEventCallback(QvNcHitTestEvent::staticMetaClass(), &QvFrameWindow::onHitTest);
    viewHandler->setEventCallback(QvWinOnShowEvent::staticMetaClass(), &QvFrameWindow::onShowEvent);
    viewHandler->setEventCallback(QvWindowEvent::staticMetaClass(), &QvFrameWindow::onWindowEvent);
    viewHandler->setEventCallback(QvMouseNcToClientEvent::staticMetaClass(),
                                  &QvFrameWindow::onNcToClient);
    viewHandler->setEventCallback(QvKeyUpEvent::staticMetaClass(), &QvFrameWindow::onKeyUp);
    viewHandler->setEventCallback(QvMouseDbClickEvent::staticMetaClass(),
                                  &QvFrameWindow::onDoubleClick);

    // The layers. Without a native window the content layer takes the
    // window rectangle, so that a window laid out before its first show
    // has its size.
    auto* full = new QvGraphicsItem;
    full->setObjectName(QvString(u"_fullcontentlayer"));
    full->setGeometry(QvRectF(windowRect_));
    fullContent_ = full;
    auto* border = new QvGraphicsMarginsPixmapItem(full);
    border->setObjectName(QvString(u"border"));
    border->setZValue(1);
    border->setMargins(QvRect(kShadowMargin, kShadowMargin, kShadowMargin, kShadowMargin));
    border->setImage(QvString(u"qvgui:shadow.png"));
    border->anchors()->setFill(full);
    border_ = border;
    auto* container = new QvGraphicsItem(full);
    container->setObjectName(QvString(u"contentcontainerlayer"));
    container->anchors()->setFill(full);
    setAllMargins(container->anchors(), frameMargin_);
    container_ = container;
    // As a child of the container, the window item is inset by the frame margin from the shadow
    // layer.
    setParentItem(container);
    setObjectName(QvString(u"window"));
    setZValue(2);
    anchors()->setFill(container);
    // The background moves into the container, below the window item (z 1 against 2), with the
    // popup layer at z 3 above both.
    if (QvGraphicsFrameItem* background = backgroundItem()) {
        background->setParentItem(container);
        background->setZValue(1);
        background->setMargins(QvRect(kShadowMargin, kShadowMargin, kShadowMargin, kShadowMargin));
        // The fill of the widget still holds: the window is its sibling now.
        background->anchors()->setFill(this);
    }
    auto* popup = new QvGraphicsItem(container);
    popup->setObjectName(QvString(u"popupLayer"));
    popup->setZValue(3);
    popup->anchors()->setFill(this);
    popup_ = popup;

    title_ = QvString(u"Vornik Engine");
    iconId_ = kDefaultIcon;
    setBackgroundColor(kDefaultColor);
    eventHandler()->addEventCallback(QvDragMoveEvent::staticMetaClass(),
                                     &QvFrameWindow::onDragMove);
    // The scene owns the full content layer and its children; slot 6 is where fromView looks for
    // the window.
    scene_->addItem(full);
    scene_->setFlag(QvGraphicsScene::OwnsTopLevelItems, true);
    scene_->setUserData(6, static_cast<QvGraphicsItem*>(this));
}

QvFrameWindow::~QvFrameWindow() {
    // The scene owns the layers; the window item is not one of its to delete.
    if (scene_ && QvGraphicsItem::scene() == scene_) {
        setParentItem(nullptr);
        scene_->removeItem(this);
    }
    shortcuts_.clear();
    title_ = QvString();
}

QvWindow* QvFrameWindow::nativeWindow() const {
    return view_ ? view_->window() : nullptr;
}

void* QvFrameWindow::winId() const {
    QvWindow* native = nativeWindow();
    return native ? native->hwnd() : nullptr;
}

void QvFrameWindow::show(int showCommand) {
    // Records whether a native window existed before this show, so the destroyed signal is
    // connected only when the show creates one.
    const bool had = winId() != nullptr;
    view_->show(showCommand, windowRect_);
    QvWindow* native = nativeWindow();
    if (!had && native && native->hwnd()) {
        // Disconnecting first keeps the window from being connected twice.
        native->destroyed().disconnect(this);
        native->destroyed().connect(this, &QvFrameWindow::nativeDestroyed);
    }
}

void QvFrameWindow::close() {
    setVisible(false);
    QvWindow* native = nativeWindow();
    // With a native window, deletion waits for its destroyed signal (nativeDestroyed); without
    // one, a DeleteOnDestroy window is deleted here directly.
    if (native && native->hwnd()) {
        native->destroyed().disconnect(this);
        native->destroyed().connect(this, &QvFrameWindow::nativeDestroyed);
        native->destroy();
    } else if (testAttribute(DeleteOnDestroy)) {
        deleteLater();
    }
}

void QvFrameWindow::nativeDestroyed() {
    if (QvWindow* native = nativeWindow()) native->destroyed().disconnect(this);
    if (testAttribute(DeleteOnDestroy)) deleteLater();
}

void QvFrameWindow::setWindowTitle(const QvString& title) {
    title_ = title;
    // Without a native window the title is only stored; onShowEvent applies it later, and the icon
    // id in the same way.
    if (winId()) nativeWindow()->setTitle(title);
}

void QvFrameWindow::setIconId(int id) {
    iconId_ = id;
    if (winId()) nativeWindow()->setIcon(QvImage(QvUrl(qvIconResourceUrl(id))));
}

void QvFrameWindow::setWindowGeometry(const QvRect& rect) {
    windowRect_ = rect;
    if (winId()) {
        QvWindow* native = nativeWindow();
        // The native window is moved only when its rectangle differs; before the first show, the
        // content layer takes the rectangle instead.
        if (!(native->windowRect() == rect)) native->setGeometry(rect);
    } else if (QvGraphicsItem* full = fullContent_.get()) {
        full->setGeometry(QvRectF(rect));
    }
}

void QvFrameWindow::setWindowGeometry(int x, int y, int width, int height) {
    // Rectangles are inclusive: (10, 20, 300, 200) gives left 10, top 20, right 309 and bottom
    // 219.
    setWindowGeometry(QvRect(x, y, x + width - 1, y + height - 1));
}

void QvFrameWindow::resize(int width, int height) {
    // Keeps the top-left corner and changes only the size.
    setWindowGeometry(windowRect_.left, windowRect_.top, width, height);
}

void QvFrameWindow::setBackgroundColor(const QvColor& color) {
    if (QvGraphicsFrameItem* background = backgroundItem()) background->setBackgroundColor(color);
}

void QvFrameWindow::setAttribute(int bit, bool on) {
    if (bit < 0 || bit >= AttributeBits) return;
    // Bits are spread over 32-bit words: bit 133 (Resizable) is in word 4 as mask 1 << 5. A bit
    // outside the range is ignored when set and reads as false.
    const std::uint32_t mask = 1u << (bit % 32);
    std::uint32_t& word = attributes_[bit / 32];
    word = on ? word | mask : word & ~mask;
}

bool QvFrameWindow::testAttribute(int bit) const {
    if (bit < 0 || bit >= AttributeBits) return false;
    return (attributes_[bit / 32] & (1u << (bit % 32))) != 0;
}

void QvFrameWindow::setShortcutItem(int key, QvGraphicsItem* item) {
    if (!item) {
        removeShortcutItem(key);
        return;
    }
    // Only the low 16 bits of the key are used, so 0x1000D and 0x0D share an entry. The item is
    // stored by serial and resolved through itemBySerial on each lookup.
    shortcuts_.insert(key & 0xFFFF, item->serial());
}

void QvFrameWindow::removeShortcutItem(int key) {
    shortcuts_.remove(key & 0xFFFF);
}

QvGraphicsItem* QvFrameWindow::shortcutItem(int key) const {
    auto it = shortcuts_.find(key & 0xFFFF);
    return it == shortcuts_.end() ? nullptr : QvGraphicsItem::itemBySerial(it.value());
}

QvString QvFrameWindow::fullName() const {
    // Two hex digits per byte are enough for any address, since to_chars writes lowercase hex with
    // no leading zeros: 0x1a2b gives "w1a2b".
    char digits[2 * sizeof(std::uintptr_t)];
    const auto address = reinterpret_cast<std::uintptr_t>(this);
    const auto end = std::to_chars(digits, digits + sizeof(digits), address, 16).ptr;
    QvString name(u"w");
    name.append(QvString(digits, static_cast<int>(end - digits)));
    return name;
}

void QvFrameWindow::setFrameMargin(int margin) {
    frameMargin_ = margin;
    QvWindow* native = nativeWindow();
    // The new margin is not applied while the native window is maximised.
    applyFrame(native && native->hwnd() && native->isZoomed());
}

void QvFrameWindow::applyFrame(bool maximised) {
    QvGraphicsItem* container = container_.get();
    if (!container) return;
    if (maximised) {
        // A maximised window loses its margin, clipping and shadow.
        setAllMargins(container->anchors(), 0);
        container->setFlag(ClipsChildren, false);
        if (border_) border_->setVisible(false);
        return;
    }
    setAllMargins(container->anchors(), frameMargin_);
    if (cornerRadius_ != 0) {
        container->setFlag(ClipsChildren, true);
        // The rounded region is built from the container's current bounds; onResize calls
        // applyFrame again after each resize, which rebuilds it.
        const QvRegion rounded(container->boundingRect().toRect(), cornerRadius_, cornerRadius_);
        container->setClipRegion(&rounded);
    } else {
        container->setFlag(ClipsChildren, false);
    }
    if (border_) border_->setVisible(true);
}

// x and y are relative to the window's top-left corner. Corners are tested before edges, and the
// bottom-right grip reaches 9 more pixels inward. With m 4, W 400 and H 300, the point (395, 295)
// gives HTBOTTOMRIGHT and (398, 150) gives HTRIGHT. With m 0, or when zoomed, every point gives
// HTCLIENT.
int QvFrameWindow::borderHitTest(const QvRect& rect, int x, int y, int m, bool zoomed) {
    if (zoomed) return HTCLIENT;
    const int W = rect.right - rect.left;
    const int H = rect.bottom - rect.top;
    const auto in = [x, y](int l, int t, int r, int b) {
        return x >= l && x <= r && y >= t && y <= b;
    };
    if (in(m, m, W - m, m + kCaptionHeight - 1)) return HTCAPTION;
    if (m > 0) {
        if (in(0, 0, m - 1, m - 1)) return HTTOPLEFT;
        if (in(0, m, m - 1, H - m)) return HTLEFT;
        if (in(W - m + 1, 0, W, m - 1)) return HTTOPRIGHT;
        if (in(W - m + 1, m, W, H - m)) return HTRIGHT;
        if (in(m, 0, W - m, m - 1)) return HTTOP;
        if (in(0, H - m + 1, m - 1, H)) return HTBOTTOMLEFT;
        if (in(W - m - 9, H - m - 9, W, H)) return HTBOTTOMRIGHT;
        if (in(m, H - m + 1, W - m, H)) return HTBOTTOM;
    }
    return HTCLIENT;
}

QvFrameWindow* QvFrameWindow::fromView(QvGraphicsView* view) {
    QvGraphicsScene* scene = view ? view->scene() : nullptr;
    if (!scene) return nullptr;
    return qv_cast<QvFrameWindow>(static_cast<QvGraphicsItem*>(scene->userData(6)));
}

void QvFrameWindow::onResize(QvGraphicsView* view, QvSceneEvent* event) {
    QvFrameWindow* w = fromView(view);
    if (!w) return;
    auto* e = static_cast<QvResizeEvent*>(event);
    if (QvGraphicsItem* full = w->fullContent_.get())
        full->setGeometry(0, 0, e->clientSize.width, e->clientSize.height);
    w->windowRect_ = e->windowRect;
    w->applyFrame(e->kind == QvResizeEvent::Maximized || e->kind == QvResizeEvent::MaxShow);
    e->setTarget(w);
}

void QvFrameWindow::onMove(QvGraphicsView* view, QvSceneEvent* event) {
    QvFrameWindow* w = fromView(view);
    if (!w) return;
    w->windowRect_ = static_cast<QvMoveEvent*>(event)->windowRect;
    event->setTarget(w);
}

void QvFrameWindow::onHitTest(QvGraphicsView* view, QvSceneEvent* event) {
    QvFrameWindow* w = fromView(view);
    if (!w) return;
    auto* e = static_cast<QvNcHitTestEvent*>(event);
    // A window without the Resizable attribute has no resize borders.
    const int m = w->testAttribute(Resizable) ? ResizeBorder : 0;
    const QvRect& r = e->windowRect;
    QvWindow* native = w->nativeWindow();
    const bool zoomed = native && native->hwnd() && native->isZoomed();
    int code = borderHitTest(r, e->screenPos.x - r.left, e->screenPos.y - r.top, m, zoomed);
    if (code == HTCLIENT) {
        w->setFlag(AcceptsDrag, true);
        e->mapFromView(view);
        QvGraphicsScene* scene = view->scene();
        scene->invalidateItemsAtCache();
        auto* widget = qv_cast<QvWidgetItem>(e->resolveTarget(scene));
        // Walks up to the nearest widget whose attribute is 0 or 1. Only when that widget is the
        // window background (attribute 1) does the point turn into a caption, so a widget with
        // attribute 0 keeps its clicks.
        while (widget && widget->widgetAttribute() != 0 && widget->widgetAttribute() != 1)
            widget = nearestWidgetAncestor(widget);
        // The window's own background drags the window.
        if (widget && widget->widgetAttribute() == 1) code = HTCAPTION;
    }
    e->hitTest = code;
    e->setTarget(w);
}

void QvFrameWindow::onShowEvent(QvGraphicsView* view, QvSceneEvent* event) {
    QvFrameWindow* w = fromView(view);
    if (!w) return;
    auto* e = static_cast<QvWinOnShowEvent*>(event);
    QvWindow* native = e->window.get();
    // Nothing is applied when the command is SW_HIDE or there is no native window.
    if (native && native->hwnd() && e->showCommand != SW_HIDE) {
        native->setTitle(w->title_);
        native->setIcon(QvImage(QvUrl(qvIconResourceUrl(w->iconId_))));
        // Without attribute 133 neither the window system nor its shortcuts
        // resize or maximise the window.
        native->setResizable(w->testAttribute(Resizable));
        // Maximising, minimising and restoring a maximised window leave the
        // placement to the window system.
        if (!changesWindowState(e->showCommand) && !native->isZoomed()) {
            native->setGeometry(w->windowRect_);
            if (w->centerOnShow_) {
                // Centring uses the owner's native window as reference only when the owner is a
                // frame window that has one.
                auto* owner = dynamic_cast<QvFrameWindow*>(w->QvObject::parent());
                QvWindow* reference = owner && owner->winId() ? owner->nativeWindow() : nullptr;
                native->centerWindow(reference);
            }
        }
    }
    event->setTarget(w);
}

void QvFrameWindow::onWindowEvent(QvGraphicsView* view, QvSceneEvent* event) {
    if (QvFrameWindow* w = fromView(view)) event->setTarget(w);
}

void QvFrameWindow::onNcToClient(QvGraphicsView*, QvSceneEvent*) {
    QvCursor::setOverrideCursor(QvCursor::Arrow);
}

void QvFrameWindow::onKeyUp(QvGraphicsView* view, QvSceneEvent* event) {
    QvFrameWindow* w = fromView(view);
    if (!w) return;
    auto* e = static_cast<QvKeyUpEvent*>(event);
    const std::uint8_t modifiers = e->modifierBits();
    // A key released with Shift or Control held never fires a shortcut.
    if (modifiers & (QvKeyEvent::ShiftDown | QvKeyEvent::ControlDown)) return;
    QvGraphicsItem* item = w->shortcutItem(static_cast<int>(e->keyCode()));
    if (!item) return;
    QvGraphicsScene* scene = view->scene();
    // With Alt held, the shortcut fires even while an edit has the focus.
    if (!(modifiers & QvKeyEvent::AltDown)) {
        // An edit keeps its Enter.
        QvGraphicsItem* focus = scene ? scene->focusItem() : nullptr;
        if (focus && focus->inherits(QvString(u"QvSimpleEdit"))) return;
    }
    // A disabled item ignores its shortcut; an enabled one receives a click event through the
    // scene, as if it had been clicked.
    if (!item->isEnabled() || !scene) return;
    QvMouseClickedEvent clicked(item);
    scene->sendEvent(&clicked);
}

void QvFrameWindow::onDoubleClick(QvGraphicsView* view, QvSceneEvent* event) {
    QvFrameWindow* w = fromView(view);
    auto* e = static_cast<QvMouseDbClickEvent*>(event);
    // What the system does with a double click on the caption of a window
    // with a maximise box.
    if (!w || e->word16 != 1 || e->word32 != HTCAPTION || e->buttons != QvLeftButton) return;
    if (!w->testAttribute(Resizable) || !w->winId()) return;
    // Toggles between maximised and restored, and only for a resizable window that has a native
    // window.
    w->show(w->nativeWindow()->isZoomed() ? SW_RESTORE : SW_SHOWMAXIMIZED);
}

void QvFrameWindow::onDragMove(QvGraphicsItem* item, QvSceneEvent* event) {
    auto* w = qv_cast<QvFrameWindow>(item);
    // A drag is accepted only once a native window exists.
    if (w && w->winId()) event->setAccepted(true);
}
