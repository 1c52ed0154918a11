#pragma once
// QvAnchors: lays an item out relative to its parent or its siblings. An
// edge or centre line of the item is tied to a line of another item with a
// margin or offset, or the item fills, or is centred in, another item. The
// anchors listen to the items they refer to, and to their own item, and move
// or resize the item whenever one of them changes, through the item's
// setters, so that the item's own listeners hear of it in turn.
//
// Lines are measured in the parent's coordinates: the parent's own lines at
// 0 and its size, a sibling's at its position plus the same. Half of a size
// s is s / 2 when the integer part of s is even, else (s + 1) / 2.
//
// Each kind of update (horizontal, vertical, fill, centre-in) runs at most
// two levels deep; a deeper one, which only a cycle of anchors can cause, is
// refused with "Possible anchor loop detected on ...". Errors are written to
// qvDebug as the item's object name and the message, and the call answers
// false.
//
// Thread rules: UI thread only.
#include <cstdint>

#include "installer/qvui/core/qvmap.h"
#include "installer/qvui/core/qvmempool.h"
#include "installer/qvui/gui/qvgraphicsitem.h"

class QvAnchors : public QvItemChangeListener, public QvPoolObject {
public:
    enum Line : int {
        Left = 1,
        Right = 2,
        Top = 4,
        Bottom = 8,
        HCenter = 16,
        VCenter = 32,
        Baseline = 64,
        HorizontalMask = 0x13,
        VerticalMask = 0x6C,
    };
    struct AnchorLine {
        QvGraphicsItem* item = nullptr;
        int line = 0;
    };

    // Created by the item's anchors(); deleted by the item.
    explicit QvAnchors(QvGraphicsItem* item);
    ~QvAnchors() override;

    // A null item is refused: a line cannot be cleared through its setter.
    bool setLeft(const AnchorLine& line) { return setAnchor(0, Left, line); }
    bool setRight(const AnchorLine& line) { return setAnchor(1, Right, line); }
    bool setTop(const AnchorLine& line) { return setAnchor(2, Top, line); }
    bool setBottom(const AnchorLine& line) { return setAnchor(3, Bottom, line); }
    bool setVerticalCenter(const AnchorLine& line) { return setAnchor(4, VCenter, line); }
    bool setHorizontalCenter(const AnchorLine& line) { return setAnchor(5, HCenter, line); }
    bool setBaseline(const AnchorLine& line) { return setAnchor(6, Baseline, line); }

    void setLeftMargin(double m) { setMargin(0, m); }
    void setRightMargin(double m) { setMargin(1, m); }
    void setTopMargin(double m) { setMargin(2, m); }
    void setBottomMargin(double m) { setMargin(3, m); }
    void setVerticalCenterOffset(double m) { setMargin(4, m); }
    void setHorizontalCenterOffset(double m) { setMargin(5, m); }
    void setBaselineOffset(double m) { setMargin(6, m); }
    // Sets each of the four margins that is 0 or still the old common margin.
    void setMargins(double m);

    // Null clears the target.
    void setFill(QvGraphicsItem* item);
    void setCenterIn(QvGraphicsItem* item);

    QvGraphicsItem* item() const { return item_; }
    QvGraphicsItem* fill() const { return fill_; }
    QvGraphicsItem* centerIn() const { return centerIn_; }
    AnchorLine left() const { return slots_[0]; }
    AnchorLine right() const { return slots_[1]; }
    AnchorLine top() const { return slots_[2]; }
    AnchorLine bottom() const { return slots_[3]; }
    AnchorLine verticalCenter() const { return slots_[4]; }
    AnchorLine horizontalCenter() const { return slots_[5]; }
    AnchorLine baseline() const { return slots_[6]; }
    double leftMargin() const { return margins_[0]; }
    double rightMargin() const { return margins_[1]; }
    double topMargin() const { return margins_[2]; }
    double bottomMargin() const { return margins_[3]; }
    double verticalCenterOffset() const { return margins_[4]; }
    double horizontalCenterOffset() const { return margins_[5]; }
    double baselineOffset() const { return margins_[6]; }
    double margins() const { return margins_[7]; }
    // The line bits of the anchors that are set.
    int usedAnchors() const { return used_; }

    static double half(double size);

    void itemChanged(std::uint32_t change, QvGraphicsItem* item, const QvVariant& newValue,
                     const QvVariant& oldValue) override;

private:
    bool setAnchor(int slot, int bit, const AnchorLine& target);
    void setMargin(int index, double value);
    bool fail(const char* message) const;
    bool isParentOrSibling(const QvGraphicsItem* other) const;
    bool combinationError(const char** message) const;
    void addUse(QvGraphicsItem* target);
    void dropUse(QvGraphicsItem* target);
    // The line's position in the parent's coordinates; false when the line's
    // item is neither the parent nor a sibling any more.
    bool linePosition(const AnchorLine& line, double* pos) const;
    bool updating() const { return (horizontal_ | vertical_ | fillDepth_ | centerDepth_) != 0; }

    void updateFill();
    void updateCenterIn();
    void updateHorizontal();
    void updateVertical();

    QvGraphicsItem* item_;
    QvGraphicsItem* fill_ = nullptr;
    QvGraphicsItem* centerIn_ = nullptr;
    AnchorLine slots_[7];
    double margins_[8] = {};
    int used_ = 0;
    int horizontal_ = 0;
    int vertical_ = 0;
    int fillDepth_ = 0;
    int centerDepth_ = 0;
    QvMap<QvGraphicsItem*, int> uses_;
};

inline QvAnchors::AnchorLine qvAnchorLine(QvGraphicsItem* item, int line) {
    return {item, line};
}
