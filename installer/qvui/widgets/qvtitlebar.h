#pragma once
// QvTitleBar: the caption strip of a frame window: an icon, the window's
// title and a row of buttons at the right, minimise, (restore), maximise
// and close for a resizable window, close alone otherwise. The buttons
// drive the window through QvFrameWindow::show and close. The bar, its
// icon and its caption are the window's background (widget attribute 1),
// so a press on them drags the window. A bar made with a frame window as
// parent, or moved under one, binds to it.
//
// QvImageWidget: a framed picture that sizes itself to its picture (2 units
// around it), unless its size is fixed.
//
// Thread rules: UI thread only.
#include "installer/qvui/core/qvpointer.h"
#include "installer/qvui/core/qvstring.h"
#include "installer/qvui/widgets/qvwidgetitem.h"

class QvFrameWindow;
class QvGraphicsPixmapItem;
class QvImageWidget;
class QvLabel;
class QvPushButton;
class QvRowPositioner;

class QvImageWidget : public QvWidgetItem {
    QV_RTTI(QvImageWidget)
public:
    explicit QvImageWidget(QvGraphicsItem* parent = nullptr);
    ~QvImageWidget() override;

    // A missing picture leaves only the margins.
    void setImage(const QvString& url);
    void setFixedSize(bool fixed) { fixedSize_ = fixed; }
    bool hasFixedSize() const { return fixedSize_; }
    // Null until the first setImage.
    QvGraphicsPixmapItem* imageItem() const { return image_; }

private:
    QvGraphicsPixmapItem* image_ = nullptr;
    bool fixedSize_ = false;
};

class QvTitleBar : public QvWidgetItem {
    QV_RTTI(QvTitleBar)
public:
    // 50 high; binds to parent when it is a frame window.
    explicit QvTitleBar(QvGraphicsItem* parent = nullptr);
    ~QvTitleBar() override;

    // Nothing for the current window; null only forgets it. Otherwise the
    // button row is made anew for the window, the caption takes its title
    // and the bar is anchored across the window's top.
    void setFrameWindow(QvFrameWindow* window);
    QvFrameWindow* frameWindow() const { return window_.get(); }

    QvLabel* caption() const { return caption_; }
    QvImageWidget* icon() const { return icon_; }
    QvRowPositioner* buttons() const { return buttons_; }
    // Null when the current window has no such button.
    QvPushButton* closeButton() const { return close_; }
    QvPushButton* maximizeButton() const { return maximize_; }
    QvPushButton* minimizeButton() const { return minimize_; }
    QvPushButton* restoreButton() const { return restore_; }

    void itemHasChanged(int change, const QvVariant& newValue, const QvVariant& oldValue) override;

private:
    static void onButtonClicked(QvGraphicsItem* item, QvSceneEvent* event);
    QvPushButton* addButton(const char16_t* name, const char16_t* normal, const char16_t* hover,
                            const char16_t* down);

    QvLabel* caption_ = nullptr;
    QvImageWidget* icon_ = nullptr;
    QvRowPositioner* buttons_ = nullptr;
    QvPushButton* close_ = nullptr;
    QvPushButton* maximize_ = nullptr;
    QvPushButton* minimize_ = nullptr;
    QvPushButton* restore_ = nullptr;
    QvPointer<QvFrameWindow> window_;
};
