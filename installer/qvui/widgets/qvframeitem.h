#pragma once
// QvGraphicsFrameItem: the "background" of every widget. It stacks up to
// six nine-patch state pictures (0 normal, 1 hover, 2 pressed, 3 focus,
// 4 disabled, 5 spare), each a child item filling the frame at the z value
// of its index, shows the ones that match the widget's states, and may fill
// itself with a colour. Pictures whose bit is in the fade mask (hover, at
// construction) fade in over 150 ms and out over 380 ms through an opacity
// animation; a faded-out picture stays visible at opacity 0. The others are
// shown and hidden at once.
//
// The current picture (disabled, pressed, focus, hover, else normal, the
// first of them that has a picture) animates when it has several frames:
// one process-wide QvFrameTicker timer calls advanceFrame when the next
// frame of any frame item is due.
//
// Thread rules: UI thread only; the ticker is created once, safely.
#include <cstdint>

#include "installer/qvui/core/qvgeometry.h"
#include "installer/qvui/core/qvmap.h"
#include "installer/qvui/core/qvsignal.h"
#include "installer/qvui/gui/qvcolor.h"
#include "installer/qvui/gui/qveventhandler.h"
#include "installer/qvui/gui/qvgraphicsitem.h"
#include "installer/qvui/platform/qvimage.h"

class QvGraphicsMarginsPixmapItem;
class QvTimer;

class QvGraphicsFrameItem : public QvGraphicsItem, public QvFrameItemStates {
    QV_RTTI(QvGraphicsFrameItem)
public:
    enum StateBit : std::uint8_t {
        Disabled = 0x1,
        Hover = 0x2,
        Pressed = 0x4,
        Focus = 0x8,
        DrawCenter = 0x10,
        RepaintOnChange = 0x20,
    };
    enum { StateImageCount = 6 };

    explicit QvGraphicsFrameItem(QvGraphicsItem* parent = nullptr);
    // Leaves the ticker.
    ~QvGraphicsFrameItem() override;

    // The picture of that index (0 to 5), its state item made on first use.
    void setStateImage(int index, const QvString& url);
    void setStateImage(int index, const QvImage& image);
    // The state item of that index, or null.
    QvGraphicsMarginsPixmapItem* stateItem(int index) const;
    // Given to every state item, now and later.
    void setMargins(const QvRect& margins);
    const QvRect& margins() const { return margins_; }
    // Filled when its alpha is not 0 (transparent at construction).
    void setBackgroundColor(const QvColor& color);
    const QvColor& backgroundColor() const { return color_; }
    void setRepaintOnChange(bool on);

    void setHoverState(bool on) override;
    void setPressedState(bool on) override;
    void setFocusState(bool on) override;
    void setDisabledState(bool on) override;
    std::uint8_t stateBits() const { return state_; }
    int fadeMask() const { return fadeMask_; }

    // The picture whose frames animate; a null image when there is none.
    QvImage currentImage() const;
    // The next frame of the current picture, and its delay to the ticker.
    virtual void advanceFrame();

    void paint(QvPainter* painter) override;

private:
    void changeState(std::uint8_t bit, int index, bool on);
    void showStateImage(int index, bool on);
    void updateFrameAnimation();
    QvGraphicsMarginsPixmapItem* makeStateItem(int index);

    std::uint8_t state_ = DrawCenter | RepaintOnChange;
    QvRect margins_{0, 0, 0, 0};
    QvColor color_{0, 0, 0, 0};
    int fadeMask_ = 0x2;
    QvGraphicsMarginsPixmapItem* items_[StateImageCount] = {};
};

// Calls each registered frame item's advanceFrame when its time is up; its
// one timer always runs at the smallest time left of any item, and stops
// when no item is left.
class QvFrameTicker : public QvTrackable {
public:
    static QvFrameTicker& instance();

    // A positive delay stores or replaces the item's time left; 0 or less
    // removes the item.
    void setDelay(QvGraphicsFrameItem* item, int ms);
    void remove(QvGraphicsFrameItem* item);
    bool contains(const QvGraphicsFrameItem* item) const;
    // -1 when none; the time left of the item otherwise.
    int timeLeft(const QvGraphicsFrameItem* item) const;
    int count() const { return entries_.size(); }
    // The timer's interval; 2147483647 while it is idle.
    int interval() const { return interval_; }

private:
    QvFrameTicker();
    void tick();
    void restart();

    QvTimer* timer_;
    int interval_ = 2147483647;
    QvMap<QvGraphicsFrameItem*, int> entries_;
};
