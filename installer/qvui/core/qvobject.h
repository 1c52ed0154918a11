#pragma once
// QvObject: the base of the framework's non-item objects (windows, views,
// scenes, timers, animations, painters, devices). An object owns its
// children and deletes them, in attachment order, when it is deleted; a
// child deleted first leaves its parent's list.
//
// Guards: a pointer variable registered with qvAddGuard is set to null when
// the object it points at is destroyed. QvObjectGuard does the registering
// for one scope, for code that calls out and must learn whether the call
// deleted the object:
//
//   QvObjectGuard<QvAbstractAnimation> self(this);
//   updateCurrentTime(t);
//   if (self.isNull()) return;  // deleted by the callback
//
// Thread rules: UI thread only; only the guard registry's creation is safe
// from several threads.
#include "installer/qvui/core/qvlist.h"
#include "installer/qvui/core/qvstring.h"

class QvObject {
public:
    explicit QvObject(QvObject* parent = nullptr);
    QvObject(const QvObject&) = delete;
    QvObject& operator=(const QvObject&) = delete;
    // Guards read null, then the children are deleted, then the object
    // leaves its parent.
    virtual ~QvObject();

    // Nothing for the object itself or the current parent; otherwise the
    // object leaves the old parent's list and joins the end of the new one's.
    void setParent(QvObject* parent);
    QvObject* parent() const { return parent_; }
    const QvString& objectName() const { return name_; }
    void setObjectName(const QvString& name) { name_ = name; }
    const QvList<QvObject*>& children() const { return children_; }

protected:
    QvObject* parent_ = nullptr;
    QvString name_;
    QvList<QvObject*> children_;
};

// slot points at a live object: from now on its destruction nulls *slot.
void qvAddGuard(QvObject** slot);
// Unregisters slot; call it while *slot still points at the object. A slot
// that is not registered changes nothing.
void qvRemoveGuard(QvObject** slot);
// Registered guard slots of the object (diagnostics and tests).
int qvGuardCount(const QvObject* object);

// A guard for one scope: reads null once the object has been destroyed.
template <typename T>
class QvObjectGuard {
public:
    explicit QvObjectGuard(T* object) : object_(object), slot_(object) {
        if (slot_) qvAddGuard(&slot_);
    }
    QvObjectGuard(const QvObjectGuard&) = delete;
    QvObjectGuard& operator=(const QvObjectGuard&) = delete;
    ~QvObjectGuard() {
        if (slot_) qvRemoveGuard(&slot_);
    }
    bool isNull() const { return slot_ == nullptr; }
    T* get() const { return slot_ ? object_ : nullptr; }

private:
    T* object_;
    QvObject* slot_;
};
