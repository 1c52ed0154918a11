#pragma once
// The page-change effect policy the class controller calls: the base does
// nothing (no effect: startPageEffect answers -1), so a page switch happens
// at once. The page host's policy derives from it. UI thread only.
#include <QObject>
#include <QRect>
#include <QString>

class ZQClass;

class ZQEffectPolicy : public QObject {
    Q_OBJECT
public:
    explicit ZQEffectPolicy(QObject* parent = nullptr) : QObject(parent), parent_(parent) {}

    // The controller the policy finishes page switches on (set by
    // ZQClass::setEffectPolicy, null when unlinked).
    ZQClass* zqClass() const { return class_; }
    void setZQClass(ZQClass* zqClass) { class_ = zqClass; }
    QObject* policyParent() const { return parent_; }

public slots:
    // -1: no effect (switch at once); -2: the switch is refused; anything
    // else: the effect runs and finishes the switch when it ends.
    virtual int startPageEffect(int kind, int direction, const QString& from, const QString& to) {
        Q_UNUSED(kind);
        Q_UNUSED(direction);
        Q_UNUSED(from);
        Q_UNUSED(to);
        return -1;
    }
    virtual void stopEffect() {}
    virtual void setRect(const QRect& rect) { Q_UNUSED(rect); }
    virtual void pageSwitched() {}
    virtual bool isRunning() { return false; }

signals:
    void sigEffectFinished();

private:
    ZQClass* class_ = nullptr;
    QObject* parent_;
};
