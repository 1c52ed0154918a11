/*
 * Makes the classroom's main window inside a host window looked up by its key and reports the
 * outcome to the host as an app.windowCreated code through the owner's UI transfer. It then
 * forwards show, hide, focus, geometry and view-lock calls to that window. The QPointer clears
 * itself when the window is deleted elsewhere, so each forwarder checks it first and does nothing
 * without a window. Until create has made the window, the other calls do nothing; the destructor
 * runs destroy again, and destroy deletes only a window made without a parent.
 */
#include "plugins/dovadavov/core/wh_subwincallback.h"

#include <new>

#include "base/log/zellog.h"
#include "plugins/dovadavov/core/host_windows.h"
#include "plugins/dovadavov/core/wh_object.h"
#include "plugins/dovadavov/window/wh_mainwidget.h"
#include "plugins/dovadavov/window/wh_view.h"
#include "wbcommon/jvlog.h"

namespace {

void windowCreated(WHObject* owner, int code) {
    // With no owner or no UI transfer the code is dropped: create still returns its result, but
    // the host hears nothing.
    if (IWHUiTransfer* t = owner ? owner->getUiTransfer() : nullptr) t->sendWindowCreated(code);
}

}  // namespace

WHSubWinCallback::WHSubWinCallback(WHObject* owner) : owner_(owner) {
    CZelLog("ZelMediaWrap", 1, "wh-subwincallback", static_cast<unsigned short>(__LINE__),
            __FUNCTION__)
        << "WHSubWinCallback";
}

WHSubWinCallback::~WHSubWinCallback() {
    destroy();
}

int WHSubWinCallback::create(std::uint32_t, std::uint64_t parent, int x, int y, int width,
                             int height) {
    // A second create keeps the first window and ignores the new geometry; it counts as success.
    if (mainWidget_) {
        windowCreated(owner_, 1);
        return 0;
    }
    QWidget* parentWidget = nullptr;
    // Parent 0 makes a top-level window; any other value must be a key known to findHostWindow, or
    // create fails before anything is allocated.
    if (parent != 0) {
        parentWidget = findHostWindow(parent);
        if (!parentWidget) {
            windowCreated(owner_, -2);
            return -1;
        }
    }
    // The nothrow form turns an allocation failure into null, so it is reported as -2 instead of
    // throwing out through the host's call.
    WHMainWidget* w = new (std::nothrow) WHMainWidget(parentWidget, owner_);
    if (!w) {
        windowCreated(owner_, -2);
        return -1;
    }
    mainWidget_ = w;
    w->setObjectName(QStringLiteral("WhiteBoardMainWidget"));
    w->setGeometry(x, y, width, height);
    // The view is made at the requested width and height after the geometry is set, and code 0 is
    // sent only after both.
    w->createView(width, height);
    windowCreated(owner_, 0);
    return 0;
}

WHMainWidget* WHSubWinCallback::mainWidget() const {
    return mainWidget_.data();
}

bool WHSubWinCallback::hasWidget() const {
    return !mainWidget_.isNull();
}

void WHSubWinCallback::setFocus() {
    if (mainWidget_) mainWidget_->setFocus();
}

bool WHSubWinCallback::isViewLocked() const {
    WHView* view = mainWidget_ ? mainWidget_->view() : nullptr;
    return view && view->isLocked();
}

void WHSubWinCallback::setViewLocked(bool locked) {
    if (WHView* view = mainWidget_ ? mainWidget_->view() : nullptr) view->setLocked(locked);
}

void WHSubWinCallback::show() {
    if (mainWidget_) mainWidget_->show();
}

void WHSubWinCallback::hide() {
    if (mainWidget_) mainWidget_->hide();
}

void WHSubWinCallback::destroy() {
    jvloginfo("ZelWhiteboardJV", u"WHSubWinCallback::destroy begin");
    // A window of the host's goes with the host's window; one made without
    // a parent would outlive the plug-in's code.
    if (mainWidget_ && !mainWidget_->parentWidget()) delete mainWidget_.data();
    jvloginfo("ZelWhiteboardJV", u"WHSubWinCallback::destroy end");
}

void WHSubWinCallback::setGeometry(int x, int y, int width, int height) {
    if (mainWidget_) mainWidget_->setGeometry(x, y, width, height);
}
