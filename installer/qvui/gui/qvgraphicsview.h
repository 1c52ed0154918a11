#pragma once
// QvGraphicsView: what scene events ask of the view they came from.
//
// Thread rules: UI thread only.
#include "installer/qvui/core/qvgeometry.h"
#include "installer/qvui/core/qvmetaclass.h"
#include "installer/qvui/core/qvobject.h"

class QvGraphicsScene;

class QvGraphicsView : public QvRttiObject, public QvObject {
    QV_RTTI(QvGraphicsView)
public:
    explicit QvGraphicsView(QvObject* parent = nullptr) : QvObject(parent) {}
    ~QvGraphicsView() override = default;

    virtual QvGraphicsScene* scene() const = 0;
    // A position in the view's client area in scene coordinates.
    virtual QvPoint mapToScene(const QvPoint& viewPos) const = 0;
};
