// QvWindow over a QWindow and a QBackingStore: Qt's events become the
// design's window messages for the adapter.
#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QBackingStore>
#include <QtGui/QCloseEvent>
#include <QtGui/QExposeEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QInputMethod>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QPlatformSurfaceEvent>
#include <QtGui/QResizeEvent>
#include <QtGui/QScreen>
#include <QtGui/QStyleHints>
#include <QtGui/QWheelEvent>
#include <QtGui/QWindow>

#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>

#include "installer/qvui/core/qvmap.h"
#include "installer/qvui/gui/qvcursor.h"
#include "installer/qvui/gui/qvgraphicsscene.h"
#include "installer/qvui/gui/qvgraphicsview.h"
#include "installer/qvui/platform/qvapplication.h"
#include "installer/qvui/platform/qvimage.h"
#include "installer/qvui/platform/qvwindow.h"

QV_RTTI_IMPL(QvWindow, QvRttiObject, qvFourCC("WINW"))

using namespace qvwin;

class QvQtWindow;

// Everything a QvWindow keeps for its platform window: the Qt window, its backing store, the
// adapter, the handle and the bookkeeping of its end. The QvWindow constructor creates it, and
// show creates it again after an end. It deletes itself in finish. owner becomes null when the
// QvWindow is deleted first, which is why every use of owner is checked.
struct QvWindow::Native {
    explicit Native(QvWindow* o) : owner(o) {}
    ~Native();

    // Runs one message through the adapter with the nesting counted.
    bool send(std::uint32_t message, WPARAM wParam, LPARAM lParam, LRESULT* result = nullptr,
              QvWindowPayload* payload = nullptr);
    // The window's end: WM_DESTROY once, then WM_NCDESTROY when nothing of
    // it is on the stack any more.
    void surfaceDestroyed();
    // Calls finish only when the end is pending and depth is zero, so the object is never freed
    // under a send, a Qt event or a destroy call that still uses it.
    void finishIfDone(bool insideQtEvent);
    // insideQtEvent tells finish to delete the Qt window later rather than at once, because the
    // call comes from that window's own event().
    void finish(bool insideQtEvent);

    QvWindow* owner;
    QvQtWindow* qwin = nullptr;
    QBackingStore* store = nullptr;
    QvWindowAdapter adapter;
    QvGraphicsView* view = nullptr;
    // The value hwnd() hands out. It is taken from g_nextId when the Qt window is created, so it
    // is never reused; 0 means no native window was ever made.
    std::uintptr_t id = 0;
    // Sends, Qt events and destroy calls of this window now on the stack; finishIfDone waits for
    // zero.
    int depth = 0;
    // Set once the end has begun; from then on send refuses every message.
    bool destroySent = false;
    // The end happened and finish is still owed; finishIfDone runs it when depth allows.
    bool finalPending = false;
    bool finished = false;
    // Union of the areas requested since the last paint; empty (invalid) when none.
    QRect dirty;
    bool dirtyAll = false;
    // Sticky until the next paint: any request with erase makes that paint send WM_ERASEBKGND
    // first.
    bool erase = false;
    // An UpdateRequest is already in Qt's queue, so further requests only grow dirty instead of
    // posting again.
    bool paintPosted = false;
    // Set by setResizable(false); setGeometry then fixes minimum and maximum to each new size.
    bool fixedSize = false;
    int flushes = 0;
    // Double clicks, found from the events' own times.
    ulong lastPressTime = 0;
    QPoint lastPressPos;
    Qt::MouseButton lastPressButton = Qt::NoButton;
    // A press that completed a double click cannot start another, so a third quick click counts as
    // a plain press.
    bool lastWasDouble = false;
    // Buttons pressed outside the client area, with their hit-test code.
    int ncHit[3] = {0, 0, 0};
};

namespace {

// Counts up from 1 and is read only on the UI thread, in show; 0 therefore never names a window.
std::uintptr_t g_nextId = 1;

// Handle id to native object, for fromHandle and posted messages. A Native removes its id in its
// destructor. The map is allocated once and never freed, so lookups stay valid however late a
// window ends.
QvMap<std::uintptr_t, QvWindow::Native*>& handles() {
    static auto* const map = new QvMap<std::uintptr_t, QvWindow::Native*>;
    return *map;
}

QvWindow::Native* nativeOf(void* hwnd) {
    return handles().value(reinterpret_cast<std::uintptr_t>(hwnd), nullptr);
}

// Registered with Qt on the first call only; qvInitWindowMessages calls it early so the type
// exists before anything is posted.
int postedEventType() {
    static const int type = QEvent::registerEventType();
    return type;
}

// target is the handle id, not a pointer, so a window that ended while the message waited is
// simply not found.
struct PostedMessage {
    std::uintptr_t target;
    std::uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
    std::unique_ptr<QvWindowPayload> payload;
};

// Posted messages wait here, in order, under a lock of their own; Qt's
// queue carries one wake-up event per message.
struct PostedQueue {
    std::mutex lock;
    std::deque<PostedMessage> messages;

    // Called from any thread; the lock keeps pushes in their call order.
    void push(PostedMessage m) {
        std::lock_guard<std::mutex> hold(lock);
        messages.push_back(std::move(m));
    }
    // Hands out the oldest message; false when the queue is empty.
    bool pop(PostedMessage* out) {
        std::lock_guard<std::mutex> hold(lock);
        if (messages.empty()) return false;
        *out = std::move(messages.front());
        messages.pop_front();
        return true;
    }
};

PostedQueue& postedQueue() {
    // Payloads still queued at the process's end go with it.
    static PostedQueue queue;
    return queue;
}

// Lives on the UI thread until the process ends; posted messages go
// through it, so that a message never names a deleted Qt object.
class QvMessageDispatcher final : public QObject {
public:
    // Each wake-up pops one message, the oldest, so messages run in post order. A message whose
    // handle is gone from handles is dropped. Either way m leaves scope here and frees its
    // payload. finishIfDone(false) finishes a window that ended inside its handler, deleting its
    // Qt window at once, since this is not one of that window's own events.
    bool event(QEvent* e) override {
        if (e->type() != postedEventType()) return QObject::event(e);
        PostedMessage m;
        // A wake-up that finds nothing queued is consumed without effect.
        if (!postedQueue().pop(&m)) return true;
        if (QvWindow::Native* n = handles().value(m.target, nullptr)) {
            n->send(m.message, m.wParam, m.lParam, nullptr, m.payload.get());
            n->finishIfDone(false);
        }
        return true;  // the payload goes with the message
    }
};

// Atomic because qvPostWindowMessage reads it from any thread. The acquire loads pair with the
// release store in qvInitWindowMessages, so a poster sees a fully built dispatcher.
std::atomic<QvMessageDispatcher*> g_dispatcher{nullptr};

// floor rather than truncation, so a fractional point just left of or above the window stays
// negative: x = 10.7 gives 10, x = -0.5 gives -1 instead of 0.
LPARAM pointParam(const QPointF& p) {
    return makeLParam(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
}

// Only the three buttons, Shift and Control are reported; Alt and Meta have no flag here.
std::uint32_t keyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    std::uint32_t s = 0;
    if (buttons & Qt::LeftButton) s |= MK_LBUTTON;
    if (buttons & Qt::RightButton) s |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) s |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier) s |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) s |= MK_CONTROL;
    return s;
}

// Index into ncHit and the per-button message tables; any other button gives -1 and mouse ignores
// its presses and releases.
int buttonIndex(Qt::MouseButton b) {
    switch (b) {
        case Qt::LeftButton:
            return 0;
        case Qt::RightButton:
            return 1;
        case Qt::MiddleButton:
            return 2;
        default:
            return -1;
    }
}

// Maps a border hit-test code to the edges that startSystemResize wants; any other code gives no
// edges, and startSystemResize then does nothing.
Qt::Edges edgesOf(int hit) {
    switch (hit) {
        case HTLEFT:
            return Qt::LeftEdge;
        case HTRIGHT:
            return Qt::RightEdge;
        case HTTOP:
            return Qt::TopEdge;
        case HTTOPLEFT:
            return Qt::TopEdge | Qt::LeftEdge;
        case HTTOPRIGHT:
            return Qt::TopEdge | Qt::RightEdge;
        case HTBOTTOM:
            return Qt::BottomEdge;
        case HTBOTTOMLEFT:
            return Qt::BottomEdge | Qt::LeftEdge;
        case HTBOTTOMRIGHT:
            return Qt::BottomEdge | Qt::RightEdge;
        default:
            return {};
    }
}

// The cursor the system shows outside the client area: a border's resize
// cursor, else the arrow.
int nonClientCursor(LRESULT hit) {
    switch (hit) {
        case HTLEFT:
        case HTRIGHT:
            return QvCursor::SizeHorizontal;
        case HTTOP:
        case HTBOTTOM:
            return QvCursor::SizeVertical;
        case HTTOPLEFT:
        case HTBOTTOMRIGHT:
            return QvCursor::SizeFallingDiagonal;
        case HTTOPRIGHT:
        case HTBOTTOMLEFT:
            return QvCursor::SizeRisingDiagonal;
        default:
            return QvCursor::Arrow;
    }
}

// Only the navigation block counts as extended (bit 24 of the key data).
bool isExtendedKey(int key) {
    switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Insert:
        case Qt::Key_Delete:
            return true;
        default:
            return false;
    }
}

// The key message's data word: repeat count 1, scan code, extended key,
// Alt held, previous state and transition.
LPARAM keyData(const QKeyEvent* e, bool up) {
    // Worked example: a key-up with scan code 0x4B on an extended key, no Alt: 0x00000001 |
    // 0x004B0000 | 1<<24 | 1<<30 | 1<<31 = 0xC14B0001. Only the low 8 bits of the native scan code
    // are kept.
    std::uint32_t d = 1;
    d |= (e->nativeScanCode() & 0xFF) << 16;
    if (isExtendedKey(e->key())) d |= 1u << 24;
    if (e->modifiers() & Qt::AltModifier) d |= 1u << 29;
    // Bit 30, the previous state, is set on a release and on an auto-repeated press, since the key
    // was already down in both cases.
    if (up || e->isAutoRepeat()) d |= 1u << 30;
    if (up) d |= 1u << 31;
    return static_cast<LPARAM>(d);
}

// What a QWindow allows when nothing bounds its size.
constexpr int kUnboundedSize = (1 << 24) - 1;

// Minimum and maximum both the size; through an open minimum, so that the
// minimum never exceeds the maximum on the way.
void fixSize(QWindow* w, const QSize& size) {
    // Nothing to do when already fixed at that size.
    if (w->minimumSize() == size && w->maximumSize() == size) return;
    // The minimum is opened first. Going from 800x600 to 400x300, setting the maximum to 400x300
    // while the minimum is still 800x600 would leave minimum above maximum. With the minimum
    // opened, the order stays valid at every step.
    w->setMinimumSize(QSize(0, 0));
    w->setMaximumSize(size);
    w->setMinimumSize(size);
}

// The back buffer copied row by row into a backing store image of the same
// size (transparent parts black where the store has no alpha); false when
// the store is something else.
bool copyRows(QPaintDevice* device, const QImage& buffer) {
    // Only an image device of the buffer's exact size at pixel ratio 1 is copied directly;
    // anything else returns false and present paints with a QPainter instead.
    if (device->devType() != QInternal::Image) return false;
    auto* target = static_cast<QImage*>(device);
    if (target->size() != buffer.size() || target->devicePixelRatio() != 1.0) return false;
    const bool alpha = target->format() == QImage::Format_ARGB32_Premultiplied;
    if (!alpha && target->format() != QImage::Format_RGB32) return false;
    // The buffer is taken as 4 bytes per pixel. Rows are copied one by one because the two images'
    // strides may differ.
    const auto bytes = static_cast<std::size_t>(buffer.width()) * 4;
    for (int y = 0; y < buffer.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(buffer.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(target->scanLine(y));
        if (alpha) {
            std::memcpy(to, from, bytes);
        } else {
            // The alpha byte is forced to 0xFF, so a fully transparent premultiplied pixel
            // 0x00000000 becomes opaque black 0xFF000000.
            for (int x = 0; x < buffer.width(); ++x) to[x] = from[x] | 0xFF000000u;
        }
    }
    return true;
}

}  // namespace

// Qt's codes for A–Z and 0–9 equal their virtual-key codes and are returned as they are. F-keys
// are contiguous from 0x70: F5 gives 0x70 + 4 = 0x74. Shifted and unshifted characters of one key
// share its code, for example Colon and Semicolon both give 0xBA, and Backtab gives Tab's code.
std::uint32_t qvVirtualKey(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<std::uint32_t>(key);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<std::uint32_t>(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 0x70 + static_cast<std::uint32_t>(key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Backspace:
            return 0x08;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return 0x09;
        case Qt::Key_Clear:
            return 0x0C;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 0x0D;
        case Qt::Key_Shift:
            return 0x10;
        case Qt::Key_Control:
            return 0x11;
        case Qt::Key_Alt:
            return 0x12;
        case Qt::Key_Pause:
            return 0x13;
        case Qt::Key_CapsLock:
            return 0x14;
        case Qt::Key_Escape:
            return 0x1B;
        case Qt::Key_Space:
            return 0x20;
        case Qt::Key_PageUp:
            return 0x21;
        case Qt::Key_PageDown:
            return 0x22;
        case Qt::Key_End:
            return 0x23;
        case Qt::Key_Home:
            return 0x24;
        case Qt::Key_Left:
            return 0x25;
        case Qt::Key_Up:
            return 0x26;
        case Qt::Key_Right:
            return 0x27;
        case Qt::Key_Down:
            return 0x28;
        case Qt::Key_Print:
            return 0x2C;
        case Qt::Key_Insert:
            return 0x2D;
        case Qt::Key_Delete:
            return 0x2E;
        case Qt::Key_Meta:
            return 0x5B;
        case Qt::Key_Menu:
            return 0x5D;
        case Qt::Key_NumLock:
            return 0x90;
        case Qt::Key_ScrollLock:
            return 0x91;
        case Qt::Key_Semicolon:
        case Qt::Key_Colon:
            return 0xBA;
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            return 0xBB;
        case Qt::Key_Comma:
        case Qt::Key_Less:
            return 0xBC;
        case Qt::Key_Minus:
        case Qt::Key_Underscore:
            return 0xBD;
        case Qt::Key_Period:
        case Qt::Key_Greater:
            return 0xBE;
        case Qt::Key_Slash:
        case Qt::Key_Question:
            return 0xBF;
        case Qt::Key_QuoteLeft:
        case Qt::Key_AsciiTilde:
            return 0xC0;
        case Qt::Key_BracketLeft:
        case Qt::Key_BraceLeft:
            return 0xDB;
        case Qt::Key_Backslash:
        case Qt::Key_Bar:
            return 0xDC;
        case Qt::Key_BracketRight:
        case Qt::Key_BraceRight:
            return 0xDD;
        case Qt::Key_Apostrophe:
        case Qt::Key_QuoteDbl:
            return 0xDE;
        default:
            return 0;
    }
}

// The Qt side of a QvWindow: a raster surface without a frame, asking for 8 bits of alpha so the
// back buffer's transparency can reach the screen. Its event() translates Qt events into the
// adapter's messages.
class QvQtWindow final : public QWindow {
public:
    explicit QvQtWindow(QvWindow::Native* native) : native_(native) {
        setSurfaceType(QSurface::RasterSurface);
        setFlags(Qt::Window | Qt::FramelessWindowHint);
        QSurfaceFormat f = format();
        f.setAlphaBufferSize(8);
        setFormat(f);
    }
    // The native object is gone (the window is deleted later).
    void forgetNative() { native_ = nullptr; }

protected:
    bool event(QEvent* e) override;

private:
    bool mouse(QMouseEvent* e);
    bool key(QKeyEvent* e, bool up);
    void inputMethodQuery(QInputMethodQueryEvent* e);
    void paintNow();

    // Null after forgetNative; event() then passes everything straight to QWindow.
    QvWindow::Native* native_;
};

// paintPosted is cleared first, so a request made while painting posts a new UpdateRequest instead
// of being lost. The order is size sync, then erase, then paint.
void QvQtWindow::paintNow() {
    QvWindow::Native* n = native_;
    n->paintPosted = false;
    // A window shown before Qt told its size gets it now.
    const QSize s = size();
    // When the back buffer is not the window's size, WM_SIZE goes first so the adapter resizes it
    // before painting.
    if (!(n->adapter.backBuffer().size() == QvSize(s.width(), s.height())))
        n->send(WM_SIZE, SIZE_RESTORED, makeLParam(s.width(), s.height()));
    if (n->erase) {
        n->erase = false;
        n->send(WM_ERASEBKGND, 0, 0);
    }
    // An UpdateRequest with nothing recorded (only an erase, or from Qt itself) paints everything,
    // with a null rectangle.
    if (n->dirtyAll || !n->dirty.isValid()) {
        n->send(WM_PAINT, 0, 0);
    } else {
        // QRect's right() and bottom() are inclusive, as QvRect's are: dirty QRect(10, 20, 30, 40)
        // becomes (10, 20, 39, 59). The pointer to r is valid only during this send.
        const QvRect r(n->dirty.left(), n->dirty.top(), n->dirty.right(), n->dirty.bottom());
        n->send(WM_PAINT, 0, reinterpret_cast<LPARAM>(&r));
    }
    n->dirty = QRect();
    n->dirtyAll = false;
}

bool QvQtWindow::mouse(QMouseEvent* e) {
    QvWindow::Native* n = native_;
    const LPARAM client = pointParam(e->position());
    const LPARAM screen = pointParam(e->globalPosition());
    const WPARAM state = keyState(e->buttons(), e->modifiers());
    const int index = buttonIndex(e->button());
    switch (e->type()) {
        case QEvent::MouseButtonPress: {
            if (index < 0) return true;
            const QStyleHints* hints = QGuiApplication::styleHints();
            // A double click needs the same button, a time gap within the system interval and a
            // small Manhattan distance. With a 400 ms interval, presses at 1000 and 1300 make a
            // double click. A third press at 1500 does not, because lastWasDouble is set. The
            // first press never qualifies, as lastPressButton starts as NoButton.
            const bool dbl = !n->lastWasDouble && e->button() == n->lastPressButton &&
                             e->timestamp() - n->lastPressTime <=
                                 static_cast<ulong>(hints->mouseDoubleClickInterval()) &&
                             (e->position().toPoint() - n->lastPressPos).manhattanLength() <=
                                 hints->mouseDoubleClickDistance();
            n->lastWasDouble = dbl;
            n->lastPressTime = e->timestamp();
            n->lastPressPos = e->position().toPoint();
            n->lastPressButton = e->button();
            LRESULT hit = HTCLIENT;
            // The hit test uses screen coordinates; when send runs, the adapter's result replaces
            // hit.
            n->send(WM_NCHITTEST, 0, screen, &hit);
            // A handler may end the window. n stays alive because event() holds depth, but nothing
            // more may be sent.
            if (n->destroySent) return true;
            if (hit != HTCLIENT) {
                // The code is kept so that the release also goes out as a non-client message, even
                // if the pointer has moved into the client area by then.
                n->ncHit[index] = static_cast<int>(hit);
                // The middle button has no non-client message; its press is still recorded and
                // sends nothing.
                static const std::uint32_t down[3] = {WM_NCLBUTTONDOWN, WM_NCRBUTTONDOWN, 0};
                static const std::uint32_t dblMsg[3] = {WM_NCLBUTTONDBLCLK, WM_NCRBUTTONDBLCLK, 0};
                const std::uint32_t msg = dbl ? dblMsg[index] : down[index];
                if (msg) n->send(msg, static_cast<WPARAM>(hit), screen);
                // What the system does with a press outside the client area.
                if (!n->destroySent && index == 0 && n->owner) {
                    if (hit == HTCAPTION)
                        n->owner->startSystemMove();
                    else if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT)
                        n->owner->startSystemResize(static_cast<int>(hit));
                }
                return true;
            }
            static const std::uint32_t down[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
            static const std::uint32_t dblMsg[3] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK,
                                                    WM_MBUTTONDBLCLK};
            n->send(dbl ? dblMsg[index] : down[index], state, client);
            return true;
        }
        case QEvent::MouseButtonRelease: {
            if (index < 0) return true;
            // The release reuses the code saved at the press rather than testing again.
            if (n->ncHit[index]) {
                const WPARAM hit = static_cast<WPARAM>(n->ncHit[index]);
                n->ncHit[index] = 0;
                static const std::uint32_t up[3] = {WM_NCLBUTTONUP, WM_NCRBUTTONUP, 0};
                if (up[index]) n->send(up[index], hit, screen);
                return true;
            }
            static const std::uint32_t up[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
            n->send(up[index], state, client);
            return true;
        }
        case QEvent::MouseMove: {
            // A move after a press outside the client area (the system move
            // took the release) ends that press first.
            for (int i = 0; i < 2 && !n->destroySent; ++i) {
                if (n->ncHit[i] && !(e->buttons() & (i == 0 ? Qt::LeftButton : Qt::RightButton))) {
                    const WPARAM hit = static_cast<WPARAM>(n->ncHit[i]);
                    n->ncHit[i] = 0;
                    n->send(WM_NCMOUSEMOVE, hit, screen);
                }
            }
            if (n->destroySent) return true;
            // A held button keeps the moves in the client area (its press
            // captured the mouse); otherwise the hit test tells where the
            // pointer is.
            if (!(e->buttons() & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton))) {
                LRESULT hit = HTCLIENT;
                n->send(WM_NCHITTEST, 0, screen, &hit);
                if (n->destroySent) return true;
                if (hit != HTCLIENT) {
                    n->send(WM_NCMOUSEMOVE, static_cast<WPARAM>(hit), screen);
                    // The cursor changes only after handlers have seen the move, and not when one
                    // of them ended the window.
                    if (!n->destroySent) QvCursor::showSystemCursor(nonClientCursor(hit));
                    return true;
                }
            }
            n->send(WM_MOUSEMOVE, state, client);
            return true;
        }
        case QEvent::MouseButtonDblClick:
            // Double clicks are found at the press.
            return true;
        default:
            return false;
    }
}

// A key without a virtual-key code sends no key message, but its text still goes out as WM_CHAR.
// With Alt held, the messages are WM_SYSKEY* and no characters follow.
bool QvQtWindow::key(QKeyEvent* e, bool up) {
    QvWindow::Native* n = native_;
    const std::uint32_t vk = qvVirtualKey(e->key());
    const bool alt = (e->modifiers() & Qt::AltModifier) != 0;
    if (vk) {
        const std::uint32_t msg =
            up ? (alt ? WM_SYSKEYUP : WM_KEYUP) : (alt ? WM_SYSKEYDOWN : WM_KEYDOWN);
        n->send(msg, vk, keyData(e, up));
    }
    if (up || alt) return true;
    QString text = e->text();
    // Backspace often carries no text; it still becomes WM_CHAR 8.
    if (text.isEmpty() && e->key() == Qt::Key_Backspace) text = QString(QChar(8));
    // One WM_CHAR per UTF-16 unit, so a character outside the basic plane arrives as two messages,
    // a surrogate pair.
    for (const QChar c : text) {
        if (n->destroySent) break;
        n->send(WM_CHAR, c.unicode(), keyData(e, false));
    }
    return true;
}

void QvQtWindow::inputMethodQuery(QInputMethodQueryEvent* e) {
    // The input method is enabled only while the view accepts text and its scene has a focus item;
    // the caret rectangle is answered only then.
    const QvGraphicsView* view = native_->view;
    // A field deleted with the focus leaves no focus item behind.
    const bool enabled =
        view && view->inputMethodEnabled() && view->scene() && view->scene()->focusItem();
    if (e->queries() & Qt::ImEnabled) e->setValue(Qt::ImEnabled, enabled);
    if (enabled && (e->queries() & Qt::ImCursorRectangle)) {
        const QvRect& r = view->inputMethodCursorRect();
        e->setValue(Qt::ImCursorRectangle, QRect(r.left, r.top, r.width(), r.height()));
    }
    e->accept();
}

// depth is held across the whole event so the native object survives an end that happens while the
// event is handled. The trailing finishIfDone(true) then finishes it with deleteLater, as this
// window's event() is still running.
bool QvQtWindow::event(QEvent* e) {
    QvWindow::Native* n = native_;
    if (!n) return QWindow::event(e);
    ++n->depth;
    bool handled = true;
    switch (e->type()) {
        case QEvent::UpdateRequest:
            paintNow();
            break;
        case QEvent::Expose:
            // An Expose for a window that is not exposed (hidden) paints nothing; a real one
            // repaints everything at once.
            if (isExposed()) {
                n->dirtyAll = true;
                paintNow();
            }
            break;
        case QEvent::Resize: {
            const QSize s = static_cast<QResizeEvent*>(e)->size();
            // The backing store follows the window's size before the adapter hears of it.
            if (n->store) n->store->resize(s);
            const Qt::WindowStates st = windowStates();
            // A minimised state takes precedence over a maximised one.
            const WPARAM kind = st & Qt::WindowMinimized   ? SIZE_MINIMIZED
                                : st & Qt::WindowMaximized ? SIZE_MAXIMIZED
                                                           : SIZE_RESTORED;
            n->send(WM_SIZE, kind, makeLParam(s.width(), s.height()));
            break;
        }
        case QEvent::Move:
            n->send(WM_MOVE, 0, makeLParam(x(), y()));
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::MouseButtonDblClick:
            mouse(static_cast<QMouseEvent*>(e));
            break;
        case QEvent::Wheel: {
            auto* w = static_cast<QWheelEvent*>(e);
            // The vertical delta is preferred and the horizontal one is used only when there is
            // none; the point goes out in client coordinates.
            const int delta = w->angleDelta().y() != 0 ? w->angleDelta().y() : w->angleDelta().x();
            n->send(WM_MOUSEWHEEL,
                    makeWParam(static_cast<int>(keyState(w->buttons(), w->modifiers())), delta),
                    pointParam(w->position()));
            break;
        }
        case QEvent::KeyPress:
            key(static_cast<QKeyEvent*>(e), false);
            break;
        case QEvent::KeyRelease:
            key(static_cast<QKeyEvent*>(e), true);
            break;
        case QEvent::InputMethodQuery:
            inputMethodQuery(static_cast<QInputMethodQueryEvent*>(e));
            break;
        case QEvent::InputMethod: {
            // The committed text; what is being composed stays in the input
            // method's own window.
            const QString text = static_cast<QInputMethodEvent*>(e)->commitString();
            for (const QChar c : text) {
                if (n->destroySent) break;
                // lParam 1 is a repeat count of one with no scan code or flags.
                n->send(WM_CHAR, c.unicode(), 1);
            }
            e->accept();
            break;
        }
        case QEvent::Close: {
            // The system close command; the window goes only when no handler
            // takes it.
            e->ignore();
            const bool taken = n->send(WM_SYSCOMMAND, SC_CLOSE, 0);
            if (!taken && !n->destroySent && n->owner) n->owner->destroy();
            break;
        }
        // The store is deleted here, before QWindow handles the event, while the platform window
        // still exists.
        case QEvent::PlatformSurface:
            if (static_cast<QPlatformSurfaceEvent*>(e)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
                n->surfaceDestroyed();
            handled = QWindow::event(e);
            break;
        default:
            handled = QWindow::event(e);
            break;
    }
    --n->depth;
    // The native object may end here; nothing of it is used afterwards.
    n->finishIfDone(true);
    return handled;
}

// Removing the id makes posted messages and fromHandle find nothing from now on. The store is
// usually already gone.
QvWindow::Native::~Native() {
    if (id) handles().remove(id);
    delete store;
    store = nullptr;
}

// *result gets the adapter's value whether or not it handled the message; nothing is written when
// the window has ended.
bool QvWindow::Native::send(std::uint32_t message, WPARAM wParam, LPARAM lParam, LRESULT* result,
                            QvWindowPayload* payload) {
    // Nothing reaches a window after its end.
    if (finished || destroySent) return false;
    ++depth;
    LRESULT r = 0;
    const bool handled = adapter.handleMessage(message, wParam, lParam, &r, payload);
    --depth;
    if (result) *result = r;
    return handled;
}

// Runs once, whether reached from the PlatformSurface event or from destroy. onDestroyed emits
// destroyed, and a handler may delete the QvWindow. finish is only marked as owed here.
void QvWindow::Native::surfaceDestroyed() {
    if (destroySent) return;
    destroySent = true;
    // The backing store goes before its platform window.
    delete store;
    store = nullptr;
    if (owner) owner->onDestroyed();
    finalPending = true;
}

void QvWindow::Native::finishIfDone(bool insideQtEvent) {
    if (finalPending && !finished && depth == 0) finish(insideQtEvent);
}

// finished is set first so nothing re-enters. onFinal detaches the QvWindow, and forgetNative
// makes later events of the Qt window skip this object. The Qt window is deleted later when inside
// its own event. After delete this, no caller touches the object again.
void QvWindow::Native::finish(bool insideQtEvent) {
    finished = true;
    if (owner) owner->onFinal();
    if (qwin) {
        qwin->forgetNative();
        if (store) {
            delete store;
            store = nullptr;
        }
        if (insideQtEvent)
            qwin->deleteLater();
        else
            delete qwin;
        qwin = nullptr;
    }
    delete this;
}

// Returns false, dropping the payload, when qvInitWindowMessages has not created the dispatcher or
// the handle is null. The message is queued before its wake-up is posted, so every wake-up finds a
// message.
bool qvPostWindowMessage(void* hwnd, std::uint32_t message, std::uintptr_t wParam,
                         std::intptr_t lParam, std::unique_ptr<QvWindowPayload> payload) {
    QvMessageDispatcher* d = g_dispatcher.load(std::memory_order_acquire);
    if (!d || !hwnd) return false;
    postedQueue().push(
        {reinterpret_cast<std::uintptr_t>(hwnd), message, wParam, lParam, std::move(payload)});
    QCoreApplication::postEvent(d, new QEvent(static_cast<QEvent::Type>(postedEventType())));
    return true;
}

// Does nothing when already done or when there is no application. The dispatcher belongs to the
// calling thread, which is why this must run on the UI thread. The dispatcher is never deleted.
void qvInitWindowMessages() {
    if (g_dispatcher.load(std::memory_order_acquire) || !QCoreApplication::instance()) return;
    postedEventType();
    g_dispatcher.store(new QvMessageDispatcher, std::memory_order_release);
}

// The native object exists before any native window, so setView works before the first show.
QvWindow::QvWindow() : QvObject(nullptr), native_(new Native(this)) {}

// Deleting a live window: it leaves the application here, because owner becomes null and
// onDestroyed will not run. destroySent makes the PlatformSurface event of qwin->destroy() skip
// surfaceDestroyed, and depth keeps n alive through that call. finish then runs without onFinal
// and deletes the Qt window directly.
QvWindow::~QvWindow() {
    if (native_ && native_->qwin && !native_->destroySent) {
        // The window leaves the application as its end would tell it.
        if (QvApplication* app = QvApplication::instance()) app->removeWindow(this);
        Native* n = native_;
        native_ = nullptr;
        n->owner = nullptr;
        n->destroySent = true;
        ++n->depth;
        n->qwin->destroy();
        --n->depth;
        n->finalPending = true;
        n->finishIfDone(false);
    } else if (native_) {
        // Deleted while it ends (from its destroyed signal, before the
        // application heard of it): it leaves the application all the same.
        if (QvApplication* app = QvApplication::instance()) app->removeWindow(this);
        Native* n = native_;
        native_ = nullptr;
        n->owner = nullptr;
        // Without a Qt window nothing else refers to the native object; its id is 0 or already
        // removed by its destructor.
        if (!n->qwin) {
            delete n;
        } else {
            // Ending already (inside one of its events).
            n->finalPending = true;
        }
    }
}

// After an end, onFinal has cleared native_, so a new native object is made. The geometry is
// applied only when the Qt window is created; later calls only change the show state.
void QvWindow::show(int showCommand, const QvRect& geometry) {
    if (!native_) native_ = new Native(this);
    Native* n = native_;
    if (!n->qwin) {
        qvInitWindowMessages();
        n->qwin = new QvQtWindow(n);
        if (!title_.isEmpty())
            n->qwin->setTitle(QString::fromUtf16(title_.utf16(), title_.length()));
        n->qwin->create();
        n->id = g_nextId++;
        handles().insert(n->id, n);
        n->store = new QBackingStore(n->qwin);
        onCreated();
        // A created handler may end the window; native_ then differs from n and show stops.
        if (native_ != n) return;
        QvCursor::setOverrideCursor(QvCursor::Arrow);
        n->adapter.attach(this, n->view);
        setGeometry(geometry);
    }
    // Handlers see the show command before Qt shows the window, and may end it first.
    n->adapter.onShow(showCommand);
    if (native_ != n || !n->qwin) return;
    QWindow* w = n->qwin;
    switch (showCommand) {
        case SW_HIDE:
            w->hide();
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
            w->showMinimized();
            break;
        case SW_SHOWMAXIMIZED:
            w->showMaximized();
            break;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
        case SW_SHOWDEFAULT:
            w->showNormal();
            break;
        default:
            // Any other command, for example plain SW_SHOW, shows the window in its current state.
            w->show();
            break;
    }
}

void QvWindow::setGeometry(const QvRect& g) {
    // Inverted rectangles and calls before the Qt window exists are ignored; the geometry is not
    // kept for later.
    if (!native_ || !native_->qwin || g.right < g.left || g.bottom < g.top) return;
    const QRect r(g.left, g.top, g.width(), g.height());
    // Fixing the size first lets the new size through: a window fixed at 800x600 would clamp a
    // 640x480 geometry to its old bounds.
    if (native_->fixedSize) fixSize(native_->qwin, r.size());
    if (native_->qwin->geometry() != r) native_->qwin->setGeometry(r);
}

void QvWindow::setResizable(bool on) {
    Native* n = native_;
    if (!n) return;
    // The flag lives on the native object and is applied by every later setGeometry, including the
    // one in show.
    n->fixedSize = !on;
    if (!n->qwin) return;
    if (!on) {
        fixSize(n->qwin, n->qwin->size());
    } else {
        n->qwin->setMinimumSize(QSize(0, 0));
        // Restores the bounds a QWindow has when nothing limits its size.
        n->qwin->setMaximumSize(QSize(kUnboundedSize, kUnboundedSize));
    }
}

void QvWindow::setTitle(const QvString& title) {
    // Kept so show can set it on a Qt window created later.
    title_ = title;
    if (native_ && native_->qwin)
        native_->qwin->setTitle(QString::fromUtf16(title.utf16(), title.length()));
}

void QvWindow::setIcon(const QvImage& image) {
    // Unlike the title, an icon set before the Qt window exists is not kept.
    if (!native_ || !native_->qwin || image.isNull()) return;
    native_->qwin->setIcon(QIcon(QPixmap::fromImage(image.bitmap())));
}

void QvWindow::setView(QvGraphicsView* view) {
    if (!native_) return;
    // The native object's copy answers input-method queries; the adapter's copy receives the
    // events.
    native_->view = view;
    native_->adapter.setView(view);
}

QvGraphicsView* QvWindow::view() const {
    return native_ ? native_->view : nullptr;
}

// The id itself, as a pointer; null while there is no Qt window, even when an id was assigned
// earlier.
void* QvWindow::hwnd() const {
    return native_ && native_->qwin ? reinterpret_cast<void*>(native_->id) : nullptr;
}

// Null for an unknown handle, and after the QvWindow was deleted while its native object was still
// ending.
QvWindow* QvWindow::fromHandle(void* hwnd) {
    Native* n = nativeOf(hwnd);
    return n ? n->owner : nullptr;
}

QvSize QvWindow::clientSize() const {
    if (!native_ || !native_->qwin) return {};
    return {native_->qwin->width(), native_->qwin->height()};
}

QvRect QvWindow::windowRect() const {
    if (!native_ || !native_->qwin) return {};
    const QRect g = native_->qwin->geometry();
    return {g.left(), g.top(), g.right(), g.bottom()};
}

bool QvWindow::isZoomed() const {
    return native_ && native_->qwin && (native_->qwin->windowStates() & Qt::WindowMaximized);
}

bool QvWindow::isVisible() const {
    return native_ && native_->qwin && native_->qwin->isVisible();
}

QvRect QvWindow::workArea() const {
    // The window's own screen first, else the primary one; an empty rectangle without an
    // application.
    QScreen* screen = native_ && native_->qwin ? native_->qwin->screen() : nullptr;
    if (!screen && QGuiApplication::instance()) screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QRect a = screen->availableGeometry();
    return {a.left(), a.top(), a.right(), a.bottom()};
}

QvPoint QvWindow::mapToGlobal(const QvPoint& p) const {
    // Without a Qt window, points map to themselves.
    if (!native_ || !native_->qwin) return p;
    const QPoint g = native_->qwin->mapToGlobal(QPoint(p.x, p.y));
    return {g.x(), g.y()};
}

QvPoint QvWindow::mapFromGlobal(const QvPoint& p) const {
    if (!native_ || !native_->qwin) return p;
    const QPoint c = native_->qwin->mapFromGlobal(QPoint(p.x, p.y));
    return {c.x(), c.y()};
}

void QvWindow::destroy() {
    Native* n = native_;
    if (!n || !n->qwin || n->destroySent) return;
    // depth stops finishIfDone inside the PlatformSurface event from freeing n under this call.
    // When destroy is called from one of the window's own events, the outer depth stays above
    // zero, and that event finishes the object with deleteLater.
    ++n->depth;
    n->qwin->destroy();
    // A platform window that never existed sends nothing.
    n->surfaceDestroyed();
    --n->depth;
    // Finishes here when no event of the window is running, deleting the Qt window at once.
    n->finishIfDone(false);
}

void QvWindow::centerWindow(QvWindow* reference) {
    if (!native_ || !native_->qwin) return;
    const QvRect work = workArea();
    const QvRect over = reference && reference->native_ && reference->native_->qwin
                            ? reference->windowRect()
                            : work;
    const QvSize size = clientSize();
    // Centered on the client size, then kept inside the work area. With a reference 600 wide at
    // left 1500, an 800-wide window gets x = 1500 + (600 − 800) / 2 = 1400. With a work area whose
    // right edge is 1919, the clamp caps x at 1919 + 1 − 800 = 1120.
    int x = over.left + (over.width() - size.width) / 2;
    int y = over.top + (over.height() - size.height) / 2;
    // An empty work area (no screen) skips the clamp.
    if (work.right >= work.left) {
        x = std::max(work.left, std::min(x, work.right + 1 - size.width));
        y = std::max(work.top, std::min(y, work.bottom + 1 - size.height));
    }
    native_->qwin->setPosition(x, y);
}

void QvWindow::update(int left, int top, int right, int bottom) {
    if (native_) native_->adapter.invalidate(left, top, right, bottom);
}

void QvWindow::inputMethodChanged() {
    // Only while the Qt window holds the keyboard focus; otherwise the input method is not asking
    // this window.
    if (!native_ || !native_->qwin || QGuiApplication::focusObject() != native_->qwin) return;
    QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImCursorRectangle);
}

QvWindowAdapter* QvWindow::adapter() const {
    return native_ ? &native_->adapter : nullptr;
}

QWindow* QvWindow::qwindow() const {
    return native_ ? native_->qwin : nullptr;
}

void QvWindow::requestPaint(const QvRect& rect, bool erase) {
    Native* n = native_;
    if (!n || !n->qwin) return;
    // Requests coalesce until the posted paint runs: an inverted rectangle marks everything, and
    // two rectangles become one paint of their bounding area.
    if (rect.right < rect.left || rect.bottom < rect.top)
        n->dirtyAll = true;
    else
        n->dirty = n->dirty.united(QRect(rect.left, rect.top, rect.width(), rect.height()));
    n->erase = n->erase || erase;
    if (!n->paintPosted) {
        n->paintPosted = true;
        QCoreApplication::postEvent(n->qwin, new QEvent(QEvent::UpdateRequest));
    }
}

bool QvWindow::present(const QImage& buffer) {
    Native* n = native_;
    // Nothing reaches the screen while the window is not exposed, has no store or the buffer is
    // null; the caller gets false.
    if (!n || !n->qwin || !n->store || !n->qwin->isExposed() || buffer.isNull()) return false;
    const QSize size = n->qwin->size();
    // The store is brought to the window's size, then the whole area is painted and flushed once.
    if (n->store->size() != size) n->store->resize(size);
    const QRegion all(0, 0, size.width(), size.height());
    n->store->beginPaint(all);
    QPaintDevice* device = n->store->paintDevice();
    if (device && !copyRows(device, buffer)) {
        QPainter p(device);
        // Source mode replaces the store's pixels with the buffer's, alpha included, instead of
        // blending over what was there.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, buffer);
    }
    n->store->endPaint();
    n->store->flush(all);
    ++n->flushes;
    return true;
}

bool QvWindow::startSystemMove() {
    return native_ && native_->qwin && native_->qwin->startSystemMove();
}

bool QvWindow::startSystemResize(int hitTestCode) {
    const Qt::Edges edges = edgesOf(hitTestCode);
    // A code that is not a border gives no edges, and no resize starts.
    return native_ && native_->qwin && edges && native_->qwin->startSystemResize(edges);
}

int QvWindow::flushCount() const {
    return native_ ? native_->flushes : 0;
}

void QvWindow::onCreated() {
    // The window joins the application before created handlers run.
    if (QvApplication* app = QvApplication::instance()) app->addWindow(this);
    created_.emit();
}

void QvWindow::onDestroyed() {
    // A destroyed handler may delete this QvWindow; the guard stops the rest then, and the
    // destructor removes it from the application instead.
    QvObjectGuard<QvWindow> self(this);
    destroyed_.emit();
    if (self.isNull()) return;
    if (QvApplication* app = QvApplication::instance()) app->removeWindow(this);
}

void QvWindow::onFinal() {
    QvObjectGuard<QvWindow> self(this);
    ncDestroyed_.emit();
    if (self.isNull()) return;
    // The QvWindow lets go of the native object that finish deletes right after. A later show
    // builds a new one without a view, so setView is needed again.
    if (native_) native_->view = nullptr;
    native_ = nullptr;
}
