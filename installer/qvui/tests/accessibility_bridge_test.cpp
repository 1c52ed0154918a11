// The accessibility bridge: a frame window and the widget gallery walked
// through Qt's accessibility layer offscreen, the cache of item interfaces,
// and the dispatch face's member table.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QAccessible>
#include <QtGui/QWindow>

#include <functional>
#include <set>
#include <string>

#include "installer/qvui/core/qvmetaclass.h"
#include "installer/qvui/gui/qvevent.h"
#include "installer/qvui/gui/qveventhandler.h"
#include "installer/qvui/gui/qvgraphicsscene.h"
#include "installer/qvui/gui/qvtextdocument.h"
#include "installer/qvui/platform/qvapplication.h"
#include "installer/qvui/platform/qvwindow.h"
#include "installer/qvui/tests/fake_clock.h"
#include "installer/qvui/tests/gallery/gallery.h"
#include "installer/qvui/tests/gui_app.h"
#include "installer/qvui/tests/qv_printers.h"
#include "installer/qvui/tests/scene_harness.h"
#include "installer/qvui/widgets/qvaccessible.h"
#include "installer/qvui/widgets/qvaccessiblebridge.h"
#include "installer/qvui/widgets/qvframewindow.h"
#include "installer/qvui/widgets/qvmessagebox.h"
#include "installer/qvui/widgets/qvpushbutton.h"
#include "installer/qvui/widgets/qvsimpleedit.h"

namespace {

using namespace qvdisp;

// Counts clicked events from the fixture's button; each fixture constructor resets it to 0, so a
// test can expect an exact count such as 1.
int g_clicks = 0;

// Frame window titled "Setup" holding, in creation order, a push button, a check box and a line
// edit. It is shown and settled once so that a native QWindow exists before any test asks Qt for
// its accessible interface.
struct BridgeTest : ::testing::Test {
    // Runs once for the whole suite. The bridge is installed before any QAccessible query, so Qt
    // resolves every window interface through it.
    static void SetUpTestSuite() {
        qvtest::guiApp();
        qvInstallAccessibilityBridge();
    }
    BridgeTest() {
        g_clicks = 0;
        window = new QvFrameWindow;
        window->setWindowTitle(QvString(u"Setup"));
        button = new QvPushButton(window);
        button->setPos(20, 20);
        button->setText(QvString(u"Install"));
        // Any path that raises a clicked event on the button lands in this callback, including the
        // accessibility press action, so g_clicks counts presses from every route.
        button->eventHandler()->addEventCallback(
            QvMouseClickedEvent::staticMetaClass(),
            [](QvGraphicsItem*, QvSceneEvent*) { ++g_clicks; });
        box = new QvCheckBox(window);
        box->setPos(20, 80);
        box->setText(QvString(u"Agree"));
        edit = new QvLineEdit(window);
        edit->setPos(200, 20);
        // The native window is read only after show() and one settle pass, so qwindow refers to
        // the window as shown.
        window->show();
        settle();
        qwindow = window->nativeWindow()->qwindow();
    }
    // Focus is cleared before the window closes and is deleted, so the scene keeps no focus
    // pointer into deleted items. The later settle and clock.settle() drain the posted work and
    // timers the close leaves behind.
    ~BridgeTest() override {
        window->windowScene()->setFocusItem(nullptr, 0);
        window->close();
        delete window;
        settle();
        clock.settle();
    }
    // One simulated frame: advance the fake clock by 16, let Qt process its queue, then run the
    // work posted to the fake clock.
    void settle() {
        clock.advance(16);
        QCoreApplication::processEvents();
        clock.runPosted();
    }

    QvFakeClock clock;
    // Declared after the clock, so it is destroyed first; the destructor body deletes the window
    // while the application still exists.
    QvApplication app;
    QvFrameWindow* window;
    QvPushButton* button;
    QvCheckBox* box;
    QvLineEdit* edit;
    // Stays null until the constructor reads it from the shown window.
    QWindow* qwindow = nullptr;
};

// Reads the window through Qt's public accessibility API: the root's role, name and state, its
// three children, their screen geometry, live states, the press action and the edit's value.
TEST_F(BridgeTest, TheWindowThroughQt) {
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(qwindow);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->object(), qwindow);
    EXPECT_EQ(root->role(), QAccessible::Client);
    EXPECT_EQ(root->text(QAccessible::Name), QStringLiteral("Setup"));
    EXPECT_TRUE(root->state().sizeable);
    // The children come in the order the widgets were made: button, check box, line edit.
    ASSERT_EQ(root->childCount(), 3);
    struct Expect {
        QAccessible::Role role;
        const char* name;
    } expect[] = {{QAccessible::Button, "Install"},
                  {QAccessible::Button, "Agree"},  // a check box is a push button
                  {QAccessible::EditableText, "NoNameWidget"}};
    // Each child must name root as its parent, and a second root->child(i) must return the same
    // pointer. This shows that child interfaces are cached rather than rebuilt on every call.
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* c = root->child(i);
        ASSERT_NE(c, nullptr) << i;
        EXPECT_EQ(c->role(), expect[i].role) << i;
        EXPECT_EQ(c->text(QAccessible::Name), QString::fromUtf8(expect[i].name)) << i;
        EXPECT_EQ(c->parent(), root) << i;
        EXPECT_EQ(root->indexOfChild(c), i);
        EXPECT_EQ(root->child(i), c) << "cached";
        EXPECT_EQ(c->window(), qwindow);
    }
    // Screen rectangles: the window's client origin plus the frame margin.
    const QPoint origin = qwindow->mapToGlobal(QPoint(0, 0));
    // Worked number: the button set at (20, 20) appears at origin + (25, 25), so the frame margin
    // adds 5 on each axis. The test sets no size, so 84 by 30 comes from the button itself.
    EXPECT_EQ(root->child(0)->rect(), QRect(origin + QPoint(25, 25), QSize(84, 30)));
    // The point origin + (30, 30) lies 5 pixels inside the button's corner, and childAt returns
    // the same cached interface as child(0).
    EXPECT_EQ(root->childAt(origin.x() + 30, origin.y() + 30), root->child(0));

    // States.
    QAccessibleInterface* b = root->child(0);
    // These interfaces are kept across the state changes below and must show each change, so state
    // is read live and not captured when the interface is made.
    QAccessibleInterface* c = root->child(1);
    QAccessibleInterface* e = root->child(2);
    EXPECT_TRUE(c->state().checkable);
    EXPECT_FALSE(c->state().checked);
    box->setChecked(true);
    EXPECT_TRUE(c->state().checked);
    window->windowScene()->setFocusItem(edit, 0);
    EXPECT_TRUE(e->state().focused);
    EXPECT_EQ(root->focusChild(), e);
    // A disabled button reports disabled and lists no action names. It is enabled again before the
    // press below.
    button->setEnabled(false);
    EXPECT_TRUE(b->state().disabled);
    EXPECT_TRUE(b->actionInterface()->actionNames().isEmpty());
    button->setEnabled(true);

    // Pressing through the action face clicks the button.
    QAccessibleActionInterface* action = b->actionInterface();
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->actionNames().contains(QAccessibleActionInterface::pressAction()));
    EXPECT_EQ(action->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
              QStringList{QStringLiteral("Space")});
    // The press reaches the clicked-event callback, so g_clicks goes from 0 to 1.
    action->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(g_clicks, 1);

    // The edit's value is its text, and setting it types through the document.
    e->setText(QAccessible::Value, QStringLiteral("D:/x"));
    EXPECT_EQ(e->text(QAccessible::Value), QStringLiteral("D:/x"));
}

// Deleting an item drops its interface from Qt's id registry and shrinks the bridge cache by
// exactly one. The window's child count falls from 3 to 2.
TEST_F(BridgeTest, AnItemsInterfaceGoesWithTheItem) {
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(qwindow);
    QAccessibleInterface* b = root->child(0);
    const QAccessible::Id id = QAccessible::uniqueId(b);
    // Measured after child(0) was fetched, so the button's interface is part of this count.
    const int cached = qvQtAccessibleCacheSize();
    ASSERT_EQ(QAccessible::accessibleInterface(id), b);
    delete button;
    EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
    EXPECT_EQ(qvQtAccessibleCacheSize(), cached - 1);
    EXPECT_EQ(root->childCount(), 2);
    // Items made and deleted while their interfaces are cached.
    for (int i = 0; i < 10; ++i) {
        auto* item = new QvPushButton(window);
        QAccessibleInterface* q = qvQtAccessibleForItem(item);
        ASSERT_NE(q, nullptr);
        EXPECT_TRUE(q->isValid());
        delete item;
    }
    EXPECT_EQ(qvQtAccessibleCacheSize(), cached - 1);
}

// Builds the widget gallery in a second frame window and walks the whole accessible tree
// depth-first. Every node needs a non-empty name and a role other than NoRole. Each gallery widget
// except the message box must be among the visited nodes.
TEST_F(BridgeTest, TheGalleryNamesEveryWidgetWithItsRole) {
    QvFrameWindow gallery;
    const qvgallery::Page page = qvgallery::build(&gallery);
    gallery.show();
    settle();
    QAccessibleInterface* root =
        QAccessible::queryAccessibleInterface(gallery.nativeWindow()->qwindow());
    ASSERT_NE(root, nullptr);
    std::set<QAccessibleInterface*> seen;
    int unnamed = 0;
    // A std::function lets the lambda call itself. The membership check below compares pointers,
    // so it depends on qvQtAccessibleForItem returning the same cached interface that the walk
    // collected.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* iface) {
        for (int i = 0; i < iface->childCount(); ++i) {
            QAccessibleInterface* c = iface->child(i);
            ASSERT_NE(c, nullptr);
            seen.insert(c);
            if (c->text(QAccessible::Name).isEmpty() || c->role() == QAccessible::NoRole) ++unnamed;
            walk(c);
        }
    };
    walk(root);
    EXPECT_EQ(unnamed, 0);
    for (QvGraphicsItem* widget : page.widgets) {
        if (widget == page.messageBox) continue;
        QAccessibleInterface* q = qvQtAccessibleForItem(widget);
        EXPECT_TRUE(seen.count(q)) << qvtest::nameOf(widget);
    }
    // The gallery is a stack object. It is closed and settled before it leaves scope, while the
    // fixture's window stays open.
    gallery.close();
    settle();
}

// Drives the dispatch face, qvAccessibleInvoke, from a table giving a member id, call flags and
// arguments, plus the expected return code, result type and content. It then checks the window-id
// face, an interface whose item is gone, and the lookup from name to id.
TEST_F(BridgeTest, DispatchTable) {
    QvAccessibleInterface* iface = qvQueryAccessibleInterface(window);
    ASSERT_NE(iface, nullptr);
    // With no focus item, the AccFocus row expects S_FALSE and an empty result.
    window->windowScene()->setFocusItem(nullptr, 0);
    const QPoint origin = qwindow->mapToGlobal(QPoint(0, 0));
    // number is compared only for Int results and text only for Text results; rows of other types
    // ignore both fields.
    struct Case {
        int id, flags;
        QvVector<QvVariant> args;
        std::int32_t code;
        Result::Type type;
        int number;
        const char* text;
    } cases[] = {
        {AccParent, PropertyGet, {}, S_OK, Result::Object, 0, ""},
        {AccChildCount, PropertyGet, {}, S_OK, Result::Int, 3, ""},
        {AccChild, PropertyGet, {QvVariant(1)}, S_OK, Result::Object, 0, ""},
        {AccChild, PropertyGet, {QvVariant(9)}, S_FALSE, Result::Empty, 0, ""},
        {AccChild, PropertyGet, {QvVariant()}, E_INVALIDARG, Result::Empty, 0, ""},
        {AccName, PropertyGet, {QvVariant(0)}, S_OK, Result::Text, 0, "Setup"},
        {AccValue, PropertyGet, {QvVariant(0)}, S_OK, Result::Text, 0, ""},
        {AccDescription, PropertyGet, {QvVariant(0)}, S_FALSE, Result::Empty, 0, ""},
        {AccRole, PropertyGet, {QvVariant(0)}, S_OK, Result::Int, 10, ""},
        {AccRole, PropertyGet, {QvVariant(7)}, S_OK, Result::Empty, 0, ""},
        {AccState,
         PropertyGet,
         {QvVariant(0)},
         S_OK,
         Result::Int,
         0x100000 | 0x40000 | 0x20000,
         ""},
        {AccHelp, PropertyGet, {QvVariant(0)}, S_FALSE, Result::Empty, 0, ""},
        {AccHelpTopic, PropertyGet, {QvVariant(0)}, DISP_E_MEMBERNOTFOUND, Result::Empty, 0, ""},
        {AccKeyboardShortcut, PropertyGet, {QvVariant(0)}, S_FALSE, Result::Empty, 0, ""},
        {AccFocus, PropertyGet, {}, S_FALSE, Result::Empty, 0, ""},
        {AccSelection, PropertyGet, {}, S_FALSE, Result::Empty, 0, ""},
        {AccDefaultAction, PropertyGet, {QvVariant(0)}, S_OK, Result::Text, 0, "SetFocus"},
        {AccSelect, Method, {QvVariant(0), QvVariant(0)}, S_FALSE, Result::Empty, 0, ""},
        {AccLocation, Method, {QvVariant(0)}, S_OK, Result::Empty, 0, ""},
        {AccNavigate, Method, {QvVariant(7), QvVariant(0)}, S_OK, Result::Object, 0, ""},
        {AccNavigate, Method, {QvVariant(5), QvVariant(3)}, S_FALSE, Result::Empty, 0, ""},
        {AccNavigate, Method, {QvVariant(5), QvVariant(1)}, S_OK, Result::Object, 0, ""},
        {AccNavigate, Method, {QvVariant(9), QvVariant(0)}, S_FALSE, Result::Empty, 0, ""},
        {AccHitTest,
         Method,
         {QvVariant(origin.x() + 300), QvVariant(origin.y() + 300)},
         S_OK,
         Result::Int,
         0,
         ""},
        {AccHitTest,
         Method,
         {QvVariant(origin.x() + 30), QvVariant(origin.y() + 30)},
         S_OK,
         Result::Object,
         0,
         ""},
        {AccHitTest,
         Method,
         {QvVariant(origin.x() - 50), QvVariant(origin.y())},
         S_FALSE,
         Result::Empty,
         0,
         ""},
        {AccDoDefaultAction, Method, {QvVariant(1)}, S_FALSE, Result::Empty, 0, ""},
        // Wrong flags and members.
        {AccName, Method, {QvVariant(0)}, DISP_E_MEMBERNOTFOUND, Result::Empty, 0, ""},
        {AccHitTest, PropertyGet, {}, DISP_E_MEMBERNOTFOUND, Result::Empty, 0, ""},
        {AccName,
         PropertyPut,
         {QvVariant(0), QvVariant(QvString(u"x"))},
         DISP_E_MEMBERNOTFOUND,
         Result::Empty,
         0,
         ""},
        {-4999, PropertyGet, {}, DISP_E_MEMBERNOTFOUND, Result::Empty, 0, ""},
        {-5019, Method, {}, DISP_E_MEMBERNOTFOUND, Result::Empty, 0, ""},
    };
    // location is filled only for AccLocation. The test deletes r.object after every row, which
    // frees the interface handed back by an Object result; for other rows the pointer is null and
    // the delete does nothing.
    for (const Case& c : cases) {
        Result r;
        QvVector<int> location;
        EXPECT_EQ(qvAccessibleInvoke(iface, c.id, c.flags, c.args, &r, &location), c.code) << c.id;
        EXPECT_EQ(r.type, c.type) << c.id;
        if (c.type == Result::Int) {
            EXPECT_EQ(r.number, c.number) << c.id;
        }
        if (c.type == Result::Text) {
            std::string t;
            // Each code unit is narrowed to a char, which is enough for the ASCII texts in the
            // table.
            for (int i = 0; i < r.text.length(); ++i) t.push_back(static_cast<char>(r.text.at(i)));
            EXPECT_EQ(t, c.text) << c.id;
        }
        if (c.id == AccLocation) {
            ASSERT_EQ(location.size(), 4);
            EXPECT_EQ(location.at(2), 630);  // the window item, inside the frame margin
            EXPECT_EQ(location.at(3), 470);
        }
        delete r.object;
    }
    Result r;
    // A null result pointer is refused with E_INVALIDARG before any member runs.
    EXPECT_EQ(qvAccessibleInvoke(iface, AccParent, PropertyGet, {}, nullptr), E_INVALIDARG);
    // The window face, then an interface whose window is gone.
    void* id = nullptr;
    // The window's interface reports the window's native id. A button's interface gives E_FAIL
    // while the button lives and E_UNEXPECTED once it is deleted.
    EXPECT_EQ(qvAccessibleWindowId(iface, &id), S_OK);
    EXPECT_EQ(id, window->winId());
    QvAccessibleInterface* b = qvQueryAccessibleInterface(button);
    EXPECT_EQ(qvAccessibleWindowId(b, &id), E_FAIL);
    EXPECT_EQ(qvAccessibleInvoke(b, AccRole, PropertyGet, {QvVariant(0)}, &r), S_OK);
    EXPECT_EQ(r.number, 43);
    delete button;
    EXPECT_EQ(qvAccessibleWindowId(b, &id), E_UNEXPECTED);
    // Ids run downward from AccParent to AccDoDefaultAction. The five method members are called
    // with Method flags and the rest as property gets, and each call on the dead interface yields
    // E_FAIL. AccHelpTopic is skipped because the table shows it gives DISP_E_MEMBERNOTFOUND even
    // on a live interface.
    for (int dispId = AccParent; dispId >= AccDoDefaultAction; --dispId) {
        const bool method = dispId == AccDoDefaultAction || dispId == AccHitTest ||
                            dispId == AccNavigate || dispId == AccLocation || dispId == AccSelect;
        if (dispId == AccHelpTopic) continue;
        EXPECT_EQ(qvAccessibleInvoke(b, dispId, method ? Method : PropertyGet, {QvVariant(0)}, &r),
                  E_FAIL)
            << dispId;
    }
    // Interfaces from qvQueryAccessibleInterface belong to the caller; b is deleted after its item
    // is already gone.
    delete b;
    delete iface;

    int dispId = 0;
    // The lookup is case-sensitive: "accName" gives its id, while "accname" gives
    // DISP_E_UNKNOWNNAME.
    EXPECT_EQ(idOfName(QvString(u"accName"), &dispId), S_OK);
    EXPECT_EQ(dispId, -5003);
    EXPECT_EQ(idOfName(QvString(u"accname"), &dispId), DISP_E_UNKNOWNNAME);
}

}  // namespace
