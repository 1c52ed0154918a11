#pragma once
// QvScrollBar: a trough (the background frame), a draggable thumb (a push
// button) and a value in [minimum, maximum] with a step. Dragging the thumb,
// clicking the trough beside it and turning the wheel change the value;
// every change moves the thumb and, when the bar's parent is a scroll area,
// scrolls the area's content to the same fraction. The value is used as a
// fraction of the track, so the range stays 0 to 1.
//
// QvScrollArea: shows a content item that may be larger than itself. It
// makes a vertical and a horizontal bar on demand, shows each only while the
// content overflows that way, moves the content when a bar moves, limits the
// content's painting to what is visible, and turns the wheel on the content
// into steps of its bar.
//
// Thread rules: UI thread only.
#include "installer/qvui/gui/qveventhandler.h"
#include "installer/qvui/gui/qvgraphicsitem.h"
#include "installer/qvui/widgets/qvwidgetitem.h"

class QvPushButton;
class QvScrollArea;

class QvScrollBar : public QvWidgetItem {
    QV_RTTI(QvScrollBar)
public:
    enum Orientation { Horizontal = 1, Vertical = 2 };

    explicit QvScrollBar(QvGraphicsItem* parent = nullptr);
    ~QvScrollBar() override;

    // The thumb is 50 long along the orientation, centred across it.
    void setOrientation(int orientation);
    int orientation() const { return orientation_; }
    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }
    double value() const { return value_; }
    double step() const { return step_; }

    // Clamped to the range; each then syncs.
    void stepForward(double amount);
    void stepBack(double amount);
    // Forward when positive, else back by its magnitude.
    void scrollBy(double amount);
    // Places the thumb for the value, then scrolls the area to it.
    void sync();

    QvPushButton* thumb() const { return thumb_; }
    QvScrollArea* scrollArea() const { return area_; }
    // The bar's length less the thumb's and its anchor margins.
    double trackLength() const;
    // The thumb's anchor margin at the start of the track.
    double thumbStart() const;

private:
    static void onThumbDrag(QvGraphicsItem* item, QvSceneEvent* event);
    void placeThumb();
    void syncArea();

    double minimum_ = 0.0;
    double maximum_ = 1.0;
    double value_ = 0.0;
    double step_ = 0.1;
    int orientation_ = Vertical;
    QvPushButton* thumb_;
    QvScrollArea* area_;
};

class QvScrollBarEventHandler : public QvWidgetEventHandler {
    QV_RTTI(QvScrollBarEventHandler)
public:
    explicit QvScrollBarEventHandler(QvGraphicsItem* item = nullptr,
                                     QvGraphicsItem* frameItem = nullptr)
        : QvWidgetEventHandler(item, frameItem) {}

    // Turned away from the user: back by the step; else forward.
    void onMouseWheel(QvMouseWheelEvent* event) override;
    // Beyond the thumb: forward by the step; before it: back.
    void onMouseClicked(QvMouseClickedEvent* event) override;
};

class QvScrollArea : public QvWidgetItem {
    QV_RTTI(QvScrollArea)
public:
    explicit QvScrollArea(QvGraphicsItem* parent = nullptr);
    ~QvScrollArea() override;

    // The old content is deleted; the item becomes a child of the area.
    void setContentItem(QvGraphicsItem* item);
    QvGraphicsItem* contentItem() const { return content_; }
    QvScrollBar* verticalScrollBar() const { return vertical_; }
    QvScrollBar* horizontalScrollBar() const { return horizontal_; }

    // Fraction 0 to 1 of the overflow, called by the bars.
    void scrollVertical(double fraction);
    void scrollHorizontal(double fraction);

    // The content's size with its anchor margins; 0 without content.
    double extentWidth() const;
    double extentHeight() const;

private:
    class Listener;
    static void onContentWheel(QvGraphicsItem* item, QvSceneEvent* event);
    void geometryChanged();
    void updateScrollBars();
    void clipContent();

    QvGraphicsItem* content_ = nullptr;
    QvScrollBar* horizontal_ = nullptr;
    QvScrollBar* vertical_ = nullptr;
    Listener* listener_;
    bool syncing_ = false;
};
