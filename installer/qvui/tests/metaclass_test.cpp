/*
 * Tests the runtime class registry. It checks that the framework's classes register in a fixed
 * order with their parents and with either a four-character id or a serial id. It also checks
 * lookup by name and by id, kind checks and qv_cast along the hierarchy, and that an id clash
 * keeps the first class and is logged. Further tests show that class factories return pool memory
 * sized to the instance, and that named properties reach registered accessors or, for unknown
 * names, a per-object value. Registration is triggered by the first touch of any meta class, or by
 * qvRegisterFrameworkClasses(), which the tests call again without effect on the order.
 */
#include <gtest/gtest.h>

#include <string>

#include "installer/qvui/core/qvmempool.h"
#include "installer/qvui/core/qvmetaclass.h"
#include "installer/qvui/gui/qvevent.h"
#include "installer/qvui/gui/qveventhandler.h"
#include "installer/qvui/gui/qvgraphicsitem.h"
#include "installer/qvui/kernel/qvanimation.h"
#include "installer/qvui/kernel/qvtimer.h"
#include "platform/win/debugout.h"

namespace {

// Builds a QvString from a UTF-8 literal, for names and property keys.
QvString u(const char* s) {
    return QvString::fromUtf8(s);
}

// Keeps only the low byte of each code unit. This is enough for the ASCII class names these tests
// compare.
std::string narrow(const QvString& s) {
    std::string out;
    for (int i = 0; i < s.length(); ++i) out.push_back(static_cast<char>(s.at(i)));
    return out;
}

// The framework's classes in registration order: name, four-character id
// ("" for a serial id), parent.
const struct {
    // Expected class name as registered.
    const char* name;
    // Four characters packed by fourCC, or empty when the class takes the next serial id.
    const char* id;
    // Expected parent name; empty only for the root class.
    const char* parent;
} kClasses[] = {
    {"QvRttiObject", "QROT", ""},
    {"QvAbstractAnimation", "AANN", "QvRttiObject"},
    {"QvVariantAnimation", "VANN", "QvAbstractAnimation"},
    {"QvPropertyAnimation", "PPAN", "QvVariantAnimation"},
    {"QvApplication", "QAPP", "QvRttiObject"},
    {"QvAssignLib", "ASLB", "QvRttiObject"},
    {"QvCharFormat", "CFMT", "QvRttiObject"},
    {"QvCursor", "CUOR", "QvRttiObject"},
    {"QvDocumentValidater", "DVER", "QvRttiObject"},
    {"QvEditEventListener", "EELR", "QvDocumentValidater"},
    {"QvNumWidthDocValidater", "NDVR", "QvDocumentValidater"},
    {"QvEvent", "", "QvRttiObject"},
    {"QvSceneEvent", "", "QvEvent"},
    {"QvCharEvent", "", "QvSceneEvent"},
    {"QvEraseBkgndEvent", "", "QvSceneEvent"},
    {"QvEventAcceptedEvent", "", "QvSceneEvent"},
    {"QvFocusEvent", "", "QvSceneEvent"},
    {"QvFocusGainEvent", "", "QvFocusEvent"},
    {"QvFocusInEvent", "", "QvFocusEvent"},
    {"QvFocusOutEvent", "", "QvFocusEvent"},
    {"QvHoverEvent", "", "QvSceneEvent"},
    {"QvHoverEnterEvent", "", "QvHoverEvent"},
    {"QvHoverGainEvent", "", "QvHoverEvent"},
    {"QvHoverLeaveEvent", "", "QvHoverEvent"},
    {"QvKeyEvent", "", "QvSceneEvent"},
    {"QvKeyDownEvent", "", "QvKeyEvent"},
    {"QvKeyUpEvent", "", "QvKeyEvent"},
    {"QvMouseEvent", "", "QvSceneEvent"},
    {"QvDragDropEvent", "", "QvMouseEvent"},
    {"QvMouseClickedEvent", "", "QvMouseEvent"},
    {"QvMouseDbClickEvent", "", "QvMouseEvent"},
    {"QvMouseDownEvent", "", "QvMouseEvent"},
    {"QvMouseHoverEvent", "", "QvMouseEvent"},
    {"QvMouseLeaveEvent", "", "QvMouseEvent"},
    {"QvMouseMoveEvent", "", "QvMouseEvent"},
    {"QvMouseUpEvent", "", "QvMouseEvent"},
    {"QvMouseWheelEvent", "", "QvMouseEvent"},
    {"QvSceneMouseEvent", "", "QvMouseEvent"},
    {"QvMouseNcToClientEvent", "", "QvSceneEvent"},
    {"QvPaintEvent", "", "QvSceneEvent"},
    {"QvSceneDragEvent", "", "QvSceneEvent"},
    {"QvDragEndEvent", "", "QvSceneDragEvent"},
    {"QvDragMoveEvent", "", "QvSceneDragEvent"},
    {"QvDragStartEvent", "", "QvSceneDragEvent"},
    {"QvUpdateHoverEvent", "", "QvSceneEvent"},
    {"QvWidgetEvent", "", "QvSceneEvent"},
    {"QvCheckBoxEvent", "", "QvWidgetEvent"},
    {"QvMessageBoxEvent", "", "QvWidgetEvent"},
    {"QvTextEditEvent", "", "QvWidgetEvent"},
    {"QvWinEventBase", "", "QvSceneEvent"},
    {"QvMoveEvent", "", "QvWinEventBase"},
    {"QvResizeEvent", "", "QvWinEventBase"},
    {"QvWinCommandEventBase", "", "QvWinEventBase"},
    {"QvWinCommandEvent", "", "QvWinCommandEventBase"},
    {"QvWinSysCommandEvent", "", "QvWinCommandEventBase"},
    {"QvWinEvent", "", "QvWinEventBase"},
    {"QvNcHitTestEvent", "", "QvWinEvent"},
    {"QvWinOnShowEvent", "", "QvWinEventBase"},
    {"QvWindowEvent", "", "QvWinEventBase"},
    {"QvEventHandler", "EHER", "QvRttiObject"},
    {"QvItemEventHandler", "IEHR", "QvEventHandler"},
    {"QvDefaultItemEventHandler", "DIEH", "QvItemEventHandler"},
    {"QvWidgetEventHandler", "QVEH", "QvDefaultItemEventHandler"},
    {"QvCheckBoxEventHandler", "CBER", "QvWidgetEventHandler"},
    {"QvScrollBarEventHandler", "SBEH", "QvWidgetEventHandler"},
    {"QvSimpleEditEventHandler", "SEER", "QvWidgetEventHandler"},
    {"QvSceneEventHandler", "SEHR", "QvEventHandler"},
    {"QvDefaultSceneEventHandler", "DSEH", "QvSceneEventHandler"},
    {"QvViewEventHandler", "VEHR", "QvEventHandler"},
    {"QvDefaultViewEventHandler", "DVEH", "QvViewEventHandler"},
    {"QvEventSignalDispatch", "ESDH", "QvRttiObject"},
    {"QvGraphicsItem", "ITEM", "QvRttiObject"},
    {"QvBasePositioner", "GBPR", "QvGraphicsItem"},
    {"QvColumnPositioner", "GCPR", "QvBasePositioner"},
    {"QvRowPositioner", "GRPR", "QvBasePositioner"},
    {"QvGraphicsEditText", "GETT", "QvGraphicsItem"},
    {"QvGraphicsFrameItem", "QGFM", "QvGraphicsItem"},
    {"QvGraphicsMarginsPixmapItem", "GMPP", "QvGraphicsItem"},
    {"QvGraphicsPixmapItem", "GPPM", "QvGraphicsItem"},
    {"QvGraphicsRectItem", "GRTM", "QvGraphicsItem"},
    {"QvGraphicsSimpleTextItem", "GSTM", "QvGraphicsItem"},
    {"QvWidgetItem", "WTIM", "QvGraphicsItem"},
    {"QvFrameWindow", "FWOW", "QvWidgetItem"},
    {"QvImageWidget", "IEWT", "QvWidgetItem"},
    {"QvLabel", "LAEL", "QvWidgetItem"},
    {"QvMessageBox", "MBOX", "QvWidgetItem"},
    {"QvProgressBar", "PSBR", "QvWidgetItem"},
    {"QvPushButton", "PBTN", "QvWidgetItem"},
    {"QvCheckBox", "CBOX", "QvPushButton"},
    {"QvScrollArea", "SLAA", "QvWidgetItem"},
    {"QvScrollBar", "SLBR", "QvWidgetItem"},
    {"QvSimpleEdit", "SEIT", "QvWidgetItem"},
    {"QvLineEdit", "LEIT", "QvSimpleEdit"},
    {"QvTitleBar", "TEAR", "QvWidgetItem"},
    {"QvGraphicsScene", "QGSE", "QvRttiObject"},
    {"QvGraphicsSceneIndex", "GSIX", "QvRttiObject"},
    {"QvGraphicsSceneLinearIndex", "SLIX", "QvGraphicsSceneIndex"},
    {"QvGraphicsView", "QGVW", "QvRttiObject"},
    {"QvInputFocusPainter", "IFPR", "QvRttiObject"},
    {"QvResourceLib", "RLIB", "QvRttiObject"},
    {"QvResourceMapping", "RMNG", "QvRttiObject"},
    {"QvResourceMappingDLL", "RMLL", "QvResourceMapping"},
    {"QvResourceMappingFile", "RMFE", "QvResourceMapping"},
    {"QvTextCursor", "QTCR", "QvRttiObject"},
    {"QvTextDocument", "TDNT", "QvRttiObject"},
    {"QvTextFormat", "TFAT", "QvRttiObject"},
    {"QvTextLayoutEngine", "TLEE", "QvRttiObject"},
    {"QvTimer", "TIMR", "QvRttiObject"},
    {"QvWindow", "WINW", "QvRttiObject"},
    {"QvWindowAdapter", "WAER", "QvRttiObject"},
};

// Packs the first character into the top byte: "ITEM" gives 0x49, 0x54, 0x45, 0x4D, that is
// 0x4954454D.
std::uint32_t fourCC(const char* id) {
    return std::uint32_t(std::uint8_t(id[0])) << 24 | std::uint32_t(std::uint8_t(id[1])) << 16 |
           std::uint32_t(std::uint8_t(id[2])) << 8 | std::uint8_t(id[3]);
}

// Touching QvEvent first must still produce the full ordered table.
TEST(QvMetaClass, FrameworkClassesInOrder) {
    // Any first touch runs the ordered registration.
    const QvMetaClass* event = QvEvent::staticMetaClass();
    qvRegisterFrameworkClasses();
    const auto& classes = QvMetaClassRegistry::instance().classes();
    // At least 110 entries are required, because test classes registered later may follow the
    // framework's.
    ASSERT_GE(classes.size(), 110);
    EXPECT_EQ(std::size(kClasses), 110u);
    std::uint32_t serial = 0;
    // serial starts at 0 and is pre-incremented, so QvEvent, the first class without a
    // four-character id, gets 1. This is checked again through the pointer taken before
    // registration.
    for (int i = 0; i < 110; ++i) {
        const auto& want = kClasses[i];
        const QvMetaClass* m = classes.at(i);
        SCOPED_TRACE(want.name);
        EXPECT_EQ(narrow(m->name()), want.name);
        EXPECT_EQ(m->parent() ? narrow(m->parent()->name()) : "", want.parent);
        if (*want.id) {
            EXPECT_EQ(m->id(), fourCC(want.id));
        } else {
            EXPECT_EQ(m->id(), ++serial);  // serial ids in registration order, from 1
        }
        // Both lookups must return the same meta class object, so name and id stay unique across
        // the framework's classes.
        EXPECT_EQ(QvMetaClassRegistry::instance().find(m->name()), m);
        EXPECT_EQ(QvMetaClassRegistry::instance().findId(m->id()), m);
    }
    EXPECT_EQ(event->id(), 1u);
    EXPECT_EQ(qvFourCC("ITEM"), 0x4954454Du);
    EXPECT_EQ(QvGraphicsItem::staticMetaClass()->id(), 0x4954454Du);
    EXPECT_EQ(QvMetaClassRegistry::instance().find(u("QvNoSuchClass")), nullptr);
}

class ItemSub : public QvGraphicsItem {
    QV_RTTI(ItemSub)
};
QV_RTTI_IMPL(ItemSub, QvGraphicsItem, 0)

TEST(QvMetaClass, CastsAndInherits) {
    QvGraphicsItem item;
    ItemSub sub;
    QvMouseDownEvent down;
    QvKeyUpEvent keyUp;
    QvWidgetEventHandler handler;
    const struct {
        QvRttiObject* object;
        const QvMetaClass* meta;
        bool kind;
    } cases[] = {
        {&item, QvGraphicsItem::staticMetaClass(), true},
        {&item, QvRttiObject::staticMetaClass(), true},
        {&item, ItemSub::staticMetaClass(), false},       // down
        {&sub, QvGraphicsItem::staticMetaClass(), true},  // up
        {&down, QvMouseEvent::staticMetaClass(), true},
        {&down, QvSceneEvent::staticMetaClass(), true},
        {&down, QvMouseUpEvent::staticMetaClass(), false},  // sideways
        {&down, QvKeyEvent::staticMetaClass(), false},
        {&keyUp, QvKeyEvent::staticMetaClass(), true},
        {&handler, QvItemEventHandler::staticMetaClass(), true},
        {&handler, QvGraphicsItem::staticMetaClass(), false},
    };
    // The pointer overload and the name overload of inherits must agree on every case.
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.object->metaClass()->name()) + " as " + narrow(c.meta->name()));
        EXPECT_EQ(c.object->inherits(c.meta), c.kind);
        EXPECT_EQ(c.object->inherits(c.meta->name()), c.kind);
    }
    // qv_cast returns the object when it is of the requested kind and nullptr otherwise, including
    // for a null input.
    QvRttiObject* asRoot = &sub;
    EXPECT_EQ(qv_cast<ItemSub>(asRoot), &sub);
    EXPECT_EQ(qv_cast<QvGraphicsItem>(asRoot), &sub);
    EXPECT_EQ(qv_cast<ItemSub>(static_cast<QvRttiObject*>(&item)), nullptr);
    EXPECT_EQ(qv_cast<QvMouseUpEvent>(static_cast<QvSceneEvent*>(&down)), nullptr);
    EXPECT_EQ(qv_cast<QvGraphicsItem>(static_cast<QvRttiObject*>(nullptr)), nullptr);
    // A class known only by name: a class name never registered matches nothing.
    EXPECT_FALSE(item.inherits(u("QvPushButton")));
    EXPECT_FALSE(item.inherits(u("NotAClass")));
    EXPECT_FALSE(QvGraphicsItem::staticMetaClass()->isKindOf(nullptr));
}

// An installer class that reuses the check box's id.
class SetupCheckBox : public QvGraphicsItem {
    QV_RTTI(SetupCheckBox)
};
QV_RTTI_IMPL(SetupCheckBox, QvGraphicsItem, qvFourCC("CBOX"))

TEST(QvMetaClass, IdClashKeepsTheFirstAndIsLogged) {
    // Framework classes are registered first, so the clash falls on SetupCheckBox rather than on
    // QvCheckBox.
    qvRegisterFrameworkClasses();
    // The capture is set up before SetupCheckBox's meta class is first asked for, because exactly
    // one message naming it and "CBOX" is expected.
    win::DebugOutputCapture debug;
    const QvMetaClass* mine = SetupCheckBox::staticMetaClass();
    const QvMetaClass* framework = QvMetaClassRegistry::instance().find(u("QvCheckBox"));
    ASSERT_NE(framework, nullptr);
    // Both classes carry the id, but lookup by id returns the framework class, the first one
    // registered. Lookup by name still finds the installer class.
    EXPECT_EQ(mine->id(), framework->id());
    EXPECT_EQ(QvMetaClassRegistry::instance().findId(qvFourCC("CBOX")), framework);
    EXPECT_EQ(QvMetaClassRegistry::instance().find(u("SetupCheckBox")), mine);
    ASSERT_EQ(debug.texts().size(), 1u);
    EXPECT_NE(debug.texts()[0].find("SetupCheckBox"), std::string::npos);
    EXPECT_NE(debug.texts()[0].find("CBOX"), std::string::npos);
    // Its meta class still works.
    SetupCheckBox box;
    EXPECT_TRUE(box.inherits(mine));
    EXPECT_TRUE(box.inherits(QvGraphicsItem::staticMetaClass()));
}

// create() allocates from the pool, so the block is a pool block whose bin size is at least the
// instance size and less than 32 bytes above it.
TEST(QvMetaClass, FactoriesGivePoolMemoryOfTheInstanceSize) {
    const QvMetaClass* meta = QvMouseDownEvent::staticMetaClass();
    EXPECT_EQ(meta->instanceSize(), sizeof(QvMouseDownEvent));
    QvRttiObject* event = meta->create();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->metaClass(), meta);
    EXPECT_TRUE(qvpool::isPoolBlock(event));
    EXPECT_GE(mp_size(event), meta->instanceSize());
    EXPECT_LT(mp_size(event), meta->instanceSize() + 32);
    delete event;
    // Abstract classes and classes without a public default constructor have
    // no factory.
    EXPECT_EQ(QvAbstractAnimation::staticMetaClass()->create(), nullptr);
    EXPECT_EQ(QvMetaClassRegistry::instance().find(u("QvInputFocusPainter"))->create(), nullptr);
    // Items are pool objects too (large ones from the pool's heap path).
    QvRttiObject* item = QvGraphicsItem::staticMetaClass()->create();
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->inherits(QvGraphicsItem::staticMetaClass()));
    delete item;
}

// A class with a property of its own, as a message box has its "flash".
class Flashing : public QvGraphicsItem {
public:
    int flash = 0;
    // Returns this class's own table, so named lookups on a Flashing see flash as well as the item
    // properties.
    const QvPropertyTable& propertyTable() const override { return table(); }
    // The static flag makes registration run once for all instances. Item properties are
    // registered into the same table first, so opacity still works by name on this class. The
    // flash setter goes through toInt, so 3.7 is stored as 3.
    void registerProperties() const override {
        static bool done = false;
        if (done) return;
        done = true;
        registerItemProperties(table());
        table().registerProperty(QvString(u"flash"),
                                 new QvPropertyAccessor(
                                     [](QvRttiObject* o, const QvVariant& v) {
                                         static_cast<Flashing*>(o)->flash = v.toInt();
                                     },
                                     [](const QvRttiObject* o) {
                                         return QvVariant(static_cast<const Flashing*>(o)->flash);
                                     }));
    }

private:
    // Allocated once and never destroyed, so the table stays valid for as long as the program
    // runs.
    static QvPropertyTable& table() {
        static QvPropertyTable* const t = new QvPropertyTable;
        return *t;
    }
};

// A setter converts the variant to the property's type: 3.7 becomes int 3, and int 1 becomes
// opacity 1.0, read back as a Double.
TEST(QvMetaClass, NamedProperties) {
    Flashing box;
    box.setProperty(u("flash"), QvVariant(3.7));
    EXPECT_EQ(box.flash, 3);
    EXPECT_EQ(box.property(u("flash")).toInt(), 3);
    box.setProperty(u("opacity"), QvVariant(0.25));
    EXPECT_EQ(box.opacity(), 0.25);

    QvGraphicsItem item;
    item.setProperty(u("opacity"), QvVariant(0.5));
    EXPECT_EQ(item.opacity(), 0.5);
    item.setProperty(u("opacity"), QvVariant(1));
    EXPECT_EQ(item.opacity(), 1.0);
    EXPECT_EQ(item.property(u("opacity")).type(), QvVariant::Double);
    EXPECT_TRUE(item.hasProperty(u("opacity")));

    // A name without a registered accessor reads as a null variant until set. It is then stored on
    // the object, and a later set replaces it even with a value of another type.
    EXPECT_FALSE(item.hasProperty(u("tag")));
    EXPECT_TRUE(item.property(u("tag")).isNull());
    item.setProperty(u("tag"), QvVariant(u("seven")));
    EXPECT_TRUE(item.hasProperty(u("tag")));
    EXPECT_TRUE(item.property(u("tag")).toString() == u("seven"));
    item.setProperty(u("tag"), QvVariant(7));
    EXPECT_EQ(item.property(u("tag")).toInt(), 7);
}

}  // namespace
