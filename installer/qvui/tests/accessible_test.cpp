// Accessible interfaces of a frame window and its widgets: children, roles,
// names, values, states, rectangles, navigation, actions, and interfaces
// that outlive their items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/qvui/core/qvmetaclass.h"
#include "installer/qvui/gui/qvevent.h"
#include "installer/qvui/gui/qveventhandler.h"
#include "installer/qvui/gui/qvgraphicsscene.h"
#include "installer/qvui/gui/qvtextdocument.h"
#include "installer/qvui/platform/qvapplication.h"
#include "installer/qvui/tests/fake_clock.h"
#include "installer/qvui/tests/gui_app.h"
#include "installer/qvui/tests/qv_printers.h"
#include "installer/qvui/widgets/qvaccessible.h"
#include "installer/qvui/widgets/qvframewindow.h"
#include "installer/qvui/widgets/qvgraphicsitems.h"
#include "installer/qvui/widgets/qvlabel.h"
#include "installer/qvui/widgets/qvmessagebox.h"
#include "installer/qvui/widgets/qvprogressbar.h"
#include "installer/qvui/widgets/qvpushbutton.h"
#include "installer/qvui/widgets/qvsimpleedit.h"

namespace {

using namespace qvaccessible;

// Narrows each code unit to a char so results can be compared with string literals; this only
// works for ASCII text like that used here.
std::string str(const QvString& s) {
    std::string out;
    for (int i = 0; i < s.length(); ++i) out.push_back(static_cast<char>(s.at(i)));
    return out;
}

// Counts clicks on the fixture's button; each fixture constructor resets it.
int g_clicks = 0;

// The frame window is never shown and no application object is made. Its five children are built
// in order: a push button, a check box, a line edit holding "C:/Program", a progress bar at 0.5,
// and a plain rect item. The tests use the window's own accessible interface.
struct AccessibleTest : ::testing::Test {
    static void SetUpTestSuite() {
        qvtest::guiApp();
        qvRegisterFrameworkClasses();
        // As the application object does (the registry lives until the
        // process ends, so every test here sees it).
        qvInstallFrameworkAccessibleFactories();
    }
    AccessibleTest() {
        g_clicks = 0;
        window->setWindowTitle(QvString(u"Setup"));
        button = new QvPushButton(window);
        button->setPos(20, 20);
        button->setText(QvString(u"OK"));
        button->eventHandler()->addEventCallback(
            QvMouseClickedEvent::staticMetaClass(),
            [](QvGraphicsItem*, QvSceneEvent*) { ++g_clicks; });
        box = new QvCheckBox(window);
        box->setPos(20, 80);
        box->setText(QvString(u"Agree"));
        edit = new QvLineEdit(window);
        edit->setPos(200, 20);
        edit->document()->insertText(QvString(u"C:/Program"));
        bar = new QvProgressBar(window);
        bar->setPos(200, 80);
        // The bar's value is a fraction reported as a percentage: 0.5 reads "50", and 0.37 later
        // reads "37".
        bar->setValue(0.5);
        plain = new QvGraphicsRectItem(window);
        plain->setGeometry(400, 200, 10, 10);
        // The fixture owns this interface and deletes it before the window it describes.
        iface = qvQueryAccessibleInterface(window);
    }
    // Focus is cleared first, the interface goes before its window, and the clock is settled to
    // run any timers left over.
    ~AccessibleTest() override {
        window->windowScene()->setFocusItem(nullptr, 0);
        delete iface;
        delete window;
        clock.settle();
    }
    // The interface of child n of the window.
    QvAccessibleInterface* child(int n) {
        QvAccessibleInterface* out = nullptr;
        EXPECT_EQ(iface->navigate(Child, n, &out), 0);
        return out;
    }

    QvFakeClock clock;
    // Made by the member initializer, so the window exists before the constructor body adds
    // children to it.
    QvFrameWindow* window = new QvFrameWindow;
    QvPushButton* button;
    QvCheckBox* box;
    QvLineEdit* edit;
    QvProgressBar* bar;
    QvGraphicsRectItem* plain;
    QvAccessibleInterface* iface;
};

// Checks the window's identity, role, name, state and five children, then shows that names, values
// and the child count follow changes made to the widgets.
TEST_F(AccessibleTest, TheWindowAndItsChildren) {
    ASSERT_NE(iface, nullptr);
    EXPECT_TRUE(iface->isValid());
    EXPECT_EQ(iface->object(), static_cast<QvRttiObject*>(static_cast<QvGraphicsItem*>(window)));
    EXPECT_EQ(iface->role(0), ClientRole);
    EXPECT_EQ(str(iface->text(Name, 0)), "Setup");
    EXPECT_EQ(iface->state(0), Focusable | Moveable | Sizeable);
    EXPECT_EQ(iface->childCount(), 5);
    struct Expect {
        int role;
        const char* name;
        const char* value;
    } expect[] = {
        {PushButtonRole, "OK", "OK"},  // named by the buttons' factory
        {PushButtonRole, "Agree", "UncheckedAgree"},
        {EditableTextRole, "NoNameWidget", "C:/Program"},
        {ProgressBarRole, "NoNameWidget", "50"},
        {ClientRole, "NoNameWidget", ""},
    };
    // Index 0 means the interface itself, as in role(0); iface->role(n) answers for child n.
    // Ancestor 1 returns a new interface on the window, so it is compared by object() and then
    // deleted.
    for (int n = 1; n <= 5; ++n) {
        QvAccessibleInterface* c = child(n);
        ASSERT_NE(c, nullptr) << n;
        EXPECT_EQ(iface->role(n), expect[n - 1].role) << n;
        EXPECT_EQ(c->role(0), expect[n - 1].role) << n;
        EXPECT_EQ(str(c->text(Name, 0)), expect[n - 1].name) << n;
        // Values follow each widget. The button gives its text; the check box gives its check
        // state before its text, "UncheckedAgree"; the edit gives its document text; the bar gives
        // its percentage; the plain item gives an empty value.
        EXPECT_EQ(str(c->text(Value, 0)), expect[n - 1].value) << n;
        EXPECT_EQ(iface->indexOfChild(c), n);
        QvAccessibleInterface* parent = nullptr;
        EXPECT_EQ(c->navigate(Ancestor, 1, &parent), 0);
        ASSERT_NE(parent, nullptr);
        EXPECT_EQ(parent->object(), iface->object());
        delete parent;
        delete c;
    }
    // Out of range: role(9) gives 0, and navigating to child 6 returns -1 and leaves the result
    // null.
    EXPECT_EQ(iface->role(9), 0);
    QvAccessibleInterface* none = nullptr;
    EXPECT_EQ(iface->navigate(Child, 6, &none), -1);
    EXPECT_EQ(none, nullptr);

    // Named items, a hidden one, values that follow their widgets.
    button->setAccessibleName(QvString(u"okButton"));
    box->setChecked(true);
    bar->setValue(0.37);
    plain->setVisible(false);
    EXPECT_EQ(iface->childCount(), 4);
    QvAccessibleInterface* b = child(1);
    EXPECT_EQ(str(b->text(Name, 0)), "okButton");
    delete b;
    QvAccessibleInterface* c = child(2);
    EXPECT_EQ(str(c->text(Value, 0)), "CheckedAgree");
    delete c;
    QvAccessibleInterface* p = child(4);
    EXPECT_EQ(str(p->text(Value, 0)), "37");
    delete p;
}

// Checks that focus and enablement show in state, that rectangles and hit tests use inclusive
// edges offset by the frame, that a hidden item reads as empty and Invisible, and that a label has
// no state and no action.
TEST_F(AccessibleTest, StatesRectanglesAndHitTests) {
    QvAccessibleInterface* b = child(1);
    EXPECT_EQ(b->state(0), Focusable);
    window->windowScene()->setFocusItem(button, 0);
    EXPECT_EQ(b->state(0), Focusable | Focused);
    window->windowScene()->setFocusItem(nullptr, 0);
    button->setEnabled(false);
    // Disabling adds Unavailable and keeps Focusable.
    EXPECT_EQ(b->state(0), Focusable | Unavailable);
    // Without a native window scene and screen coincide; the window is
    // inset by its frame margin.
    EXPECT_EQ(b->rect(0), QvRect(25, 25, 25 + 84 - 1, 25 + 30 - 1));
    // childAt gives the child number for a point on a child, 0 for a point inside the window but
    // on no child, and -1 outside the window.
    EXPECT_EQ(iface->childAt(30, 30), 1);
    EXPECT_EQ(iface->childAt(300, 300), 0);  // the window itself
    EXPECT_EQ(iface->childAt(-10, 5), -1);
    button->setVisible(false);
    // A hidden item has the empty rectangle (0, 0, -1, -1) and the Invisible bit.
    EXPECT_EQ(b->rect(0), QvRect(0, 0, -1, -1));
    EXPECT_EQ(b->state(0) & Invisible, Invisible);
    delete b;

    QvAccessibleInterface* label = nullptr;
    auto* text = new QvLabel(window);
    text->setText(QvString(u"Folder"));
    label = qvQueryAccessibleInterface(text);
    EXPECT_EQ(label->role(0), StaticTextRole);
    EXPECT_EQ(label->state(0), 0);  // never focusable
    EXPECT_FALSE(label->doAction(0, 0, {}));
    delete label;
}

// Action 0 on the button both clicks it and gives it focus. Action -1 and any call naming a child
// other than 0 are refused. A disabled button refuses everything, and action -2 on the check box
// checks it.
TEST_F(AccessibleTest, ActionsPressToggleAndRefuse) {
    QvAccessibleInterface* b = child(1);
    QvAccessibleInterface* c = child(2);
    EXPECT_EQ(str(b->actionText(0, Name, 0)), "SetFocus");
    EXPECT_EQ(str(b->actionText(-2, Description, 0)), "Passes focus to this widget");
    EXPECT_EQ(str(b->actionText(-1, Accelerator, 0)), "Space");
    EXPECT_EQ(str(b->actionText(-1, Name, 1)), "");
    EXPECT_TRUE(b->doAction(0, 0, {}));
    EXPECT_EQ(g_clicks, 1);
    EXPECT_EQ(window->windowScene()->focusItem(), button);
    EXPECT_FALSE(b->doAction(-1, 0, {}));  // only the default action and SetFocus
    EXPECT_FALSE(b->doAction(0, 1, {}));
    // Disabled, the button refuses action 0 and the count stays at 1.
    button->setEnabled(false);
    EXPECT_FALSE(b->doAction(0, 0, {}));
    EXPECT_EQ(g_clicks, 1);
    EXPECT_TRUE(c->doAction(-2, 0, {}));
    EXPECT_TRUE(box->isChecked());
    delete b;
    delete c;

    // Setting an edit's value goes through its document.
    QvAccessibleInterface* e = child(3);
    // The validator caps the document at six characters. setValue drops the earlier "C:/Program"
    // and passes the new text through the document's validators, so "D:/Games" becomes "D:/Gam".
    edit->document()->addValidater(new QvNumWidthDocValidater(6));
    edit->document()->validaters().last()->reset();
    e->setValue(QvString(u"D:/Games"));
    EXPECT_EQ(str(edit->document()->toPlainText()), "D:/Gam");
    delete e;
}

// A held interface outlives its item: it becomes invalid, its object is null, the window no longer
// finds it, and its holder can still delete it.
TEST_F(AccessibleTest, InterfacesOutliveTheirItems) {
    QvAccessibleInterface* b = child(1);
    EXPECT_EQ(iface->childCount(), 5);
    delete button;
    EXPECT_FALSE(b->isValid());
    EXPECT_EQ(b->object(), nullptr);
    EXPECT_EQ(iface->childCount(), 4);
    EXPECT_EQ(iface->indexOfChild(b), -1);
    delete b;
    // Made and dropped while items come and go.
    for (int i = 0; i < 20; ++i) {
        auto* item = new QvPushButton(window);
        QvAccessibleInterface* held = qvQueryAccessibleInterface(item);
        if (i % 2) delete item;
        EXPECT_EQ(held->isValid(), i % 2 == 0);
        delete held;
    }
}

// A message box on the popup layer counts as a window child only once it is visible. It comes
// after the window's five own children, as child 6.
TEST_F(AccessibleTest, PopupLayerChildrenFollowTheWindowsOwn) {
    auto* msg = new QvMessageBox(window->popupLayer());
    EXPECT_EQ(iface->childCount(), 5);  // hidden
    msg->setVisible(true);
    EXPECT_EQ(iface->childCount(), 6);
    QvAccessibleInterface* last = child(6);
    EXPECT_EQ(last->object(), static_cast<QvRttiObject*>(static_cast<QvGraphicsItem*>(msg)));
    delete last;
}

// Relations name where this interface sits relative to the other one, judged by comparing centres.
// Navigation by direction, by sibling number and by focus child is checked against them.
TEST_F(AccessibleTest, RelationsAndGeometricNavigation) {
    QvAccessibleInterface* b = child(1);  // (20, 20)
    QvAccessibleInterface* c = child(2);  // (20, 80): below the button
    QvAccessibleInterface* e = child(3);  // (200, 20): level with the button
    // Self toward itself, Child toward its parent, and the Ancestor bit from the parent toward the
    // child.
    EXPECT_EQ(b->relationTo(0, b, 0), Self);
    EXPECT_EQ(b->relationTo(0, iface, 0), Child);
    EXPECT_EQ(iface->relationTo(0, b, 0) & Ancestor, Ancestor);
    // Centres compared: the button's is higher than the box's, lower than
    // the edit's and left of it.
    EXPECT_EQ(b->relationTo(0, c, 0) & (Sibling | Up | Down), Sibling | Up);
    EXPECT_EQ(b->relationTo(0, e, 0), Sibling | Left | Down);
    auto* level = new QvPushButton(window);
    level->setPos(300, 20);
    QvAccessibleInterface* l = qvQueryAccessibleInterface(level);
    // A same-sized button at (300, 20) has its centre level with b's, so only Left is set.
    EXPECT_EQ(b->relationTo(0, l, 0), Sibling | Left);
    QvAccessibleInterface* found = nullptr;
    EXPECT_EQ(c->navigate(Up, 1, &found), 0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->object(), b->object());
    delete found;
    // Level is no candidate: up from the other button is only the edit.
    EXPECT_EQ(l->navigate(Up, 1, &found), 0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->object(), e->object());
    delete found;
    // Navigating Right from b finds the edit at x 200, not the button at x 300.
    EXPECT_EQ(b->navigate(Right, 1, &found), 0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->object(), e->object());
    delete found;
    delete l;
    // Sibling numbers count the parent's children from 1, including b itself, so sibling 3 is the
    // edit.
    EXPECT_EQ(b->navigate(Sibling, 3, &found), 0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->object(), e->object());
    delete found;
    window->windowScene()->setFocusItem(edit, 0);
    EXPECT_EQ(iface->navigate(FocusChild, 1, &found), 0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->object(), e->object());
    delete found;
    delete b;
    delete c;
    delete e;
}

// Stacking order decides Covers and Covered between overlapping siblings: the item with the higher
// z covers the other, even when it was made first. Navigating Covers finds the item on top;
// navigating Covered finds the one below it.
TEST_F(AccessibleTest, CoversAndCoveredFollowTheStackingOrder) {
    // The older item is raised above the one that overlaps it.
    auto* under = new QvGraphicsRectItem(window);
    // The 10 by 10 item at (405, 205) overlaps plain at (400, 200) by 5 by 5.
    under->setGeometry(405, 205, 10, 10);
    plain->setZValue(1);
    QvAccessibleInterface* top = qvQueryAccessibleInterface(plain);
    QvAccessibleInterface* below = qvQueryAccessibleInterface(under);
    EXPECT_EQ(top->relationTo(0, below, 0), Sibling | Covers);
    EXPECT_EQ(below->relationTo(0, top, 0), Sibling | Covered);
    struct Case {
        QvAccessibleInterface* from;
        int relation;
        QvGraphicsItem* found;
    } cases[] = {
        {below, Covers, plain},
        {top, Covered, under},
        {top, Covers, nullptr},
        {below, Covered, nullptr},
    };
    for (const Case& c : cases) {
        QvAccessibleInterface* found = nullptr;
        EXPECT_EQ(c.from->navigate(c.relation, 1, &found), c.found ? 0 : -1) << c.relation;
        EXPECT_EQ(found ? found->object() : nullptr, static_cast<QvRttiObject*>(c.found))
            << c.relation;
        delete found;
    }
    delete top;
    delete below;
}

// The application's description text equals its applicationFolder().
TEST(AccessibleApplication, TheDescriptionIsTheProgramsFolder) {
    qvtest::guiApp();
    QvApplication app;
    QvAccessibleInterface* top = qvQueryAccessibleInterface(&app);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(str(top->text(Description, 0)), str(app.applicationFolder()));
    delete top;
}

// With one window shown, the application is the ApplicationRole root with exactly that window as
// child 1. Navigating Ancestor from a top-level layer reaches the application at step 1 and fails
// at steps 2 and 0.
TEST(AccessibleApplication, WindowsAndTheTopOfTheTree) {
    qvtest::guiApp();
    QvFakeClock clock;
    {
        QvApplication app;
        QvFrameWindow window;
        window.setWindowTitle(QvString(u"Setup"));
        auto* button = new QvPushButton(&window);
        button->setText(QvString(u"Install"));
        window.show();
        QvAccessibleInterface* top = qvQueryAccessibleInterface(&app);
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->role(0), ApplicationRole);
        EXPECT_EQ(top->childCount(), 1);
        EXPECT_EQ(str(top->actionText(0, Name, 0)), "Activate");
        QvAccessibleInterface* w = nullptr;
        EXPECT_EQ(top->navigate(Child, 1, &w), 0);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(top->indexOfChild(w), 1);
        EXPECT_EQ(top->relationTo(0, w, 0), Ancestor);
        // The application's factory names buttons by their text.
        QvAccessibleInterface* b = qvQueryAccessibleInterface(button);
        EXPECT_EQ(str(b->text(Name, 0)), "Install");
        EXPECT_EQ(b->role(0), PushButtonRole);
        // Ancestor 1 of a top-level item is the application; 2 is none.
        QvAccessibleInterface* layer = qvQueryAccessibleInterface(window.fullContentLayer());
        QvAccessibleInterface* up = nullptr;
        EXPECT_EQ(layer->navigate(Ancestor, 1, &up), 0);
        ASSERT_NE(up, nullptr);
        EXPECT_EQ(up->object(), static_cast<QvRttiObject*>(&app));
        delete up;
        EXPECT_EQ(layer->navigate(Ancestor, 2, &up), -1);
        EXPECT_EQ(layer->navigate(Ancestor, 0, &up), -1);
        delete layer;
        delete b;
        delete w;
        delete top;
        window.close();
        // Settled inside the scope while the window and app still exist, then again after both are
        // destroyed, to drain what their destruction queued.
        clock.settle();
    }
    clock.settle();
}

}  // namespace
