/*
 * Translates numbered window messages into scene events and hands each one to the attached
 * graphics view through the event router, reporting back whether the view accepted it. attach must
 * run before messages arrive: with no view every send reports not accepted, and with no window
 * positions stay unmapped and paint does nothing. Mouse events get client, screen and scene
 * positions, and a copy is kept in lastMouse_ so the next move can carry a delta. Non-client
 * presses are tracked so a later non-client move can close them with a release. Painting draws the
 * view into a back buffer, which WM_SIZE resizes, and then presents its image to the window.
 */
#include <algorithm>

#include "installer/qvui/gui/qvevent.h"
#include "installer/qvui/gui/qveventrouter.h"
#include "installer/qvui/gui/qvgraphicsitem.h"
#include "installer/qvui/gui/qvgraphicsscene.h"
#include "installer/qvui/gui/qvgraphicsview.h"
#include "installer/qvui/platform/qvwindow.h"

QV_RTTI_IMPL(QvWindowAdapter, QvRttiObject, qvFourCC("WAER"))

using namespace qvwin;

namespace {

// Unpacks the two signed 16-bit halves of lParam as x and y, so 0xFFF6 in the low half gives x =
// -10 rather than 65526.
QvPoint pointOf(LPARAM lParam) {
    return {lowSigned(static_cast<std::uintptr_t>(lParam)),
            highSigned(static_cast<std::uintptr_t>(lParam))};
}

// Marks a mouse event as non-client, with the hit-test code it came with.
void markNonClient(QvMouseEvent* event, WPARAM hitTest) {
    event->word16 = 1;
    event->word32 = static_cast<std::uint32_t>(hitTest);
}

}  // namespace

QvWindowAdapter::QvWindowAdapter() = default;
QvWindowAdapter::~QvWindowAdapter() = default;

// Stores the window and view that every handler below uses; until this runs, sends are dropped and
// positions pass through unmapped.
void QvWindowAdapter::attach(QvWindow* window, QvGraphicsView* view) {
    window_ = window;
    view_ = view;
    attached_ = true;
    // The framework's windows always have an alpha channel.
    layered_ = true;
}

// Returns the event's accepted flag after routing, so callers can tell whether the view took it;
// with no view it returns false without routing the event.
bool QvWindowAdapter::sendToView(QvSceneEvent* event) {
    if (!view_) return false;
    QvEventRouter::instance().sendToView(view_, event);
    return event->isAccepted();
}

// The most derived classes are tested first so the stored copy keeps subclass fields such as a
// wheel delta; any other mouse event is stored as a plain QvMouseEvent, and the previous copy is
// released.
void QvWindowAdapter::keepLastMouse(const QvMouseEvent& event) {
    // A copy of the event's own class.
    if (auto* e = qv_cast<QvMouseMoveEvent>(&event))
        lastMouse_ = std::make_unique<QvMouseMoveEvent>(*e);
    else if (auto* e = qv_cast<QvMouseDownEvent>(&event))
        lastMouse_ = std::make_unique<QvMouseDownEvent>(*e);
    else if (auto* e = qv_cast<QvMouseUpEvent>(&event))
        lastMouse_ = std::make_unique<QvMouseUpEvent>(*e);
    else if (auto* e = qv_cast<QvMouseDbClickEvent>(&event))
        lastMouse_ = std::make_unique<QvMouseDbClickEvent>(*e);
    else if (auto* e = qv_cast<QvMouseWheelEvent>(&event))
        lastMouse_ = std::make_unique<QvMouseWheelEvent>(*e);
    else
        lastMouse_ = std::make_unique<QvMouseEvent>(event);
}

// The message number is accepted but unused. Non-client messages carry screen coordinates and
// client ones carry client coordinates, so each branch maps the other through the window; the
// scene position is then always derived from the client position.
void QvWindowAdapter::fillMouse(QvMouseEvent* event, std::uint32_t, WPARAM wParam, LPARAM lParam,
                                bool nonClient) {
    const QvPoint p = pointOf(lParam);
    if (nonClient) {
        event->screenPos = p;
        event->clientPos = window_ ? window_->mapFromGlobal(p) : p;
        markNonClient(event, wParam);
    } else {
        event->clientPos = p;
        event->screenPos = window_ ? window_->mapToGlobal(p) : p;
    }
    event->scenePos = view_ ? view_->mapToScene(event->clientPos) : event->clientPos;
}

// Builds one mouse event of type E with the given button, records it as the last mouse event and
// sends it; the view's answer is discarded.
template <typename E>
void QvWindowAdapter::sendMouse(std::uint32_t message, WPARAM wParam, LPARAM lParam,
                                std::uint32_t buttons, bool nonClient) {
    E event;
    fillMouse(&event, message, wParam, lParam, nonClient);
    event.buttons = buttons;
    keepLastMouse(event);
    sendToView(&event);
}

void QvWindowAdapter::mouseMove(WPARAM wParam, LPARAM lParam, bool nonClient) {
    // When the pointer returns from the non-client area, a QvMouseNcToClientEvent goes out first
    // so the view sees the crossing before the ordinary move.
    if (!nonClient && lastMoveNonClient_) {
        lastMoveNonClient_ = false;
        QvMouseNcToClientEvent back;
        sendToView(&back);
    }
    QvMouseMoveEvent event;
    fillMouse(&event, nonClient ? WM_NCMOUSEMOVE : WM_MOUSEMOVE, wParam, lParam, nonClient);
    // The delta is taken in scene units against whatever mouse event came last, presses and wheel
    // included: last at (10,20) and now at (13,18) gives moveX 3, moveY -2. With no earlier event
    // the delta keeps its default.
    if (lastMouse_) {
        event.moveX = event.scenePos.x - lastMouse_->scenePos.x;
        event.moveY = event.scenePos.y - lastMouse_->scenePos.y;
    }
    keepLastMouse(event);
    sendToView(&event);
}

// Lets the scene decide what lies under a screen point: the event starts as HTCAPTION and an item
// may overwrite hitTest, for example with HTLEFT. Without a view or window the whole window
// answers as caption.
LRESULT QvWindowAdapter::hitTest(LPARAM lParam) {
    if (!view_ || !window_) return HTCAPTION;
    QvNcHitTestEvent event;
    event.windowHandle = window_->hwnd();
    event.windowRect = window_->windowRect();
    event.screenPos = pointOf(lParam);
    event.clientPos = window_->mapFromGlobal(event.screenPos);
    event.scenePos = view_->mapToScene(event.clientPos);
    event.hitTest = HTCAPTION;
    sendToView(&event);
    return event.hitTest;
}

// Returns false in every case; *result is 1 after a left release and after either double click,
// and 0 otherwise.
bool QvWindowAdapter::nonClientMouse(std::uint32_t message, WPARAM wParam, LPARAM lParam,
                                     LRESULT* result) {
    *result = 0;
    switch (message) {
        case WM_NCMOUSEMOVE:
            lastMoveNonClient_ = true;
            // A non-client move while a button is still marked down is turned into that button's
            // release, and the move itself is not sent. Left is checked first, so with both marked
            // only the left one is closed on this move.
            if (ncLeftDown_) {
                ncLeftDown_ = false;
                return nonClientMouse(WM_NCLBUTTONUP, wParam, lParam, result);
            }
            if (ncRightDown_) {
                ncRightDown_ = false;
                return nonClientMouse(WM_NCRBUTTONUP, wParam, lParam, result);
            }
            mouseMove(wParam, lParam, true);
            return false;
        case WM_NCLBUTTONDOWN:
            ncLeftDown_ = true;
            sendMouse<QvMouseDownEvent>(message, wParam, lParam, QvLeftButton, true);
            return false;
        case WM_NCRBUTTONDOWN:
            ncRightDown_ = true;
            sendMouse<QvMouseDownEvent>(message, wParam, lParam, QvRightButton, true);
            return false;
        case WM_NCLBUTTONUP:
            // One release per press.
            ncLeftDown_ = false;
            sendMouse<QvMouseUpEvent>(message, wParam, lParam, QvLeftButton, true);
            *result = 1;
            return false;
        case WM_NCRBUTTONUP:
            ncRightDown_ = false;
            sendMouse<QvMouseUpEvent>(message, wParam, lParam, QvRightButton, true);
            return false;
        case WM_NCLBUTTONDBLCLK:
            sendMouse<QvMouseDbClickEvent>(message, wParam, lParam, QvLeftButton, true);
            // The double click is followed by a press, which also marks the left button down;
            // *result is set again afterwards because the nested call resets it to 0.
            nonClientMouse(WM_NCLBUTTONDOWN, wParam, lParam, result);
            *result = 1;
            return false;
        case WM_NCRBUTTONDBLCLK:
            sendMouse<QvMouseDbClickEvent>(message, wParam, lParam, QvRightButton, true);
            *result = 1;
            return false;
        default:
            return false;
    }
}

// Answers a text request with the accessible name of the item stored in the scene's user data
// under key 6, falling back to its object name. wParam is the buffer's capacity in char16_t units;
// below 2 nothing is written and true is returned with 0.
bool QvWindowAdapter::getText(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    *result = 0;
    auto* buffer = reinterpret_cast<char16_t*>(lParam);
    QvGraphicsScene* scene = view_ ? view_->scene() : nullptr;
    auto* frame = scene ? static_cast<QvGraphicsItem*>(scene->userData(6)) : nullptr;
    if (!frame || !buffer || wParam < 2) return true;
    QvString name = frame->accessibleName();
    if (name.isEmpty()) name = frame->objectName();
    // The copy is clamped to leave room for the terminator: a 10-character name with wParam 8
    // copies 7 units, writes 0 at index 7 and reports 7.
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(name.length()), wParam - 1);
    std::copy(name.utf16(), name.utf16() + n, buffer);
    buffer[n] = 0;
    *result = static_cast<LRESULT>(n);
    // With a text the window's own procedure answers.
    return n == 0;
}

// A null result is redirected to a local so every branch can write it. Messages at or above
// WM_USER go to the view as a QvWindowEvent with the payload and count as handled only if the view
// accepts them; below WM_USER the switch fixes the return value per message.
bool QvWindowAdapter::handleMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam,
                                    LRESULT* result, QvWindowPayload* payload) {
    LRESULT ignored = 0;
    if (!result) result = &ignored;
    *result = 0;
    if (message >= WM_USER) {
        QvWindowEvent event;
        event.windowHandle = window_ ? window_->hwnd() : nullptr;
        event.message = message;
        event.wParam = wParam;
        event.lParam = lParam;
        event.payload = payload;
        if (sendToView(&event)) {
            *result = event.result;
            return true;
        }
        return false;
    }
    switch (message) {
        case WM_CREATE:
            layered_ = true;
            return true;
        case WM_DESTROY:
            *result = 1;
            return true;
        case WM_MOVE: {
            QvMoveEvent event;
            const QvPoint p = pointOf(lParam);
            const QvRect r = window_ ? window_->windowRect() : QvRect();
            // lParam holds the new top-left and the current window size is kept, with right and
            // bottom one less than left plus width, so a 300x200 window moved to (50,40) gives
            // (50,40,349,239).
            event.windowRect = QvRect(p.x, p.y, p.x + r.width() - 1, p.y + r.height() - 1);
            sendToView(&event);
            return true;
        }
        case WM_SIZE: {
            // The client size comes from the unsigned 16-bit halves. The back buffer is resized
            // only when that size changes, allocations_ counts those resizes, and the view hears
            // of the resize before the repaint.
            const QvSize client(lowWord(static_cast<std::uintptr_t>(lParam)),
                                highWord(static_cast<std::uintptr_t>(lParam)));
            if (!(backBuffer_.size() == client)) {
                backBuffer_.resize(client);
                ++allocations_;
            }
            QvResizeEvent event;
            event.kind = static_cast<int>(wParam);
            event.clientSize = client;
            event.windowRect = window_ ? window_->windowRect() : QvRect();
            sendToView(&event);
            paint(nullptr);
            return false;
        }
        case WM_ACTIVATE:
        case WM_SHOWWINDOW:
        case WM_NCDESTROY:
            return false;
        case WM_GETTEXT:
            return getText(wParam, lParam, result);
        case WM_PAINT:
            paint(reinterpret_cast<const QvRect*>(lParam));
            return true;
        case WM_ERASEBKGND: {
            QvEraseBkgndEvent event;
            event.surface = &backBuffer_;
            sendToView(&event);
            *result = 1;
            return true;
        }
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<QvMinMaxInfo*>(lParam);
            if (info && window_) {
                const QvRect work = window_->workArea();
                // The maximized size is the work area grown by 4 and placed 2 up and 2 left: a
                // 1920x1040 work area at (0,0) gives 1924x1044 at (-2,-2).
                info->maxSize = QvPoint(work.width() + 4, work.height() + 4);
                info->maxTrackSize = info->maxSize;
                info->maxPosition = QvPoint(work.left - 2, work.top - 2);
            }
            return true;
        }
        case WM_GETOBJECT:
            return false;
        // These are consumed here without any event reaching the view.
        case WM_NCCALCSIZE:
        case WM_NCPAINT:
        case WM_TIMER:
        case WM_CAPTURECHANGED:
        case WM_MOUSEHOVER:
        case WM_MOUSELEAVE:
            return true;
        case WM_NCHITTEST:
            *result = hitTest(lParam);
            return true;
        case WM_NCMOUSEMOVE:
        case WM_NCLBUTTONDOWN:
        case WM_NCRBUTTONDOWN:
        case WM_NCLBUTTONUP:
        case WM_NCRBUTTONUP:
        case WM_NCLBUTTONDBLCLK:
        case WM_NCRBUTTONDBLCLK:
            return nonClientMouse(message, wParam, lParam, result);
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            QvKeyDownEvent event(static_cast<std::uint32_t>(wParam),
                                 static_cast<std::uint32_t>(lParam));
            sendToView(&event);
            return true;
        }
        case WM_KEYUP:
        case WM_SYSKEYUP: {
            QvKeyUpEvent event(static_cast<std::uint32_t>(wParam),
                               static_cast<std::uint32_t>(lParam));
            sendToView(&event);
            return true;
        }
        case WM_CHAR: {
            QvCharEvent event;
            event.charCode = static_cast<std::uint32_t>(wParam);
            event.charData = static_cast<std::uint32_t>(lParam);
            sendToView(&event);
            return true;
        }
        case WM_COMMAND:
        case WM_SYSCOMMAND: {
            // Both events live on the stack and the reference picks one, so the view gets the
            // class matching the message while the shared base fields are filled once.
            QvWinCommandEvent command;
            QvWinSysCommandEvent sysCommand;
            QvWinCommandEventBase& event = message == WM_COMMAND
                                               ? static_cast<QvWinCommandEventBase&>(command)
                                               : static_cast<QvWinCommandEventBase&>(sysCommand);
            event.wParam = wParam;
            event.lParam = lParam;
            // Here the return follows the view's acceptance, and event.result is passed back
            // either way.
            const bool accepted = sendToView(&event);
            *result = event.result;
            return accepted;
        }
        case WM_MOUSEMOVE:
            mouseMove(wParam, lParam, false);
            return true;
        case WM_LBUTTONDOWN:
            sendMouse<QvMouseDownEvent>(message, wParam, lParam, QvLeftButton, false);
            return true;
        case WM_RBUTTONDOWN:
        // A right double click reaches the view only as another right press.
        case WM_RBUTTONDBLCLK:
            sendMouse<QvMouseDownEvent>(message, wParam, lParam, QvRightButton, false);
            return true;
        case WM_MBUTTONDOWN:
            sendMouse<QvMouseDownEvent>(message, wParam, lParam, QvMiddleButton, false);
            return true;
        case WM_LBUTTONUP:
            sendMouse<QvMouseUpEvent>(message, wParam, lParam, QvLeftButton, false);
            return true;
        case WM_RBUTTONUP:
            sendMouse<QvMouseUpEvent>(message, wParam, lParam, QvRightButton, false);
            return true;
        case WM_MBUTTONUP:
            sendMouse<QvMouseUpEvent>(message, wParam, lParam, QvMiddleButton, false);
            return true;
        // The double-click event is followed by a press, so lastMouse_ ends up holding the press.
        case WM_LBUTTONDBLCLK:
            sendMouse<QvMouseDbClickEvent>(message, wParam, lParam, QvLeftButton, false);
            sendMouse<QvMouseDownEvent>(message, wParam, lParam, QvLeftButton, false);
            return true;
        case WM_MBUTTONDBLCLK:
            sendMouse<QvMouseDbClickEvent>(message, wParam, lParam, QvMiddleButton, false);
            return true;
        case WM_MOUSEWHEEL: {
            QvMouseWheelEvent event;
            fillMouse(&event, message, wParam, lParam, false);
            // The key state is the low half of wParam and the delta its signed high half; a high
            // half of 0xFF88 gives delta -120.
            event.keyState = static_cast<std::uint32_t>(lowWord(wParam));
            event.delta = highSigned(wParam);
            keepLastMouse(event);
            sendToView(&event);
            return true;
        }
        case WM_DROPFILES:
            return true;
        default:
            return false;
    }
}

void QvWindowAdapter::invalidate(int left, int top, int right, int bottom) {
    if (!window_) return;
    // An inverted rectangle is replaced by a default QvRect in both the clear and the paint
    // request.
    if (right < left || bottom < top) {
        backBuffer_.clear(QvRect(), true);
        window_->requestPaint(QvRect(), true);
        return;
    }
    backBuffer_.clear(QvRect(left, top, right, bottom), true);
    window_->requestPaint(QvRect(left, top, right, bottom), true);
}

// The painter sits in its own scope so it is destroyed before the image is presented and the
// buffer ended. A null rect, as WM_SIZE passes, leaves the event's rect at its default.
void QvWindowAdapter::paint(const QvRect* rect) {
    if (!window_) return;
    backBuffer_.begin();
    {
        QvPainter painter(&backBuffer_);
        QvPaintEvent event;
        event.painter = &painter;
        if (rect) event.rect = QvRectF(*rect);
        sendToView(&event);
    }
    window_->present(backBuffer_.image());
    backBuffer_.end();
}

// Forwards the show command and the window to the view, then sets layered_ again.
void QvWindowAdapter::onShow(int showCommand) {
    QvWinOnShowEvent event;
    event.window = window_;
    event.showCommand = showCommand;
    sendToView(&event);
    layered_ = true;
}
