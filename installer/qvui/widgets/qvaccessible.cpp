/*
 * Builds accessibility interfaces for graphics items and the application. Factories are registered
 * per meta class in a locked map, and qvQueryAccessibleInterface walks an object's class chain to
 * find one. Without a factory it falls back to QvAccessibleFrameWindow, QvAccessibleWidget or
 * QvAccessibleApplication. Child indices start at 1 and index 0 means the object itself;
 * rectangles are inclusive screen rectangles taken through the scene's first view. Every query
 * returns a newly allocated interface, and the code here deletes each temporary one after reading
 * from it, or else hands it to the caller through the out-parameter.
 */
#include "installer/qvui/widgets/qvaccessible.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "installer/qvui/core/qvmap.h"
#include "installer/qvui/core/qvresourcelib.h"
#include "installer/qvui/core/qvurl.h"
#include "installer/qvui/gui/qvevent.h"
#include "installer/qvui/gui/qvgraphicsitem.h"
#include "installer/qvui/gui/qvgraphicsscene.h"
#include "installer/qvui/gui/qvgraphicssceneindex.h"
#include "installer/qvui/gui/qvgraphicsview.h"
#include "installer/qvui/gui/qvtextdocument.h"
#include "installer/qvui/platform/qvapplication.h"
#include "installer/qvui/platform/qvwindow.h"
#include "installer/qvui/widgets/qvframeitem.h"
#include "installer/qvui/widgets/qvframewindow.h"
#include "installer/qvui/widgets/qvgraphicsitems.h"
#include "installer/qvui/widgets/qvlabel.h"
#include "installer/qvui/widgets/qvprogressbar.h"
#include "installer/qvui/widgets/qvpushbutton.h"
#include "installer/qvui/widgets/qvscrollbar.h"
#include "installer/qvui/widgets/qvsimpleedit.h"
#include "installer/qvui/widgets/qvtitlebar.h"

using namespace qvaccessible;

namespace {

// Its right edge is left of its left edge, so isValidRect rejects it; it stands for "no
// rectangle", for example for hidden items.
const QvRect kNoRect(0, 0, -1, -1);

QvMap<const QvMetaClass*, QvAccessibleFactory>& factories() {
    // Never deleted, so the map stays usable even during static destruction.
    static auto* const map = new QvMap<const QvMetaClass*, QvAccessibleFactory>;
    return *map;
}

std::mutex& factoriesLock() {
    static std::mutex lock;
    return lock;
}

bool isValidRect(const QvRect& r) {
    return r.right >= r.left && r.bottom >= r.top;
}

// The edges are inclusive, so (0,0,9,9) and (9,9,20,20) intersect because they share one pixel.
bool intersects(const QvRect& a, const QvRect& b) {
    return isValidRect(a) && isValidRect(b) && a.left <= b.right && b.left <= a.right &&
           a.top <= b.bottom && b.top <= a.bottom;
}

// Integer halves: (0,0,9,9) gives (4,4).
QvPoint centre(const QvRect& r) {
    return QvPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

QvGraphicsItem* asItem(QvRttiObject* object) {
    return qv_cast<QvGraphicsItem>(object);
}

// The item's top-left corner on the screen, through its scene's first view.
QvPoint toScreen(const QvGraphicsItem* item, const QvPointF& local) {
    // Maps any local point, not only the corner. Without a view the truncated scene point is
    // returned as if it were on the screen.
    const QvPointF scenePos = item->mapToScene(local);
    QvGraphicsScene* scene = item->scene();
    if (!scene || scene->views().isEmpty())
        return QvPoint(static_cast<int>(scenePos.x), static_cast<int>(scenePos.y));
    QvGraphicsView* view = scene->views().first();
    const QvPointF viewPos = view->mapFromScene(scenePos);
    return view->mapToGlobal(QvPoint(static_cast<int>(viewPos.x), static_cast<int>(viewPos.y)));
}

QvPoint fromScreen(const QvGraphicsItem* item, const QvPoint& screen) {
    QvGraphicsScene* scene = item->scene();
    QvPointF scenePos(screen.x, screen.y);
    if (scene && !scene->views().isEmpty()) {
        QvGraphicsView* view = scene->views().first();
        const QvPoint viewPos = view->mapFromGlobal(screen);
        scenePos = view->mapToScene(QvPointF(viewPos.x, viewPos.y));
    }
    const QvPointF local = item->mapFromScene(scenePos);
    // floor rather than truncation keeps points left of or above the item negative: -0.5 gives -1,
    // not 0.
    return QvPoint(static_cast<int>(std::floor(local.x)), static_cast<int>(std::floor(local.y)));
}

// The digits of the value with two decimals, no point and no sign, as the
// C runtime's fixed conversion gives them.
QvString fixedDigits(double value) {
    // Room for the integer digits of any finite double and the decimals.
    char buffer[400];
    // With two decimals, 42.5 gives "4250" and 100 gives "10000"; the decimal position and the
    // sign that fcvt_r reports are not used, and a nonzero return gives an empty string.
    int point = 0;
    int negative = 0;
    if (fcvt_r(value, 2, &point, &negative, buffer, sizeof(buffer)) != 0) return QvString(u"");
    return QvString(buffer);
}

bool isFrameWindow(const QvGraphicsItem* item) {
    return qv_cast<QvFrameWindow>(const_cast<QvGraphicsItem*>(item)) != nullptr;
}

// Keeps the visible children that are not frame windows, in childItems order; a null item gives an
// empty list.
QvVector<QvGraphicsItem*> countedChildren(const QvGraphicsItem* item) {
    QvVector<QvGraphicsItem*> out;
    if (!item) return out;
    for (QvGraphicsItem* child : item->childItems())
        if (child->isVisible() && !isFrameWindow(child)) out.append(child);
    return out;
}

QvAccessibleInterface* pushButtonInterface(QvRttiObject* object) {
    auto* button = qv_cast<QvPushButton>(object);
    if (!button) return nullptr;
    const QvString name = button->textItem() ? button->textItem()->text() : QvString(u"");
    return new QvAccessibleWidget(button, PushButtonRole, name);
}

}  // namespace

QvString qvaccessible::standardActionText(int action, int kind) {
    static const char16_t* const kNames[] = {
        u"Press",           u"SetFocus",        u"Increase",      u"Decrease",
        u"Accept",          u"Cancel",          u"Select",        u"ClearSelection",
        u"RemoveSelection", u"ExtendSelection", u"AddToSelection"};
    // Only actions -1 to -11 have texts, and action -n names kNames[n - 1]: -3 picks the third
    // entry.
    if (action > -1 || action < -11) return QvString(u"");
    if (kind == Name) return QvString(kNames[-action - 1]);
    if (kind == Description && action == SetFocus) return QvString(u"Passes focus to this widget");
    if (kind == Accelerator && action == Press) return QvString(u"Space");
    return QvString(u"");
}

QvAccessibleInterface::~QvAccessibleInterface() = default;

QvString QvAccessibleObject::actionText(int action, int kind, int child) const {
    // Child entries and kinds outside the range Name to Accelerator get no text.
    if (child != 0 || kind < Name || kind > Accelerator) return QvString(u"");
    return standardActionText(action, kind);
}

// ---- registry ----

void qvInstallAccessibleFactory(const QvMetaClass* meta, QvAccessibleFactory factory) {
    // Null arguments are ignored, and the first factory installed for a class wins; later ones for
    // the same class are dropped.
    if (!meta || !factory) return;
    std::lock_guard<std::mutex> hold(factoriesLock());
    if (!factories().contains(meta)) factories().insert(meta, factory);
}

void qvInstallFrameworkAccessibleFactories() {
    qvInstallAccessibleFactory(QvPushButton::staticMetaClass(), &pushButtonInterface);
}

QvAccessibleInterface* qvQueryAccessibleInterface(QvRttiObject* object) {
    if (!object) return nullptr;
    // Walks from the object's own class up through its parents. The lock is held only for the
    // lookup and not while the factory runs, so a factory can query again without deadlocking on
    // the non-recursive mutex.
    for (const QvMetaClass* meta = object->metaClass(); meta; meta = meta->parent()) {
        QvAccessibleFactory factory = nullptr;
        {
            std::lock_guard<std::mutex> hold(factoriesLock());
            if (factories().isEmpty()) break;
            factory = factories().value(meta, nullptr);
        }
        // The nearest class with a factory decides: if that factory returns null, no ancestor's
        // factory is tried and the fallbacks below apply.
        if (factory) {
            if (QvAccessibleInterface* made = factory(object)) return made;
            break;
        }
    }
    // The fallbacks cover frame windows, other graphics items and the application; any other
    // object gets null.
    if (QvGraphicsItem* item = asItem(object)) {
        if (isFrameWindow(item)) return new QvAccessibleFrameWindow(item);
        return new QvAccessibleWidget(item);
    }
    if (qv_cast<QvApplication>(object)) return new QvAccessibleApplication(object);
    return nullptr;
}

// ---- QvAccessibleWidget ----

QvAccessibleWidget::QvAccessibleWidget(QvGraphicsItem* item, int role, const QvString& name)
    : QvAccessibleObject(item), storedName(name), role_(role) {}

QvGraphicsItem* QvAccessibleWidget::item() const {
    return asItem(object());
}

QvVector<QvGraphicsItem*> QvAccessibleWidget::accessibleChildren() const {
    return countedChildren(item());
}

QvVector<QvGraphicsItem*> QvAccessibleFrameWindow::accessibleChildren() const {
    auto* window = qv_cast<QvFrameWindow>(item());
    if (!window) return {};
    // Indices follow this order: background layer, then the window's own children, then the popup
    // layer. When only the middle list has entries, it is returned as it is.
    const QvVector<QvGraphicsItem*> a = countedChildren(window->backgroundItem());
    const QvVector<QvGraphicsItem*> b = countedChildren(window);
    const QvVector<QvGraphicsItem*> c = countedChildren(window->popupLayer());
    if (a.isEmpty() && c.isEmpty()) return b;
    QvVector<QvGraphicsItem*> all = a;
    for (QvGraphicsItem* i : b) all.append(i);
    for (QvGraphicsItem* i : c) all.append(i);
    return all;
}

int QvAccessibleWidget::childCount() const {
    return accessibleChildren().size();
}

int QvAccessibleWidget::indexOfChild(const QvAccessibleInterface* child) const {
    if (!child) return -1;
    QvGraphicsItem* target = asItem(child->object());
    const int at = target ? accessibleChildren().indexOf(target) : -1;
    // One-based, so a child found at list position 0 is index 1, and -1 means it was not found.
    return at < 0 ? -1 : at + 1;
}

// Inclusive screen rect: an item at (100,50) that is 80 by 20 gives (100,50,179,69). Width and
// height are truncated to ints.
QvRect QvAccessibleWidget::rect(int) const {
    QvGraphicsItem* i = item();
    if (!i || !i->isVisible()) return kNoRect;
    const QvPoint p = toScreen(i, QvPointF(0, 0));
    const int w = static_cast<int>(i->width());
    const int h = static_cast<int>(i->height());
    return QvRect(p.x, p.y, p.x + w - 1, p.y + h - 1);
}

// Returns -1 outside this item or when it is hidden, 0 inside it but over no child, and otherwise
// the first child in list order whose half-open box holds the point.
int QvAccessibleWidget::childAt(int x, int y) const {
    QvGraphicsItem* i = item();
    if (!i || !i->isVisible()) return -1;
    const QvRect r = rect(0);
    if (x < r.left || x > r.right || y < r.top || y > r.bottom) return -1;
    const QvPoint local = fromScreen(i, QvPoint(x, y));
    const QvVector<QvGraphicsItem*> children = accessibleChildren();
    for (int n = 0; n < children.size(); ++n) {
        QvGraphicsItem* c = children.at(n);
        if (!c->isVisible() || isFrameWindow(c)) continue;
        // Children of the window's other layers map from their own parent.
        const QvPointF inParent =
            c->parentItem() == i
                ? QvPointF(local.x, local.y)
                : c->parentItem()->mapFromScene(i->mapToScene(QvPointF(local.x, local.y)));
        const QvRectF g(c->x(), c->y(), c->width(), c->height());
        if (inParent.x >= g.x && inParent.x < g.x + g.width && inParent.y >= g.y &&
            inParent.y < g.y + g.height)
            return n + 1;
    }
    return 0;
}

int QvAccessibleWidget::role(int child) const {
    if (child > 0) {
        const QvVector<QvGraphicsItem*> children = accessibleChildren();
        if (child > children.size()) return 0;
        // A temporary interface for the child answers for itself and is then deleted; an index
        // past the end gives 0.
        QvAccessibleInterface* iface = qvQueryAccessibleInterface(children.at(child - 1));
        const int r = iface ? iface->role(0) : 0;
        delete iface;
        return r;
    }
    QvGraphicsItem* i = item();
    if (!i) return 0;
    // The class tests come first and the first match wins, so the role given to the constructor
    // only applies to items of none of these classes.
    if (qv_cast<QvPushButton>(i)) return PushButtonRole;
    if (qv_cast<QvLabel>(i)) return StaticTextRole;
    if (qv_cast<QvSimpleEdit>(i)) return EditableTextRole;
    if (qv_cast<QvProgressBar>(i)) return ProgressBarRole;
    if (qv_cast<QvScrollBar>(i)) return ScrollBarRole;
    if (qv_cast<QvTitleBar>(i)) return TitleBarRole;
    if (qv_cast<QvImageWidget>(i)) return DiagramRole;
    return role_;
}

int QvAccessibleWidget::state(int child) const {
    QvGraphicsItem* i = item();
    if (child > 0 || !i) return 0;
    int s = 0;
    if (!i->isVisible()) s |= Invisible;
    if (i->focusPolicy() != 0) s |= Focusable;
    if (i->hasFocus()) s |= Focused;
    if (!i->isEnabled()) s |= Unavailable;
    if (auto* window = qv_cast<QvFrameWindow>(i)) {
        if (window->flags() & QvGraphicsItem::AcceptsDrag) s |= Moveable;
        if (window->testAttribute(QvFrameWindow::Resizable)) s |= Sizeable;
    }
    return s;
}

QvString QvAccessibleWidget::text(int kind, int child) const {
    QvGraphicsItem* i = item();
    if (!i) return QvString(u"");
    switch (kind) {
        case Name: {
            // The item's own accessible name beats the stored name. Description below checks the
            // stored text first.
            if (!i->accessibleName().isEmpty()) return i->accessibleName();
            if (!storedName.isEmpty()) return storedName;
            if (child == 0)
                if (auto* window = qv_cast<QvFrameWindow>(i)) return window->windowTitle();
            return QvString(u"NoNameWidget");
        }
        case Description:
            if (!storedDescription.isEmpty()) return storedDescription;
            if (!i->accessibleDescription().isEmpty()) return i->accessibleDescription();
            return i->descriptionFallback();
        case Value: {
            if (!storedValue.isEmpty()) return storedValue;
            if (auto* simple = qv_cast<QvGraphicsSimpleTextItem>(i)) return simple->text();
            // The label text follows with no separator, for example "CheckedAgree".
            if (auto* box = qv_cast<QvCheckBox>(i)) {
                QvString v(box->isChecked() ? u"Checked" : u"Unchecked");
                if (box->textItem()) v.append(box->textItem()->text());
                return v;
            }
            if (auto* button = qv_cast<QvPushButton>(i))
                return button->textItem() ? button->textItem()->text() : QvString(u"");
            if (auto* edit = qv_cast<QvSimpleEdit>(i)) {
                const QvString plain = edit->document()->toPlainText();
                return plain.isNull() ? QvString(u"") : plain;
            }
            if (auto* bar = qv_cast<QvProgressBar>(i)) return fixedDigits(bar->value());
            return QvString(u"");
        }
        case Help:
            if (!storedHelp.isEmpty()) return storedHelp;
            return i->accessibleHelp();
        case Accelerator:
            return storedAccelerator;
        default:
            return QvString(u"");
    }
}

// The stored value is kept for every item, so text(Value) returns it afterwards. A simple edit
// also has its document replaced, and an Inserted text-edit event is sent to it.
void QvAccessibleWidget::setValue(const QvString& text) {
    storedValue = text;
    if (auto* edit = qv_cast<QvSimpleEdit>(item())) {
        QvTextDocument* doc = edit->document();
        doc->clear();
        doc->insertText(text);
        QvTextEditEvent event(QvTextEditEvent::Inserted, 0);
        edit->sendEvent(&event);
    }
}

QvString QvAccessibleWidget::actionText(int action, int kind, int child) const {
    // DefaultAction is described as SetFocus.
    return QvAccessibleObject::actionText(action == DefaultAction ? SetFocus : action, kind, child);
}

// Disabled items, child entries and actions other than DefaultAction and SetFocus are refused. A
// frame window is activated, a check box is toggled without taking focus, and anything else that
// accepts focus gets focus plus a synthetic click, sent through the scene's first view if there is
// one.
bool QvAccessibleWidget::doAction(int action, int child, const QvVector<QvVariant>&) {
    QvGraphicsItem* i = item();
    if ((action != DefaultAction && action != SetFocus) || child != 0 || !i || !i->isEnabled())
        return false;
    if (auto* window = qv_cast<QvFrameWindow>(i)) {
        QvWindow* native = window->nativeWindow();
        if (!native || !native->qwindow()) return false;
        native->qwindow()->requestActivate();
        return true;
    }
    if (auto* box = qv_cast<QvCheckBox>(i)) {
        box->setChecked(!box->isChecked());
        return true;
    }
    if (i->focusPolicy() == 0) return false;
    i->setFocus();
    QvMouseClickedEvent clicked(i);
    QvGraphicsScene* scene = i->scene();
    if (scene && !scene->views().isEmpty())
        scene->views().first()->sendEvent(&clicked);
    else
        i->sendEvent(&clicked);
    return true;
}

QvAccessibleInterface* QvAccessibleWidget::parentInterface() const {
    QvGraphicsItem* i = item();
    if (!i) return nullptr;
    if (QvGraphicsItem* parent = i->parentItem()) return qvQueryAccessibleInterface(parent);
    return qvQueryAccessibleInterface(QvApplication::instance());
}

// Also asks the other object for its relation back to this one. asking_ is set around that call,
// so when the other object calls relationTo on this one in turn, it gets 0 at once and the
// recursion stops at depth two.
int QvAccessibleWidget::relationTo(int child, const QvAccessibleInterface* other,
                                   int otherChild) const {
    if (asking_ || !other || !other->object()) return 0;
    QvGraphicsItem* r = item();
    if (!r) return 0;
    QvGraphicsItem* o = asItem(other->object());
    int relation = 0;
    if (QvGraphicsScene* scene = r->scene()) {
        // FocusChild applies only when this item is the scene's focus item and the other is this
        // item or one of its ancestors.
        if (scene->focusItem() == r && o && (o == r || o->isAncestorOf(r))) relation |= FocusChild;
    }
    asking_ = other;
    const int back = other->relationTo(otherChild, this, child);
    asking_ = nullptr;
    // Relations the other reports are turned around: being Controlled by it makes this its
    // Controller, and a Label relation makes this Labelled.
    if (back & Controlled) relation |= Controller;
    if (back & Label) relation |= Labelled;
    if (!o) return relation;
    if (o == r) {
        if (child == 0 && otherChild == 0) return relation | Self;
        if (child == 0 && otherChild > 0) return relation | Ancestor;
        if (child > 0 && otherChild == 0) return relation | Child;
        return relation;
    }
    // The other item is the parent: Child. Different parents: ancestry decides. The same parent:
    // sibling, with the geometry below.
    if (o == r->parentItem()) return relation | Child;
    if (o->parentItem() != r->parentItem()) {
        if (o->isAncestorOf(r)) return relation | Descendant;
        if (r->isAncestorOf(o)) return relation | Ancestor;
        return relation;
    }
    relation |= Sibling;
    const QvRect mine = rect(0);
    const QvRect theirs = other->rect(0);
    if (!isValidRect(mine) || !isValidRect(theirs)) return relation;
    if (intersects(mine, theirs)) {
        // qvSiblingBelow(o, r) chooses between Covers and Covered; the relation is only set when
        // both siblings are visible.
        if (r->isVisible() && o->isVisible()) relation |= qvSiblingBelow(o, r) ? Covers : Covered;
    } else {
        const QvPoint a = centre(mine);
        const QvPoint b = centre(theirs);
        // Flags can combine, for example Left|Up; centres equal on an axis add nothing for that
        // axis.
        if (a.x < b.x) relation |= Left;
        if (a.x > b.x) relation |= Right;
        if (a.y < b.y) relation |= Up;
        if (a.y > b.y) relation |= Down;
    }
    return relation;
}

// Candidates are visible siblings whose centre lies strictly on the requested side. Distance runs
// from the middle of this item's facing edge to the middle of the candidate's opposite edge; the
// smallest wins and ties keep the earlier sibling. Example for Right: mine (0,0,9,9) gives from
// (9,5), a candidate (20,0,29,9) gives to (20,5), and the distance is 11.
int QvAccessibleWidget::geometricNavigate(int relation, QvAccessibleInterface** out) const {
    QvGraphicsItem* i = item();
    QvGraphicsItem* parent = i ? i->parentItem() : nullptr;
    if (!parent) return -1;
    const QvRect mine = rect(0);
    const QvPoint c = centre(mine);
    // The middle of the facing edge and of the candidate's opposite edge.
    const auto facing = [&](const QvRect& r, int rel, bool own) {
        const int w = r.right - r.left + 1;
        const int h = r.bottom - r.top + 1;
        const int midX = r.left + w / 2;
        const int midY = r.top + h / 2;
        const bool top = (rel == Up) == own;
        const bool left = (rel == Left) == own;
        if (rel == Up || rel == Down) return QvPoint(midX, top ? r.top : r.bottom);
        return QvPoint(left ? r.left : r.right, midY);
    };
    const QvPoint from = facing(mine, relation, true);
    QvGraphicsItem* best = nullptr;
    int bestDistance = 100000;
    for (QvGraphicsItem* candidate : countedChildren(parent)) {
        if (candidate == i) continue;
        QvAccessibleInterface* iface = qvQueryAccessibleInterface(candidate);
        const QvRect r = iface ? iface->rect(0) : kNoRect;
        delete iface;
        if (!isValidRect(r)) continue;
        const QvPoint cc = centre(r);
        const bool side = (relation == Up && cc.y < c.y) || (relation == Down && cc.y > c.y) ||
                          (relation == Left && cc.x < c.x) || (relation == Right && cc.x > c.x);
        if (!side) continue;
        const QvPoint to = facing(r, relation, false);
        const double dx = to.x - from.x;
        const double dy = to.y - from.y;
        const int distance = static_cast<int>(std::sqrt(dx * dx + dy * dy));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    if (!best) return -1;
    *out = qvQueryAccessibleInterface(best);
    return *out ? 0 : -1;
}

// Returns 0 when *out was set and -1 otherwise. *out is cleared first, so it is null on every
// failure.
int QvAccessibleWidget::navigate(int relation, int entry, QvAccessibleInterface** out) const {
    if (!out) return -1;
    *out = nullptr;
    QvGraphicsItem* i = item();
    if (!i) return -1;
    switch (relation) {
        case Self:
            *out = qvQueryAccessibleInterface(i);
            break;
        // Entry 1 is the parent. An entry one past the top-level item reaches the application:
        // with parent P at top level, entry 2 gives the application and entry 3 gives nothing.
        case Ancestor: {
            if (entry < 1) return -1;
            QvGraphicsItem* a = i;
            int steps = 0;
            while (a && steps < entry) {
                a = a->parentItem();
                ++steps;
                if (!a) break;
            }
            if (a && steps == entry) {
                *out = qvQueryAccessibleInterface(a);
            } else {
                // One step past the top-level item is the application.
                int depth = 0;
                for (QvGraphicsItem* p = i->parentItem(); p; p = p->parentItem()) ++depth;
                if (depth == entry - 1)
                    *out = qvQueryAccessibleInterface(QvApplication::instance());
            }
            break;
        }
        case Child: {
            const QvVector<QvGraphicsItem*> children = accessibleChildren();
            if (entry >= 1 && entry <= children.size())
                *out = qvQueryAccessibleInterface(children.at(entry - 1));
            break;
        }
        case Sibling: {
            // Sibling indices are the parent's child indices, so this item appears among them at
            // its own position.
            QvAccessibleInterface* parent = parentInterface();
            if (!parent) return -1;
            const int r = parent->navigate(Child, entry, out);
            delete parent;
            return r;
        }
        case Up:
        case Down:
        case Left:
        case Right:
            return geometricNavigate(relation, out);
        case Covers:
        case Covered: {
            // Scans the parent's raw childItems, not the counted list. Covers looks only at
            // siblings after this one and Covered only at those before it, returning the entry-th
            // visible one that overlaps.
            QvGraphicsItem* parent = i->parentItem();
            if (!parent || entry < 1) return -1;
            const QvRect mine = rect(0);
            const QvVector<QvGraphicsItem*>& siblings = parent->childItems();
            int found = 0;
            bool after = false;  // past this item in stacking order
            for (QvGraphicsItem* s : siblings) {
                if (s == i) {
                    after = true;
                    continue;
                }
                if (!s->isVisible() || after != (relation == Covers)) continue;
                QvAccessibleInterface* iface = qvQueryAccessibleInterface(s);
                const bool hit = iface && intersects(iface->rect(0), mine);
                // Ownership of the interface passes to the caller; rejected interfaces are
                // deleted.
                if (hit && ++found == entry) {
                    *out = iface;
                    return 0;
                }
                delete iface;
            }
            return -1;
        }
        case FocusChild: {
            // This item if it has focus, otherwise the scene's focus item when it lies inside this
            // item's subtree; an item with no scene finds nothing.
            if (i->hasFocus()) {
                *out = qvQueryAccessibleInterface(i);
                break;
            }
            QvGraphicsScene* scene = i->scene();
            QvGraphicsItem* focus = scene ? scene->focusItem() : nullptr;
            if (focus && (focus == i || i->isAncestorOf(focus)))
                *out = qvQueryAccessibleInterface(focus);
            break;
        }
        case Label: {
            QvGraphicsItem* parent = i->parentItem();
            if (!parent || entry < 1) return -1;
            int found = 0;
            // Counts the siblings, this item included, that report a Label relation toward this
            // item; the parent, if it does too, counts as one more after them.
            for (QvGraphicsItem* s : parent->childItems()) {
                QvAccessibleInterface* iface = qvQueryAccessibleInterface(s);
                if (iface && (iface->relationTo(0, this, 0) & Label) && ++found == entry) {
                    *out = iface;
                    return 0;
                }
                delete iface;
            }
            QvAccessibleInterface* p = qvQueryAccessibleInterface(parent);
            if (p && (p->relationTo(0, this, 0) & Label) && found + 1 == entry) {
                *out = p;
                return 0;
            }
            delete p;
            return -1;
        }
        default:
            return -1;
    }
    return *out ? 0 : -1;
}

// ---- QvAccessibleApplication ----

QvVector<QvGraphicsItem*> QvAccessibleApplication::topLevelWindows() const {
    QvVector<QvGraphicsItem*> out;
    auto* app = qv_cast<QvApplication>(object());
    if (!app) return out;
    for (auto it = app->windows().constBegin(); it != app->windows().constEnd(); ++it) {
        QvWindow* native = it.key();
        QvGraphicsView* view = native ? native->view() : nullptr;
        QvGraphicsScene* scene = view ? view->scene() : nullptr;
        auto* window =
            scene ? qv_cast<QvFrameWindow>(static_cast<QvGraphicsItem*>(scene->userData(6)))
                  : nullptr;
        // The window layer makes no tool windows, the types left out here.
        if (window) out.append(window);
    }
    return out;
}

QvGraphicsItem* QvAccessibleApplication::activeWindow() const {
    // Checks for a running QGuiApplication before asking it for the focus window.
    QWindow* focus = QGuiApplication::instance() ? QGuiApplication::focusWindow() : nullptr;
    if (!focus) return nullptr;
    for (QvGraphicsItem* item : topLevelWindows()) {
        // topLevelWindows only ever yields QvFrameWindow items, and this static_cast relies on
        // that.
        auto* window = static_cast<QvFrameWindow*>(item);
        if (window->nativeWindow() && window->nativeWindow()->qwindow() == focus) return window;
    }
    return nullptr;
}

int QvAccessibleApplication::childCount() const {
    return topLevelWindows().size();
}

int QvAccessibleApplication::indexOfChild(const QvAccessibleInterface* child) const {
    QvGraphicsItem* target = child ? asItem(child->object()) : nullptr;
    const int at = target ? topLevelWindows().indexOf(target) : -1;
    return at < 0 ? -1 : at + 1;
}

int QvAccessibleApplication::relationTo(int child, const QvAccessibleInterface* other,
                                        int otherChild) const {
    QvRttiObject* o = other ? other->object() : nullptr;
    if (!o) return 0;
    if (o == object()) {
        if (child == 0 && otherChild == 0) return Self;
        if (child == 0 && otherChild > 0) return Ancestor;
        if (child > 0 && otherChild == 0) return Child;
        return 0;
    }
    if (QvGraphicsItem* item = asItem(o))
        for (QvGraphicsItem* window : topLevelWindows())
            if (window == item || window->isAncestorOf(item)) return Ancestor;
    return 0;
}

// Returns -1, not 0, when no window contains the point; the first matching window in order wins.
int QvAccessibleApplication::childAt(int x, int y) const {
    const QvVector<QvGraphicsItem*> windows = topLevelWindows();
    for (int n = 0; n < windows.size(); ++n) {
        QvAccessibleInterface* iface = qvQueryAccessibleInterface(windows.at(n));
        const QvRect r = iface ? iface->rect(0) : kNoRect;
        delete iface;
        if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) return n + 1;
    }
    return -1;
}

int QvAccessibleApplication::navigate(int relation, int entry, QvAccessibleInterface** out) const {
    if (!out) return -1;
    *out = nullptr;
    if (relation == Self) {
        *out = qvQueryAccessibleInterface(object());
    } else if (relation == Child) {
        const QvVector<QvGraphicsItem*> windows = topLevelWindows();
        if (entry >= 1 && entry <= windows.size())
            *out = qvQueryAccessibleInterface(windows.at(entry - 1));
    } else if (relation == FocusChild) {
        if (QvGraphicsItem* active = activeWindow()) *out = qvQueryAccessibleInterface(active);
    }
    return *out ? 0 : -1;
}

QvString QvAccessibleApplication::text(int kind, int) const {
    if (kind == Name) {
        auto* active = static_cast<QvFrameWindow*>(activeWindow());
        return active ? active->windowTitle() : QvString(u"");
    }
    if (kind == Description) return qvLocalFilePath(QvUrl(QvString(u"bin:")));
    return QvString(u"");
}

int QvAccessibleApplication::state(int) const {
    return activeWindow() ? Focused : 0;
}

QvString QvAccessibleApplication::actionText(int action, int kind, int child) const {
    // Actions 0 and 1 are both described as activation; any other action falls back to the
    // standard texts.
    if ((action == 0 || action == 1) && child == 0) {
        if (kind == Name) return QvString(u"Activate");
        if (kind == Description) return QvString(u"Activates the program's main window");
        return QvString(u"");
    }
    return QvAccessibleObject::actionText(action, kind, child);
}

// Activates the focused window, or otherwise the first top-level window; it only requests
// activation and returns false when there is no native window.
bool QvAccessibleApplication::doAction(int action, int, const QvVector<QvVariant>&) {
    if (action != 0 && action != 1) return false;
    auto* window = static_cast<QvFrameWindow*>(activeWindow());
    if (!window) {
        const QvVector<QvGraphicsItem*> windows = topLevelWindows();
        if (windows.isEmpty()) return false;
        window = static_cast<QvFrameWindow*>(windows.first());
    }
    QvWindow* native = window->nativeWindow();
    if (!native || !native->qwindow()) return false;
    native->qwindow()->requestActivate();
    return true;
}
