#pragma once
// The host's sub-window: the classroom's main window made inside the window
// the host names, then shown, hidden, moved and resized on the host's
// window packets. The host's window owns the main window; a main window
// made without a host window (parent value 0) belongs to this object.
#include <QPointer>

#include "plugins/dovadavov/core/wh_interfaces.h"

class WHMainWidget;
class WHObject;

class WHSubWinCallback : public IWHSubWinCallback {
public:
    explicit WHSubWinCallback(WHObject* owner);
    ~WHSubWinCallback() override;
    WHSubWinCallback(const WHSubWinCallback&) = delete;
    WHSubWinCallback& operator=(const WHSubWinCallback&) = delete;

    // "app.windowCreated" code 1 when the window exists (result 0); code -2
    // when parent names no registered window or the window cannot be made
    // (result -1); else code 0 once the window and its view are made.
    int create(std::uint32_t handle, std::uint64_t parent, int x, int y, int width,
               int height) override;
    void show() override;
    void hide() override;
    void destroy() override;
    void setGeometry(int x, int y, int width, int height) override;

    WHMainWidget* mainWidget() const;
    // The main window's state; without one: false, and nothing happens.
    bool hasWidget() const;
    void setFocus();
    // The view's lock; false, or nothing, without the window or its view.
    bool isViewLocked() const;
    void setViewLocked(bool locked);

private:
    WHObject* owner_;
    QPointer<WHMainWidget> mainWidget_;
};
