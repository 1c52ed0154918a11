#pragma once
// Accessible interfaces: what assistive technology learns of the framework's
// objects. An interface describes one object (an item, a frame window or
// the application) by name, role, state, value, screen rectangle, children
// and relations, and can perform its default action. Child number 0 is the
// object itself, 1..n its accessible children in list order.
//
// An interface holds only a guarded pointer: once its object is gone it
// reports isValid() false, and the caller must not ask it anything else.
// Interfaces handed out by qvQueryAccessibleInterface and navigate belong to
// the caller, who deletes them.
//
// Thread rules: UI thread only.
#include <cstdint>

#include "installer/qvui/core/qvgeometry.h"
#include "installer/qvui/core/qvmetaclass.h"
#include "installer/qvui/core/qvpointer.h"
#include "installer/qvui/core/qvstring.h"
#include "installer/qvui/core/qvvariant.h"
#include "installer/qvui/core/qvvector.h"

class QvGraphicsItem;

namespace qvaccessible {

enum Relation : int {
    Self = 1,
    Ancestor = 2,
    Child = 4,
    Descendant = 8,
    Sibling = 16,
    Up = 256,
    Down = 512,
    Left = 1024,
    Right = 2048,
    Covers = 4096,
    Covered = 8192,
    FocusChild = 65536,
    Label = 131072,
    Labelled = 262144,
    Controlled = 524288,
    Controller = 1048576,
};

enum Text : int { Name = 0, Description = 1, Value = 2, Help = 3, Accelerator = 4 };

enum State : int {
    Unavailable = 0x1,
    Selected = 0x2,
    Focused = 0x4,
    Invisible = 0x8000,
    Sizeable = 0x20000,
    Moveable = 0x40000,
    Focusable = 0x100000,
};

enum Role : int {
    TitleBarRole = 1,
    ScrollBarRole = 3,
    ClientRole = 10,
    ApplicationRole = 14,
    StaticTextRole = 41,
    EditableTextRole = 42,
    PushButtonRole = 43,
    ProgressBarRole = 48,
    DiagramRole = 53,
};

enum Action : int {
    DefaultAction = 0,
    Press = -1,
    SetFocus = -2,
    Increase = -3,
    Decrease = -4,
    Accept = -5,
    Cancel = -6,
    Select = -7,
    ClearSelection = -8,
    RemoveSelection = -9,
    ExtendSelection = -10,
    AddToSelection = -11,
};

// The texts of the standard actions -1 .. -11; empty for anything else.
QvString standardActionText(int action, int kind);

}  // namespace qvaccessible

class QvAccessibleInterface {
public:
    virtual ~QvAccessibleInterface();

    virtual bool isValid() const = 0;
    virtual QvRttiObject* object() const = 0;
    virtual int childCount() const = 0;
    virtual int indexOfChild(const QvAccessibleInterface* child) const = 0;
    virtual int relationTo(int child, const QvAccessibleInterface* other, int otherChild) const = 0;
    // Screen pixels; 0 for the object itself, -1 outside.
    virtual int childAt(int x, int y) const = 0;
    // 0 with a new interface in *out, a child number above 0, or -1.
    virtual int navigate(int relation, int entry, QvAccessibleInterface** out) const = 0;
    virtual QvString text(int kind, int child) const = 0;
    virtual void setText(int kind, int child, const QvString& text) = 0;
    // Inclusive screen rectangle; (0, 0, -1, -1) for none.
    virtual QvRect rect(int child) const = 0;
    virtual int role(int child) const = 0;
    virtual int state(int child) const = 0;
    virtual void setValue(const QvString& text) = 0;
    virtual int userActionCount(int child) const = 0;
    virtual QvString actionText(int action, int kind, int child) const = 0;
    virtual bool doAction(int action, int child, const QvVector<QvVariant>& params) = 0;
};

// The common part: the guarded object and the standard answers.
class QvAccessibleObject : public QvAccessibleInterface {
public:
    explicit QvAccessibleObject(QvRttiObject* object) : object_(object) {}
    bool isValid() const override { return !object_.isNull(); }
    QvRttiObject* object() const override { return object_.get(); }
    void setText(int, int, const QvString&) override {}
    QvRect rect(int) const override { return QvRect(0, 0, -1, -1); }
    int userActionCount(int) const override { return 0; }
    QvString actionText(int action, int kind, int child) const override;
    bool doAction(int, int, const QvVector<QvVariant>&) override { return false; }

private:
    QvPointer<QvRttiObject> object_;
};

// Any item.
class QvAccessibleWidget : public QvAccessibleObject {
public:
    explicit QvAccessibleWidget(QvGraphicsItem* item, int role = qvaccessible::ClientRole,
                                const QvString& name = QvString());
    QvGraphicsItem* item() const;

    // The child items that count: visible ones that are not frame windows.
    virtual QvVector<QvGraphicsItem*> accessibleChildren() const;

    int childCount() const override;
    int indexOfChild(const QvAccessibleInterface* child) const override;
    int relationTo(int child, const QvAccessibleInterface* other, int otherChild) const override;
    int childAt(int x, int y) const override;
    int navigate(int relation, int entry, QvAccessibleInterface** out) const override;
    QvString text(int kind, int child) const override;
    QvRect rect(int child) const override;
    int role(int child) const override;
    int state(int child) const override;
    void setValue(const QvString& text) override;
    QvString actionText(int action, int kind, int child) const override;
    bool doAction(int action, int child, const QvVector<QvVariant>& params) override;

    // Stored texts, used when not empty.
    QvString storedName, storedDescription, storedValue, storedHelp, storedAccelerator;

private:
    // The interface of the parent item, or of the application for a
    // top-level item; null when there is none.
    QvAccessibleInterface* parentInterface() const;
    int geometricNavigate(int relation, QvAccessibleInterface** out) const;

    int role_;
    mutable const QvAccessibleInterface* asking_ = nullptr;
};

// A frame window: its background's, its own and its popup layer's children.
class QvAccessibleFrameWindow : public QvAccessibleWidget {
public:
    explicit QvAccessibleFrameWindow(QvGraphicsItem* window)
        : QvAccessibleWidget(window, qvaccessible::ClientRole) {}
    QvVector<QvGraphicsItem*> accessibleChildren() const override;
};

// The application: its top-level frame windows as children.
class QvAccessibleApplication : public QvAccessibleObject {
public:
    explicit QvAccessibleApplication(QvRttiObject* application) : QvAccessibleObject(application) {}

    // The frame windows of the application's native windows, in its order.
    QvVector<QvGraphicsItem*> topLevelWindows() const;
    // The one whose native window is active, or null.
    QvGraphicsItem* activeWindow() const;

    int childCount() const override;
    int indexOfChild(const QvAccessibleInterface* child) const override;
    int relationTo(int child, const QvAccessibleInterface* other, int otherChild) const override;
    int childAt(int x, int y) const override;
    int navigate(int relation, int entry, QvAccessibleInterface** out) const override;
    QvString text(int kind, int child) const override;
    int role(int) const override { return qvaccessible::ApplicationRole; }
    int state(int child) const override;
    void setValue(const QvString&) override {}
    int userActionCount(int) const override { return 1; }
    QvString actionText(int action, int kind, int child) const override;
    bool doAction(int action, int child, const QvVector<QvVariant>& params) override;
};

using QvAccessibleFactory = QvAccessibleInterface* (*)(QvRttiObject* object);

// Adds the class's factory unless it has one; a null factory is ignored.
void qvInstallAccessibleFactory(const QvMetaClass* meta, QvAccessibleFactory factory);
// A new interface for the object (the caller deletes it), or null.
QvAccessibleInterface* qvQueryAccessibleInterface(QvRttiObject* object);
// The framework's own factories (push buttons), installed by the
// application object.
void qvInstallFrameworkAccessibleFactories();
