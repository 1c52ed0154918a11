/*
 * Makes the framework's accessible interfaces visible to assistive technology in two ways: through
 * Qt's accessibility classes and through a name-and-id dispatch entry point. QtAccessible wraps
 * one framework interface and owns it, turning Qt's zero-based children into the framework's
 * one-based child numbers and Qt's text, state and action calls into the framework's own. qtFor
 * always takes ownership of the interface it is given: it hands back Qt's interface of the native
 * window for a frame window, or one registered wrapper per item, kept in an id map until the item
 * reports change 16. windowFactory lets Qt build the window's own wrapper, and qvAccessibleInvoke
 * answers dispatch calls straight from a framework interface, with no Qt objects involved.
 */
#include "installer/qvui/widgets/qvaccessiblebridge.h"

#include <QtGui/QAccessible>
#include <QtGui/QAccessibleInterface>
#include <QtGui/QWindow>

#include <map>
#include <mutex>

#include "installer/qvui/gui/qvgraphicsitem.h"
#include "installer/qvui/gui/qvgraphicsscene.h"
#include "installer/qvui/gui/qvgraphicsview.h"
#include "installer/qvui/platform/qvapplication.h"
#include "installer/qvui/platform/qvwindow.h"
#include "installer/qvui/widgets/qvaccessible.h"
#include "installer/qvui/widgets/qvframeitem.h"
#include "installer/qvui/widgets/qvframewindow.h"
#include "installer/qvui/widgets/qvpushbutton.h"

using namespace qvaccessible;

namespace {

QString toQString(const QvString& s) {
    // An empty text becomes a null QString, so Qt sees no text at all rather than an empty one.
    return s.isEmpty() ? QString() : QString::fromUtf16(s.utf16(), s.length());
}

QvString fromQString(const QString& s) {
    return QvString(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<int>(s.size()));
}

QRect toQRect(const QvRect& r) {
    // The framework's rectangles are inclusive, and (0, 0, -1, -1) means none; e.g. left 10, right
    // 19 gives width 10, while right below left gives a null QRect.
    if (r.right < r.left || r.bottom < r.top) return QRect();
    return QRect(r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1);
}

QvGraphicsItem* itemOf(const QvAccessibleInterface* iface) {
    return iface ? qv_cast<QvGraphicsItem>(iface->object()) : nullptr;
}

// Finds the native window whose QWindow this is; the frame window is the item kept in that
// window's scene user data under key 6, cast to a frame window. The search stops at the first
// matching native window, even if its scene has no frame window.
QvFrameWindow* frameWindowOf(QWindow* qwindow) {
    QvApplication* app = QvApplication::instance();
    if (!app || !qwindow) return nullptr;
    for (auto it = app->windows().constBegin(); it != app->windows().constEnd(); ++it) {
        QvWindow* native = it.key();
        if (!native || native->qwindow() != qwindow) continue;
        QvGraphicsView* view = native->view();
        QvGraphicsScene* scene = view ? view->scene() : nullptr;
        return scene ? qv_cast<QvFrameWindow>(static_cast<QvGraphicsItem*>(scene->userData(6)))
                     : nullptr;
    }
    return nullptr;
}

QAccessibleInterface* qtFor(QvAccessibleInterface* iface);

// One framework interface seen through Qt's. The window's own wrapper
// describes the native window's QWindow; the others describe items.
class QtAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // qwindow is set only for a native window's own wrapper, which makes object() and window()
    // answer with that QWindow; item wrappers pass null and find their window through their scene.
    QtAccessible(QvAccessibleInterface* iface, QWindow* qwindow)
        : iface_(iface), qwindow_(qwindow) {}
    // The wrapper owns the framework interface, so every interface handed to it must not be
    // deleted elsewhere.
    ~QtAccessible() override { delete iface_; }

    bool isValid() const override { return iface_->isValid(); }
    QObject* object() const override { return qwindow_; }
    QWindow* window() const override {
        if (qwindow_) return qwindow_;
        QvGraphicsItem* item = itemOf(iface_);
        QvGraphicsScene* scene = item ? item->scene() : nullptr;
        auto* window =
            scene ? qv_cast<QvFrameWindow>(static_cast<QvGraphicsItem*>(scene->userData(6)))
                  : nullptr;
        QvWindow* native = window ? window->nativeWindow() : nullptr;
        return native ? native->qwindow() : nullptr;
    }
    QvAccessibleInterface* framework() const { return iface_; }

    // Relations are found from the other side: each sibling under the same parent (this one
    // included) is asked how it relates to this object. Only the first relation in kMap that is
    // both set and requested counts for a sibling. Siblings that are not kept are deleted, while
    // kept ones go to qtFor, which takes them over.
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        QList<QPair<QAccessibleInterface*, QAccessible::Relation>> out;
        QvAccessibleInterface* parent = nullptr;
        if (!isValid() || iface_->navigate(Ancestor, 1, &parent) != 0 || !parent) return out;
        static const std::pair<int, QAccessible::Relation> kMap[] = {
            {Label, QAccessible::Label},
            {Labelled, QAccessible::Labelled},
            {Controller, QAccessible::Controller},
            {Controlled, QAccessible::Controlled},
        };
        for (int n = 1; n <= parent->childCount(); ++n) {
            QvAccessibleInterface* sibling = nullptr;
            if (parent->navigate(Child, n, &sibling) != 0 || !sibling) continue;
            const int rel = sibling->relationTo(0, iface_, 0);
            bool taken = false;
            for (const auto& [bit, qt] : kMap) {
                if (!(rel & bit) || !(match & qt)) continue;
                if (QAccessibleInterface* q = qtFor(sibling)) out.append({q, qt});
                taken = true;
                break;
            }
            if (!taken) delete sibling;
        }
        delete parent;
        return out;
    }
    QAccessibleInterface* focusChild() const override {
        QvAccessibleInterface* focus = nullptr;
        // The framework may report the object itself as its focus; that case answers null rather
        // than a wrapper of itself.
        if (!isValid() || iface_->navigate(FocusChild, 1, &focus) != 0 || !focus) return nullptr;
        if (focus->object() == iface_->object()) {
            delete focus;
            return nullptr;
        }
        return qtFor(focus);
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const int n = isValid() ? iface_->childAt(x, y) : -1;
        // Framework child numbers are one-based and 0 means the object itself, so only answers
        // above 0 map to a child; e.g. framework answer 3 becomes Qt index 2, which child() turns
        // back into child 3.
        return n > 0 ? child(n - 1) : nullptr;
    }
    QAccessibleInterface* parent() const override {
        if (!isValid()) return nullptr;
        // The window's own wrapper reports no parent.
        if (qwindow_) return nullptr;
        QvGraphicsItem* item = itemOf(iface_);
        // Items of the window's layers belong to the window's wrapper.
        if (QvGraphicsItem* p = item ? item->parentItem() : nullptr) {
            for (QvGraphicsItem* a = p; a; a = a->parentItem())
                if (auto* window = qv_cast<QvFrameWindow>(a))
                    if (a == p || p == window->popupLayer() || p == window->backgroundItem())
                        if (QWindow* q = window->nativeWindow() ? window->nativeWindow()->qwindow()
                                                                : nullptr)
                            return QAccessible::queryAccessibleInterface(q);
            return qvQtAccessibleForItem(p);
        }
        return nullptr;
    }
    QAccessibleInterface* child(int index) const override {
        QvAccessibleInterface* c = nullptr;
        // Qt indices start at 0; framework children start at 1.
        if (!isValid() || iface_->navigate(Child, index + 1, &c) != 0 || !c) return nullptr;
        return qtFor(c);
    }
    int childCount() const override { return isValid() ? iface_->childCount() : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Only this bridge's wrappers carry a framework interface to look up; any other Qt
        // interface answers -1.
        auto* ours = dynamic_cast<const QtAccessible*>(child);
        if (!ours || !isValid()) return -1;
        const int n = iface_->indexOfChild(ours->framework());
        return n > 0 ? n - 1 : -1;
    }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return QString();
        switch (t) {
            case QAccessible::Name:
                return toQString(iface_->text(Name, 0));
            case QAccessible::Description:
                return toQString(iface_->text(Description, 0));
            case QAccessible::Value:
                return toQString(iface_->text(Value, 0));
            case QAccessible::Help:
                return toQString(iface_->text(Help, 0));
            case QAccessible::Accelerator:
                return toQString(iface_->text(Accelerator, 0));
            default:
                return QString();
        }
    }
    // Only Value and Name can be written; Value goes to setValue and Name to setText, and every
    // other text kind is dropped.
    void setText(QAccessible::Text t, const QString& text) override {
        if (!isValid()) return;
        if (t == QAccessible::Value)
            iface_->setValue(fromQString(text));
        else if (t == QAccessible::Name)
            iface_->setText(Name, 0, fromQString(text));
    }
    QRect rect() const override { return isValid() ? toQRect(iface_->rect(0)) : QRect(); }
    // The role numbers are the same on both sides.
    QAccessible::Role role() const override {
        return isValid() ? static_cast<QAccessible::Role>(iface_->role(0)) : QAccessible::NoRole;
    }
    // An invalid object reports only the invalid flag; otherwise each framework state bit maps to
    // one Qt flag, and check boxes also report checkable and their checked state.
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const int bits = iface_->state(0);
        s.disabled = (bits & Unavailable) != 0;
        s.selected = (bits & Selected) != 0;
        s.focused = (bits & Focused) != 0;
        s.invisible = (bits & Invisible) != 0;
        s.sizeable = (bits & Sizeable) != 0;
        s.movable = (bits & Moveable) != 0;
        s.focusable = (bits & Focusable) != 0;
        if (auto* box = qv_cast<QvCheckBox>(itemOf(iface_))) {
            s.checkable = true;
            s.checked = box->isChecked();
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        // Only the action interface is offered; every other interface type answers null.
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                 : nullptr;
    }

    // The default action, under Qt's names for pressing and focusing.
    QStringList actionNames() const override {
        // Both names are offered for the window's own wrapper, for items with a nonzero focus
        // policy, and for check boxes, and never while the object is unavailable. Either name runs
        // the same default action in doAction.
        if (!isValid() || iface_->state(0) & Unavailable) return {};
        QvGraphicsItem* item = itemOf(iface_);
        if (qwindow_ || (item && item->focusPolicy() != 0) || qv_cast<QvCheckBox>(item))
            return {pressAction(), setFocusAction()};
        return {};
    }
    QString localizedActionName(const QString& name) const override {
        return toQString(iface_->actionText(actionOf(name), Name, 0));
    }
    QString localizedActionDescription(const QString& name) const override {
        return toQString(iface_->actionText(actionOf(name), Description, 0));
    }
    void doAction(const QString& name) override {
        if (isValid() && (name == pressAction() || name == setFocusAction()))
            iface_->doAction(DefaultAction, 0, {});
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        const QString key = toQString(iface_->actionText(actionOf(name), Accelerator, 0));
        return key.isEmpty() ? QStringList() : QStringList{key};
    }

private:
    // Any name other than Qt's press action is treated as set focus.
    static int actionOf(const QString& name) { return name == pressAction() ? Press : SetFocus; }

    QvAccessibleInterface* iface_;
    QWindow* qwindow_;
};

// Qt's interfaces of items, by item serial; dropped when the item dies.
class ItemCache : public QvItemChangeListener {
public:
    // The listener is registered for change 16, and itemChanged acts on no other change.
    ItemCache() : QvItemChangeListener(16) {}
    void itemChanged(std::uint32_t change, QvGraphicsItem* item, const QvVariant&,
                     const QvVariant&) override {
        if (change != 16) return;
        auto it = ids.find(item->serial());
        if (it == ids.end()) return;
        const QAccessible::Id id = it->second;
        // The entry is erased before Qt deletes the interface, so the map never keeps an id Qt has
        // already freed; deleting the wrapper also deletes the framework interface it owns.
        ids.erase(it);
        QAccessible::deleteAccessibleInterface(id);
    }
    std::map<std::uint32_t, QAccessible::Id> ids;
};

ItemCache& cache() {
    // Allocated once and never destroyed, so items that still list it as a listener never point at
    // a destroyed object.
    static auto* const c = new ItemCache;
    return *c;
}

// Takes the framework interface: the cached Qt one of its item, or a new
// one registered with Qt.
QAccessibleInterface* qtFor(QvAccessibleInterface* iface) {
    QvGraphicsItem* item = itemOf(iface);
    if (!item) {
        delete iface;
        return nullptr;
    }
    if (auto* window = qv_cast<QvFrameWindow>(item)) {
        QvWindow* native = window->nativeWindow();
        if (native && native->qwindow()) {
            delete iface;
            // Qt builds this one through windowFactory and keeps it, so a frame window has one Qt
            // interface, the window's own.
            return QAccessible::queryAccessibleInterface(native->qwindow());
        }
    }
    ItemCache& c = cache();
    auto it = c.ids.find(item->serial());
    if (it != c.ids.end()) {
        delete iface;
        return QAccessible::accessibleInterface(it->second);
    }
    auto* made = new QtAccessible(iface, nullptr);
    // The first wrapper of an item registers the cache as its change listener; later lookups hit
    // the map, so the listener is added only once per serial.
    c.ids[item->serial()] = QAccessible::registerAccessibleInterface(made);
    item->addChangeListener(&c);
    return made;
}

// Returns null for objects that are not QWindows or that belong to no frame window, so Qt can try
// its other factories for them.
QAccessibleInterface* windowFactory(const QString&, QObject* object) {
    auto* qwindow = qobject_cast<QWindow*>(object);
    QvFrameWindow* window = frameWindowOf(qwindow);
    if (!window) return nullptr;
    QvAccessibleInterface* iface = qvQueryAccessibleInterface(window);
    return iface ? new QtAccessible(iface, qwindow) : nullptr;
}

}  // namespace

void qvInstallAccessibilityBridge() {
    static std::once_flag once;
    // call_once keeps the factory from being installed twice when this is called again.
    std::call_once(once, [] { QAccessible::installFactory(&windowFactory); });
}

QAccessibleInterface* qvQtAccessibleForItem(QvGraphicsItem* item) {
    // A null interface from the query reaches qtFor, whose item check answers null.
    return item ? qtFor(qvQueryAccessibleInterface(item)) : nullptr;
}

int qvQtAccessibleCacheSize() {
    // The number of item wrappers now registered with Qt; window wrappers are not counted.
    return static_cast<int>(cache().ids.size());
}

// ---- the dispatch face ----

std::int32_t qvdisp::idOfName(const QvString& name, int* id) {
    static const std::pair<const char16_t*, int> kNames[] = {
        {u"accParent", AccParent},
        {u"accChildCount", AccChildCount},
        {u"accChild", AccChild},
        {u"accName", AccName},
        {u"accValue", AccValue},
        {u"accDescription", AccDescription},
        {u"accRole", AccRole},
        {u"accState", AccState},
        {u"accHelp", AccHelp},
        {u"accHelpTopic", AccHelpTopic},
        {u"accKeyboardShortcut", AccKeyboardShortcut},
        {u"accFocus", AccFocus},
        {u"accSelection", AccSelection},
        {u"accDefaultAction", AccDefaultAction},
        {u"accSelect", AccSelect},
        {u"accLocation", AccLocation},
        {u"accNavigate", AccNavigate},
        {u"accHitTest", AccHitTest},
        {u"accDoDefaultAction", AccDoDefaultAction},
    };
    // An exact match on the name; id may be null, in which case only the result code tells whether
    // the name is known.
    for (const auto& [n, value] : kNames) {
        if (name == n) {
            if (id) *id = value;
            return S_OK;
        }
    }
    return DISP_E_UNKNOWNNAME;
}

namespace {

using qvdisp::Result;

int intArg(const QvVector<QvVariant>& args, int i) {
    // A missing argument reads as 0, so an omitted child number means the object itself.
    return i < args.size() ? args.at(i).toInt() : 0;
}

std::int32_t textResult(const QvString& text, Result* result) {
    // An empty text is reported as no value with S_FALSE, not as an empty text.
    if (text.isEmpty()) {
        result->type = Result::Empty;
        return qvdisp::S_FALSE;
    }
    result->type = Result::Text;
    result->text = text;
    return qvdisp::S_OK;
}

// An interface, when present, wins and passes to the result's owner; otherwise -1 means nothing
// found and any other answer (0 for self, or a child number) is returned as a number.
std::int32_t interfaceResult(int answer, QvAccessibleInterface* iface, Result* result) {
    if (iface) {
        result->type = Result::Object;
        result->object = iface;
        return qvdisp::S_OK;
    }
    if (answer == -1) {
        result->type = Result::Empty;
        return qvdisp::S_FALSE;
    }
    result->type = Result::Int;
    result->number = answer;
    return qvdisp::S_OK;
}

}  // namespace

std::int32_t qvAccessibleInvoke(QvAccessibleInterface* iface, int dispId, int flags,
                                const QvVector<QvVariant>& args, qvdisp::Result* result,
                                QvVector<int>* out) {
    using namespace qvdisp;
    const bool method = dispId == AccDoDefaultAction || dispId == AccHitTest ||
                        dispId == AccNavigate || dispId == AccLocation || dispId == AccSelect;
    const bool put = flags == PropertyPut && (dispId == AccName || dispId == AccValue);
    // Ids outside AccDoDefaultAction..AccParent are unknown. The five methods must be called as
    // methods and the rest as property gets, except that a put is accepted for AccName and
    // AccValue.
    if (dispId > AccParent || dispId < AccDoDefaultAction) return DISP_E_MEMBERNOTFOUND;
    if (!put && flags != (method ? Method : PropertyGet)) return DISP_E_MEMBERNOTFOUND;
    if ((dispId == AccParent || dispId == AccChildCount) && !result) return E_INVALIDARG;
    if (!iface || !iface->isValid()) return E_FAIL;
    Result scratch;
    // A caller may pass no result for most members; scratch takes the answer so the cases below
    // can always write one.
    Result* r = result ? result : &scratch;
    *r = Result();
    if (put) {
        // Name cannot be written; a value put takes its text from the second argument, and a
        // missing one sets an empty text.
        if (dispId == AccName) return DISP_E_MEMBERNOTFOUND;
        iface->setValue(args.size() > 1 ? args.at(1).toString() : QvString());
        return S_OK;
    }
    const int child = intArg(args, 0);
    switch (dispId) {
        case AccParent: {
            QvAccessibleInterface* parent = nullptr;
            iface->navigate(Ancestor, 1, &parent);
            if (!parent) {
                r->type = Result::Empty;
                return S_FALSE;
            }
            r->type = Result::Object;
            r->object = parent;
            return S_OK;
        }
        case AccChildCount:
            r->type = Result::Int;
            r->number = iface->childCount();
            return S_OK;
        case AccChild: {
            // A missing or null child argument is refused, though an explicit 0 asks for the
            // object itself through Self.
            if (args.isEmpty() || args.at(0).type() == QvVariant::Null) return E_INVALIDARG;
            QvAccessibleInterface* c = nullptr;
            iface->navigate(child == 0 ? Self : Child, child, &c);
            if (!c) {
                r->type = Result::Empty;
                return S_FALSE;
            }
            r->type = Result::Object;
            r->object = c;
            return S_OK;
        }
        case AccName:
            return textResult(iface->text(Name, child), r);
        case AccDescription:
            return textResult(iface->text(Description, child), r);
        case AccHelp:
            return textResult(iface->text(Help, child), r);
        case AccKeyboardShortcut:
            return textResult(iface->text(Accelerator, child), r);
        case AccValue: {
            const QvString value = iface->text(Value, child);
            // Unlike the other texts, an empty but not null value is still returned as Text; only
            // a null value counts as none.
            if (value.isNull()) {
                r->type = Result::Empty;
                return S_FALSE;
            }
            r->type = Result::Text;
            r->text = value;
            return S_OK;
        }
        case AccHelpTopic:
            return DISP_E_MEMBERNOTFOUND;
        case AccRole: {
            const int role = iface->role(child);
            // A role of 0 leaves the result Empty but still returns S_OK; role 63 is reported as
            // 16.
            if (role != 0) {
                r->type = Result::Int;
                r->number = role == 63 ? 16 : role;
            }
            return S_OK;
        }
        case AccState:
            r->type = Result::Int;
            r->number = iface->state(child);
            return S_OK;
        case AccFocus: {
            QvAccessibleInterface* focus = nullptr;
            const int answer = iface->navigate(FocusChild, 1, &focus);
            // Answer -1 means no focus. An interface is returned only with a positive answer;
            // otherwise its interface is deleted and the bare number is reported, 0 included.
            if (answer == -1) {
                delete focus;
                r->type = Result::Empty;
                return S_FALSE;
            }
            if (answer != 0 && focus) return interfaceResult(answer, focus, r);
            delete focus;
            r->type = Result::Int;
            r->number = answer;
            return S_OK;
        }
        case AccSelection: {
            QvVector<int> selected;
            for (int n = 1; n <= iface->childCount(); ++n) {
                QvAccessibleInterface* c = nullptr;
                iface->navigate(Child, n, &c);
                // A child without its own interface is asked about through its parent's state(n).
                const int state = c ? c->state(0) : iface->state(n);
                delete c;
                if (state & qvaccessible::Selected) selected.append(n);
            }
            // None selected is Empty with S_FALSE and one is a single number; e.g. children 2 and
            // 5 selected give an Enum holding 2 and 5.
            if (selected.isEmpty()) {
                r->type = Result::Empty;
                return S_FALSE;
            }
            if (selected.size() == 1) {
                r->type = Result::Int;
                r->number = selected.at(0);
                return S_OK;
            }
            r->type = Result::Enum;
            r->children = selected;
            return S_OK;
        }
        case AccDefaultAction:
            return textResult(iface->actionText(DefaultAction, Name, child), r);
        case AccSelect: {
            const int selectFlags = intArg(args, 0);
            const int target = intArg(args, 1);
            bool last = false;
            // The bits are applied in this order and the result is that of the last action run;
            // e.g. flags 3 sets focus, then clears the selection and adds the target, reporting
            // the add. With no known bit set the answer is S_FALSE.
            if (selectFlags & 1) last = iface->doAction(SetFocus, target, {});
            if (selectFlags & 2) {
                iface->doAction(ClearSelection, 0, {});
                last = iface->doAction(AddToSelection, target, {});
            }
            if (selectFlags & 4) last = iface->doAction(ExtendSelection, target, {});
            if (selectFlags & 8) last = iface->doAction(AddToSelection, target, {});
            if (selectFlags & 16) last = iface->doAction(RemoveSelection, target, {});
            return last ? S_OK : S_FALSE;
        }
        case AccLocation: {
            const QvRect rect = iface->rect(child);
            // The inclusive rectangle is returned as left, top, width and height; e.g. (10, 20,
            // 19, 29) gives 10, 20, 10, 10. With no rectangle all four are 0, and without out
            // nothing is written, yet S_OK is returned.
            const bool valid = rect.right >= rect.left && rect.bottom >= rect.top;
            if (out) {
                out->clear();
                out->append(valid ? rect.left : 0);
                out->append(valid ? rect.top : 0);
                out->append(valid ? rect.right - rect.left + 1 : 0);
                out->append(valid ? rect.bottom - rect.top + 1 : 0);
            }
            return S_OK;
        }
        case AccNavigate: {
            const int direction = intArg(args, 0);
            const int start = intArg(args, 1);
            QvAccessibleInterface* found = nullptr;
            int answer = -1;
            // Directions 1 to 4 are geometric from start, 7 and 8 give the first and last child,
            // and 5 and 6 step forward or back; any other direction leaves answer at -1, reported
            // as Empty.
            switch (direction) {
                case 1:
                    answer = iface->navigate(Up, start, &found);
                    break;
                case 2:
                    answer = iface->navigate(Down, start, &found);
                    break;
                case 3:
                    answer = iface->navigate(Left, start, &found);
                    break;
                case 4:
                    answer = iface->navigate(Right, start, &found);
                    break;
                case 7:
                    answer = iface->navigate(Child, 1, &found);
                    break;
                case 8:
                    answer = iface->navigate(Child, iface->childCount(), &found);
                    break;
                case 5:
                case 6: {
                    const int step = direction == 5 ? 1 : -1;
                    // A start above 0 steps among this object's own children; e.g. direction 6
                    // from child 3 gives child 2. Stepping past either end leaves answer at -1.
                    if (start > 0) {
                        const int next = start + step;
                        if (next >= 1 && next <= iface->childCount())
                            answer = iface->navigate(Child, next, &found);
                    } else {
                        // With start 0 the step is taken among this object's siblings, found
                        // through its parent; an object its parent does not list gets no sibling.
                        QvAccessibleInterface* parent = nullptr;
                        iface->navigate(Ancestor, 1, &parent);
                        if (parent) {
                            const int next = parent->indexOfChild(iface) + step;
                            if (parent->indexOfChild(iface) > 0 && next >= 1 &&
                                next <= parent->childCount())
                                answer = parent->navigate(Child, next, &found);
                            delete parent;
                        }
                    }
                    break;
                }
                default:
                    break;
            }
            return interfaceResult(answer, found, r);
        }
        case AccHitTest: {
            const int n = iface->childAt(intArg(args, 0), intArg(args, 1));
            // A hit outside is Empty. A hit on the object itself (0) is returned as the number 0,
            // and a child hit returns its interface when one can be made, otherwise its number.
            if (n == -1) {
                r->type = Result::Empty;
                return S_FALSE;
            }
            QvAccessibleInterface* c = nullptr;
            if (n > 0) iface->navigate(Child, n, &c);
            return interfaceResult(n, c, r);
        }
        case AccDoDefaultAction:
            return iface->doAction(DefaultAction, child, {}) ? S_OK : S_FALSE;
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
}

std::int32_t qvAccessibleWindowId(const QvAccessibleInterface* iface, void** windowId) {
    // The id is cleared first, so every failure leaves it null.
    if (windowId) *windowId = nullptr;
    if (!iface || !iface->isValid()) return qvdisp::E_UNEXPECTED;
    auto* window = qv_cast<QvFrameWindow>(itemOf(iface));
    // Only frame windows have a window id; other valid objects fail with E_FAIL.
    if (!window) return qvdisp::E_FAIL;
    if (windowId) *windowId = window->winId();
    return qvdisp::S_OK;
}
