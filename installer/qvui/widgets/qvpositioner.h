#pragma once
// Positioners: invisible items that line up their children with a fixed
// spacing, skipping hidden children and children without area, and size
// themselves to the result. QvColumnPositioner stacks top to bottom,
// QvRowPositioner places left to right. A positioner listens to each child
// it places (geometry, visibility, its end) and to children joining and
// leaving, and lays them out again after each change; a change made by the
// layout itself starts no second layout.
//
// Children keep their own position across the other axis; anchors that
// fight the layout's axis are reported by checkAnchors().
//
// Thread rules: UI thread only.
#include <cstdint>

#include "installer/qvui/core/qvgeometry.h"
#include "installer/qvui/core/qvvector.h"
#include "installer/qvui/gui/qvgraphicsitem.h"

class QvBasePositioner : public QvGraphicsItem, public QvItemChangeListener {
    QV_RTTI(QvBasePositioner)
public:
    enum Axes { Horizontal = 1, Vertical = 2 };
    enum FlagBit : std::uint8_t {
        InProgress = 0x2,
        AnchorConflict = 0x4,
        SetsWidth = 0x20,
        SetsHeight = 0x40,
    };

    explicit QvBasePositioner(QvGraphicsItem* parent = nullptr, QvGraphicsScene* scene = nullptr);
    ~QvBasePositioner() override;

    void setSpacing(double spacing);
    double spacing() const { return spacing_; }
    int axes() const { return axes_; }
    double implicitWidth() const { return implicitWidth_; }
    double implicitHeight() const { return implicitHeight_; }
    std::uint8_t positionerFlags() const { return flags_; }

    // Lays the children out (nothing while a layout runs).
    void layout();
    // The first child whose anchors use the layout's axis sets the conflict
    // bit and is reported to qvDebug; true then.
    virtual bool checkAnchors();

    QvVariant itemChange(int change, const QvVariant& value) override;
    void itemChanged(std::uint32_t change, QvGraphicsItem* item, const QvVariant& newValue,
                     const QvVariant& oldValue) override;

protected:
    struct Record {
        QvGraphicsItem* item = nullptr;
        bool needsPositioning = false;
        bool counted = false;
    };

    void setAxes(int axes) { axes_ = axes; }
    void setAnchorConflict() { flags_ |= AnchorConflict; }
    // Places the counted children; the content size.
    virtual QvSizeF doPositioning() { return {}; }
    const QvVector<Record>& records() const { return records_; }

private:
    void forget(QvGraphicsItem* item);

    QvVector<Record> records_;
    int axes_ = 0;
    double spacing_ = 0.0;
    std::uint8_t flags_ = SetsWidth | SetsHeight;
    double implicitWidth_ = 0.0;
    double implicitHeight_ = 0.0;
};

class QvColumnPositioner : public QvBasePositioner {
    QV_RTTI(QvColumnPositioner)
public:
    explicit QvColumnPositioner(QvGraphicsItem* parent = nullptr,
                                QvGraphicsScene* scene = nullptr);
    bool checkAnchors() override;

protected:
    QvSizeF doPositioning() override;
};

class QvRowPositioner : public QvBasePositioner {
    QV_RTTI(QvRowPositioner)
public:
    explicit QvRowPositioner(QvGraphicsItem* parent = nullptr, QvGraphicsScene* scene = nullptr);
    bool checkAnchors() override;

protected:
    QvSizeF doPositioning() override;
};
