#pragma once
// The base of the pointer-event policies: the page host forwards its mouse
// events here, and the policy turns them into canvas actions for the class
// controller's current page. The base does nothing (the hit test answers
// 0); the class controller hands out one such policy while it has none of
// its own. UI thread only.
#include <QObject>
#include <QPointF>

class ZQClass;

class WHEventPolicy : public QObject {
public:
    explicit WHEventPolicy(QObject* parent = nullptr) : QObject(parent) {}

    ZQClass* zqClass() const { return class_; }
    void setZQClass(ZQClass* zqClass) { class_ = zqClass; }

    // A Qt cursor shape for the point (0: nothing to hit).
    virtual int hitTest(const QPointF& point) {
        Q_UNUSED(point);
        return 0;
    }
    virtual void mousePress(const QPointF& point, bool left) {
        Q_UNUSED(point);
        Q_UNUSED(left);
    }
    virtual int mouseMove(const QPointF& point) {
        Q_UNUSED(point);
        return 0;
    }
    virtual void mouseRelease(const QPointF& point) { Q_UNUSED(point); }
    virtual void mouseDoubleClick(const QPointF& point) { Q_UNUSED(point); }
    virtual void mouseLeave() {}

protected:
    ZQClass* class_ = nullptr;
};
