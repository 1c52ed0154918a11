#pragma once
// Paint objects: everything drawn on a whiteboard page, one class per draw
// type. Points are stored in the whiteboard's reference coordinates and
// pass through WHScaleHelper::scalePoint on every paint and hit test.
// Objects are shared through QSharedPointer<VectogramDataBase>; they are
// made, changed, painted and tested on the UI thread only.
//
// Draw types: 0 round rectangle, 1 ellipse, 2 arrow, 3 stroke, 4 text,
// 8 stroke (drawn in tool 8), 9 rectangle, 10 line, 11 open polyline,
// 12 circle, 13 square, 14 isosceles triangle, 15 right triangle,
// 16 isosceles trapezoid, 17 parallelogram, 18 diamond, 19 and 20
// point-list polygons. 5, 6 and 7 have no class.
#include <QColor>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPoint>
#include <QRect>
#include <QSharedPointer>
#include <QString>
#include <QVector>
#include <array>
#include <cstdint>
#include <vector>

#include "plugins/dovadavov/whiteboard/paint_packet.h"

// The colour of highlighted objects (magenta).
const QColor& vectogramHighlightColor();

// Whether the eraser at point (stored coordinates, eraserSize in reference
// units) touches the outline (view coordinates) stroked 5 pixels wide.
// Outlines whose bounds lie clear of the eraser are rejected first.
bool eraserHitsOutline(const QPainterPath& outline, const QPoint& point, int eraserSize);

class VectogramDataBase {
public:
    VectogramDataBase() = default;
    virtual ~VectogramDataBase();

    virtual void setStartPoint(const QPoint& p);
    virtual void setEndPoint(const QPoint& p);
    virtual std::vector<QPoint> points() const;
    virtual void paint(QPainter* painter) = 0;
    virtual int auxValue() const;
    virtual void setAuxValue(int value);
    virtual int drawType() const = 0;
    // A new record of this object (the caller deletes it).
    virtual PaintPacket* toPacket() const = 0;
    virtual bool hitTest(const QPoint& point, int eraserSize) const = 0;
    virtual bool isMovable() const;
    virtual bool isMoved() const;
    virtual void moveTo(const QPoint& p);

    QString getItemId() const { return itemId; }

    QPoint startPoint;
    QPoint endPoint;
    QColor color;
    int penWidth = 1;
    QString paintId;
    QString itemId;
    int paintKind = 0;
    bool highlighted = false;
    QPoint anchor;
    bool thinningOff = true;
    bool complete = true;
    QRect area;
    int ownerUid = 0;

protected:
    VectogramDataBase(const VectogramDataBase&) = default;
    VectogramDataBase& operator=(const VectogramDataBase&) = default;

    // The pen of the common painting rule (the highlight colour when set).
    QPen pen() const;
    // The common record fields (frameId is left to the sender).
    void fillPacketHeader(PaintPacket& r) const;
};

class VectogramRoundRect : public VectogramDataBase {
public:
    void paint(QPainter* painter) override;
    int drawType() const override { return 0; }
    PaintPacket* toPacket() const override;
    bool hitTest(const QPoint& point, int eraserSize) const override;
    QPainterPath outline() const;

    int radiusX = 5;
    int radiusY = 5;
    int extra1 = 0;
    int extra2 = 0;
};

class VectogramEllipse : public VectogramDataBase {
public:
    void paint(QPainter* painter) override;
    int drawType() const override { return 1; }
    PaintPacket* toPacket() const override;
    bool hitTest(const QPoint& point, int eraserSize) const override;
    QPainterPath outline() const;

    int extra1 = 0;
    int extra2 = 0;
};

// The arrow: a line with a filled head. Never hit by the eraser.
class VectogramClosedPath : public VectogramDataBase {
public:
    void paint(QPainter* painter) override;
    int drawType() const override { return 2; }
    PaintPacket* toPacket() const override;
    bool hitTest(const QPoint& point, int eraserSize) const override;
};

// A freehand stroke. allPoints holds every point given, keptPoints those the
// thinning rule kept (all of them unless the canvas turned thinning on).
class VectogramStroke : public VectogramDataBase {
public:
    VectogramStroke() = default;
    // Copies every field of other, both point lists included.
    explicit VectogramStroke(QSharedPointer<VectogramStroke> other);

    void setStartPoint(const QPoint& p) override;
    void setEndPoint(const QPoint& p) override;
    std::vector<QPoint> points() const override;
    void paint(QPainter* painter) override;
    int drawType() const override { return 3; }
    PaintPacket* toPacket() const override;
    bool hitTest(const QPoint& point, int eraserSize) const override;

    // The thinning rule: false only when p is already a kept point.
    bool addPoint(const QPoint& p, bool thin);
    // The points of a received record: the first as setStartPoint adds it,
    // each later one as setEndPoint does. With thinning off (a new object)
    // that keeps every point but repeats of a kept one; one clock reading
    // then serves the whole record.
    void addReceivedPoints(const std::vector<ZQPoint>& points);
    // The view points the stroke is drawn through, with the smooth path
    // built into path.
    QVector<QPointF> smoothPoints(QPainterPath& path) const;
    QPainterPath outline() const;

    QList<QPoint> allPoints;
    QList<QPoint> keptPoints;
    std::int64_t lastKeptTime = 0;
    bool edgeKept = false;
};

class VectogramShape8 : public VectogramStroke {
public:
    VectogramShape8() = default;
    int drawType() const override { return 8; }
};

class VectogramText : public VectogramDataBase {
public:
    VectogramText() { complete = false; }

    void paint(QPainter* painter) override;
    int drawType() const override { return 4; }
    PaintPacket* toPacket() const override;
    bool hitTest(const QPoint& point, int eraserSize) const override;
    bool isMovable() const override { return true; }
    bool isMoved() const override { return moved; }
    void moveTo(const QPoint& p) override;

    void setFontBlock(const std::array<std::uint8_t, 92>& block) { fontBlock = block; }
    void setFontBlock(const std::uint8_t* block);
    // The pixel height, kept in the second word of the font block.
    void setFontPixelSize(int pixels);
    int fontPixelSize() const;
    void setText(const QString& t) { text_ = t; }
    const QString& text() const { return text_; }
    void setVersion(int v) { textVersion_ = v; }
    int textVersion() const { return textVersion_; }

    std::array<std::uint8_t, 92> fontBlock{};
    bool moved = false;
    bool editing = false;
    int extra2 = 0;

private:
    QString text_;
    int textVersion_ = 0;
};

class VectogramRect : public VectogramDataBase {
public:
    void paint(QPainter* painter) override;
    int drawType() const override { return 9; }
    PaintPacket* toPacket() const override;
    bool hitTest(const QPoint& point, int eraserSize) const override;
    QPainterPath outline() const;

    int extra1 = 0;
    int extra2 = 0;
};

class VectogramLine : public VectogramDataBase {
public:
    void paint(QPainter* painter) override;
    int drawType() const override { return 10; }
    PaintPacket* toPacket() const override;
    bool hitTest(const QPoint& point, int eraserSize) const override;
    QPainterPath outline() const;
};

// An open polyline.
class VectogramShape11 : public VectogramDataBase {
public:
    VectogramShape11() = default;
    explicit VectogramShape11(const QList<QPoint>& points) : linePoints(points) {}

    void paint(QPainter* painter) override;
    int drawType() const override { return 11; }
    PaintPacket* toPacket() const override;
    bool hitTest(const QPoint& point, int eraserSize) const override;
    QPainterPath outline() const;

    QList<QPoint> linePoints;
};

class VectogramCircle : public VectogramDataBase {
public:
    void setStartPoint(const QPoint& p) override;
    void setEndPoint(const QPoint& p) override;
    void paint(QPainter* painter) override;
    int drawType() const override { return 12; }
    PaintPacket* toPacket() const override;
    bool hitTest(const QPoint& point, int eraserSize) const override;
    QPainterPath outline() const;
    QRectF scaledBounds() const;

    QPoint centre;
    int radius = 0;
    int extra1 = 0;
    int extra2 = 0;
};

// Closed shapes built from their corners; corners ends with the first
// corner again.
class VectogramPolygonBase : public VectogramDataBase {
public:
    void setEndPoint(const QPoint& p) override;
    void paint(QPainter* painter) override;
    bool hitTest(const QPoint& point, int eraserSize) const override;
    virtual void buildPolygon(const QPoint& start, const QPoint& end) = 0;

    void setCorners(int x1, int y1, int x2, int y2, int x3, int y3);
    void setCorners(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
    QPainterPath outline() const;

    int extra1 = 0;
    int extra2 = 0;
    QList<QPoint> corners;
    // The three or four corner points of types 14 to 18.
    std::array<QPoint, 4> cornerPoints{};
    int cornerCount = 0;

protected:
    PaintPacket* cornerPacket() const;
};

// The square.
class VectogramPolygon : public VectogramPolygonBase {
public:
    int drawType() const override { return 13; }
    PaintPacket* toPacket() const override;
    void buildPolygon(const QPoint& start, const QPoint& end) override;
    void setSquare(int x, int y, int side);

    QPoint topLeft;
    int side = 0;
};

// Isosceles triangle, right triangle.
class VectogramShape14 : public VectogramPolygonBase {
public:
    VectogramShape14() = default;
    VectogramShape14(int x1, int y1, int x2, int y2, int x3, int y3) {
        setCorners(x1, y1, x2, y2, x3, y3);
    }
    int drawType() const override { return 14; }
    PaintPacket* toPacket() const override { return cornerPacket(); }
    void buildPolygon(const QPoint& start, const QPoint& end) override;
};

class VectogramShape15 : public VectogramPolygonBase {
public:
    VectogramShape15() = default;
    VectogramShape15(int x1, int y1, int x2, int y2, int x3, int y3) {
        setCorners(x1, y1, x2, y2, x3, y3);
    }
    int drawType() const override { return 15; }
    PaintPacket* toPacket() const override { return cornerPacket(); }
    void buildPolygon(const QPoint& start, const QPoint& end) override;
};

// Isosceles trapezoid, parallelogram, diamond.
class VectogramShape16 : public VectogramPolygonBase {
public:
    VectogramShape16() = default;
    VectogramShape16(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
        setCorners(x1, y1, x2, y2, x3, y3, x4, y4);
    }
    int drawType() const override { return 16; }
    PaintPacket* toPacket() const override { return cornerPacket(); }
    void buildPolygon(const QPoint& start, const QPoint& end) override;
};

class VectogramShape17 : public VectogramPolygonBase {
public:
    VectogramShape17() = default;
    VectogramShape17(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
        setCorners(x1, y1, x2, y2, x3, y3, x4, y4);
    }
    int drawType() const override { return 17; }
    PaintPacket* toPacket() const override { return cornerPacket(); }
    void buildPolygon(const QPoint& start, const QPoint& end) override;
};

class VectogramShape18 : public VectogramPolygonBase {
public:
    VectogramShape18() = default;
    VectogramShape18(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
        setCorners(x1, y1, x2, y2, x3, y3, x4, y4);
    }
    int drawType() const override { return 18; }
    PaintPacket* toPacket() const override { return cornerPacket(); }
    void buildPolygon(const QPoint& start, const QPoint& end) override;
};

// Point-list polygons: their corners come from data only.
class VectogramShape19 : public VectogramPolygonBase {
public:
    VectogramShape19() = default;
    explicit VectogramShape19(const QList<QPoint>& points) { corners = points; }
    int drawType() const override { return 19; }
    PaintPacket* toPacket() const override;
    void buildPolygon(const QPoint&, const QPoint&) override {}
};

class VectogramShape20 : public VectogramPolygonBase {
public:
    VectogramShape20() = default;
    explicit VectogramShape20(const QList<QPoint>& points) { corners = points; }
    int drawType() const override { return 20; }
    PaintPacket* toPacket() const override;
    void buildPolygon(const QPoint&, const QPoint&) override {}
};
