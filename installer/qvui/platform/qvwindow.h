#pragma once
// QvWindow: the framework's one kind of native window, a frameless
// top-level QWindow (raster surface with an alpha channel) that shows one
// QvGraphicsView; and its QvWindowAdapter, which turns every window message
// into a framework event for the view, paints the view into a back buffer
// and copies that to the screen in one step.
//
// Native input arrives as Qt events and is turned into the window messages
// of the design (qvwinmessages.h), which the adapter's table answers:
// presses, and moves without a held button, first ask the view for a
// hit-test code, and outside the client area become non-client messages (a
// press on a caption starts a system move, on a border a system resize; a
// move over a border shows its resize cursor); a close request becomes the
// system close command (the window is destroyed only when no handler takes
// it); the platform window's end is WM_DESTROY. Text that an input method
// commits becomes WM_CHAR messages, one per UTF-16 unit, as typed text
// does; the input method is enabled while the view says a text field takes
// text (QvGraphicsView::setInputMethodState), and its candidate window
// follows that field's caret. Messages posted with qvPostWindowMessage
// arrive as QvWindowEvents before any other handling.
//
// Window handles are opaque ids that are never reused, so a message posted
// to a window that has gone finds nothing and its payload is freed.
//
// The back buffer is the adapter's own (premultiplied ARGB32), resized only
// when the window is; every paint (an expose, a resize, a change of the
// scene) clears the area it paints first, then it is copied whole with one
// backing-store flush.
//
// Per-pixel translucency needs a compositor on X11; without one the window
// is opaque. Placement requests may be ignored on Wayland.
//
// Thread rules: windows live on the UI thread; qvPostWindowMessage may be
// called from any thread.
#include <cstdint>
#include <memory>

#include "installer/qvui/core/qvgeometry.h"
#include "installer/qvui/core/qvmetaclass.h"
#include "installer/qvui/core/qvobject.h"
#include "installer/qvui/core/qvsignal.h"
#include "installer/qvui/core/qvstring.h"
#include "installer/qvui/platform/qvpainter.h"
#include "installer/qvui/platform/qvwinmessages.h"

class QImage;
class QWindow;
class QvGraphicsView;
class QvImage;
class QvMouseEvent;
class QvSceneEvent;
class QvWindow;

// What a posted message carries beyond its two numbers; the message owns it.
class QvWindowPayload {
public:
    QvWindowPayload() = default;
    QvWindowPayload(const QvWindowPayload&) = delete;
    QvWindowPayload& operator=(const QvWindowPayload&) = delete;
    virtual ~QvWindowPayload() = default;
};

template <typename T>
class QvWindowPayloadOf : public QvWindowPayload {
public:
    explicit QvWindowPayloadOf(T v) : value(std::move(v)) {}
    T value;
};

// Queues the message for the window of that handle, from any thread; it is
// handled on the UI thread. False (and the payload freed) when there is no
// UI to post to; a window gone by then frees the payload unread.
bool qvPostWindowMessage(void* hwnd, std::uint32_t message, std::uintptr_t wParam = 0,
                         std::intptr_t lParam = 0,
                         std::unique_ptr<QvWindowPayload> payload = nullptr);
// The virtual-key code of a Qt key; 0 for a key without one.
std::uint32_t qvVirtualKey(int qtKey);
// Prepares posting from the UI thread (the application does it; the first
// window too).
void qvInitWindowMessages();

// The largest and maximised sizes of a window (WM_GETMINMAXINFO).
struct QvMinMaxInfo {
    QvPoint maxSize;
    QvPoint maxPosition;
    QvPoint maxTrackSize;
};

class QvWindowAdapter : public QvRttiObject {
    QV_RTTI(QvWindowAdapter)
public:
    QvWindowAdapter();
    ~QvWindowAdapter() override;

    void attach(QvWindow* window, QvGraphicsView* view);
    void setView(QvGraphicsView* view) { view_ = view; }
    QvGraphicsView* view() const { return view_; }
    QvWindow* window() const { return window_; }
    bool isAttached() const { return attached_; }

    // The message table: true when handled, with *result set.
    bool handleMessage(std::uint32_t message, qvwin::WPARAM wParam, qvwin::LPARAM lParam,
                       qvwin::LRESULT* result, QvWindowPayload* payload = nullptr);
    // An inverted rectangle invalidates everything.
    void invalidate(int left, int top, int right, int bottom);
    // Draws the view into the back buffer (rect: the update area, null for
    // all) and puts the buffer on the screen.
    void paint(const QvRect* rect);
    // A QvWinOnShowEvent for the view.
    void onShow(int showCommand);

    QvPaintSurface& backBuffer() { return backBuffer_; }
    // Times the back buffer got a new size (tests).
    int backBufferAllocations() const { return allocations_; }
    bool isLayered() const { return layered_; }

private:
    bool sendToView(QvSceneEvent* event);
    void fillMouse(QvMouseEvent* event, std::uint32_t message, qvwin::WPARAM wParam,
                   qvwin::LPARAM lParam, bool nonClient);
    template <typename E>
    void sendMouse(std::uint32_t message, qvwin::WPARAM wParam, qvwin::LPARAM lParam,
                   std::uint32_t buttons, bool nonClient);
    void mouseMove(qvwin::WPARAM wParam, qvwin::LPARAM lParam, bool nonClient);
    bool nonClientMouse(std::uint32_t message, qvwin::WPARAM wParam, qvwin::LPARAM lParam,
                        qvwin::LRESULT* result);
    qvwin::LRESULT hitTest(qvwin::LPARAM lParam);
    bool getText(qvwin::WPARAM wParam, qvwin::LPARAM lParam, qvwin::LRESULT* result);
    void keepLastMouse(const QvMouseEvent& event);

    QvWindow* window_ = nullptr;
    QvGraphicsView* view_ = nullptr;
    bool attached_ = false;
    bool layered_ = false;
    QvPaintSurface backBuffer_;
    int allocations_ = 0;
    std::unique_ptr<QvMouseEvent> lastMouse_;
    bool ncLeftDown_ = false;
    bool ncRightDown_ = false;
    bool lastMoveNonClient_ = false;
};

class QvWindow : public QvRttiObject, public QvObject, public QvTrackable {
    QV_RTTI(QvWindow)
public:
    // No native window yet.
    QvWindow();
    // Destroys a native window that is still there.
    ~QvWindow() override;

    // Creates the native window on the first call (registered with the
    // application, arrow cursor, geometry applied), then the show step.
    void show(int showCommand, const QvRect& geometry);
    // Inclusive rectangle, screen coordinates.
    void setGeometry(const QvRect& geometry);
    // A window that is not resizable has a fixed size (equal minimum and
    // maximum, following setGeometry), so the window system neither resizes
    // nor maximises it. Resizable until told otherwise; a new native window
    // starts resizable.
    void setResizable(bool on);
    void setTitle(const QvString& title);
    const QvString& title() const { return title_; }
    // The window's icon, from a picture of a pack.
    void setIcon(const QvImage& image);
    void setView(QvGraphicsView* view);
    QvGraphicsView* view() const;
    // The native window's handle; null without one.
    void* hwnd() const;
    static QvWindow* fromHandle(void* hwnd);

    QvSize clientSize() const;
    int width() const { return clientSize().width; }
    int height() const { return clientSize().height; }
    // Inclusive, screen coordinates; (0, 0, -1, -1) without a native window.
    QvRect windowRect() const;
    bool isZoomed() const;
    // The work area of the window's screen (the primary one without a
    // window), inclusive.
    QvRect workArea() const;
    bool isVisible() const;
    QvPoint mapToGlobal(const QvPoint& clientPos) const;
    QvPoint mapFromGlobal(const QvPoint& screenPos) const;

    void destroy();
    // Over the reference window, else the screen's work area; kept inside it.
    void centerWindow(QvWindow* reference = nullptr);
    // The adapter's invalidation.
    void update(int left, int top, int right, int bottom);
    // The view's input-method state changed: the input method asks again
    // while the window has the keyboard.
    void inputMethodChanged();

    QvSignal& created() { return created_; }
    QvSignal& destroyed() { return destroyed_; }
    QvSignal& ncDestroyed() { return ncDestroyed_; }

    // Null without a native window object.
    QvWindowAdapter* adapter() const;
    // The Qt window; null until shown.
    QWindow* qwindow() const;

    // For the adapter.
    void requestPaint(const QvRect& rect, bool erase);
    bool present(const QImage& buffer);
    bool startSystemMove();
    bool startSystemResize(int hitTestCode);
    // Backing-store flushes so far (tests: one per paint).
    int flushCount() const;

    struct Native;

private:
    void onCreated();
    void onDestroyed();
    void onFinal();
    friend struct Native;

    QvSignal created_;
    QvSignal destroyed_;
    QvSignal ncDestroyed_;
    Native* native_;
    QvString title_;
};
