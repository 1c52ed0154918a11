// The framework's classes in their registration order, which fixes the
// serial ids of the classes without a four-character id (the first event
// class gets 1). A class whose code is not part of this library yet is
// entered by name, id and parent, without a factory; its entry is switched
// to the class's own staticMetaClass when the class arrives.
#include <cstdint>

#include "installer/qvui/core/qvassignlib.h"
#include "installer/qvui/core/qvmetaclass.h"
#include "installer/qvui/core/qvresourcelib.h"
#include "installer/qvui/gui/qvcursor.h"
#include "installer/qvui/gui/qvdefaulthandlers.h"
#include "installer/qvui/gui/qvevent.h"
#include "installer/qvui/gui/qveventhandler.h"
#include "installer/qvui/gui/qvgraphicsitem.h"
#include "installer/qvui/gui/qvgraphicsscene.h"
#include "installer/qvui/gui/qvgraphicssceneindex.h"
#include "installer/qvui/gui/qvgraphicsview.h"
#include "installer/qvui/kernel/qvanimation.h"
#include "installer/qvui/kernel/qvtimer.h"
#include "installer/qvui/platform/qvapplication.h"
#include "installer/qvui/platform/qvwindow.h"

namespace {

// One row of the table holds the class name as a UTF-16 string, its id, its parent class's name
// and the function returning its meta class.
struct ClassEntry {
    const char16_t* name;
    std::uint32_t id;  // 0: serial
    const char16_t* parent;
    const QvMetaClass* (*meta)();  // null: not in this library yet
};

// Stringizes the class and parent names and prefixes each with u"" so the literals become char16_t
// strings. The meta pointer is the class's own staticMetaClass, so one of the included headers
// must declare the class.
#define QV_CLASS(Name, Id, Parent) \
    { u"" #Name, Id, u"" #Parent, &Name::staticMetaClass }
// Builds the same row without a meta function, for a class that is entered in the registry by
// name, id and parent alone.
#define QV_PENDING(Name, Id, Parent) \
    { u"" #Name, Id, u"" #Parent, nullptr }

// Parents must come before their children. A pending row looks its parent up by name in the
// registry during the walk, so that parent must already be entered; QvDocumentValidater precedes
// QvEditEventListener, and QvPushButton precedes QvCheckBox. The root is written out by hand
// because its parent is null, which the macros cannot produce.
const ClassEntry kFrameworkClasses[] = {
    {u"QvRttiObject", qvFourCC("QROT"), nullptr, &QvRttiObject::staticMetaClass},
    QV_CLASS(QvAbstractAnimation, qvFourCC("AANN"), QvRttiObject),
    QV_CLASS(QvVariantAnimation, qvFourCC("VANN"), QvAbstractAnimation),
    QV_CLASS(QvPropertyAnimation, qvFourCC("PPAN"), QvVariantAnimation),
    QV_CLASS(QvApplication, qvFourCC("QAPP"), QvRttiObject),
    QV_CLASS(QvAssignLib, qvFourCC("ASLB"), QvRttiObject),
    QV_PENDING(QvCharFormat, qvFourCC("CFMT"), QvRttiObject),
    QV_CLASS(QvCursor, qvFourCC("CUOR"), QvRttiObject),
    QV_PENDING(QvDocumentValidater, qvFourCC("DVER"), QvRttiObject),
    QV_PENDING(QvEditEventListener, qvFourCC("EELR"), QvDocumentValidater),
    QV_PENDING(QvNumWidthDocValidater, qvFourCC("NDVR"), QvDocumentValidater),
    QV_CLASS(QvEvent, 0, QvRttiObject),
    QV_CLASS(QvSceneEvent, 0, QvEvent),
    QV_CLASS(QvCharEvent, 0, QvSceneEvent),
    QV_CLASS(QvEraseBkgndEvent, 0, QvSceneEvent),
    QV_CLASS(QvEventAcceptedEvent, 0, QvSceneEvent),
    QV_CLASS(QvFocusEvent, 0, QvSceneEvent),
    QV_CLASS(QvFocusGainEvent, 0, QvFocusEvent),
    QV_CLASS(QvFocusInEvent, 0, QvFocusEvent),
    QV_CLASS(QvFocusOutEvent, 0, QvFocusEvent),
    QV_CLASS(QvHoverEvent, 0, QvSceneEvent),
    QV_CLASS(QvHoverEnterEvent, 0, QvHoverEvent),
    QV_CLASS(QvHoverGainEvent, 0, QvHoverEvent),
    QV_CLASS(QvHoverLeaveEvent, 0, QvHoverEvent),
    QV_CLASS(QvKeyEvent, 0, QvSceneEvent),
    QV_CLASS(QvKeyDownEvent, 0, QvKeyEvent),
    QV_CLASS(QvKeyUpEvent, 0, QvKeyEvent),
    QV_CLASS(QvMouseEvent, 0, QvSceneEvent),
    QV_CLASS(QvDragDropEvent, 0, QvMouseEvent),
    QV_CLASS(QvMouseClickedEvent, 0, QvMouseEvent),
    QV_CLASS(QvMouseDbClickEvent, 0, QvMouseEvent),
    QV_CLASS(QvMouseDownEvent, 0, QvMouseEvent),
    QV_CLASS(QvMouseHoverEvent, 0, QvMouseEvent),
    QV_CLASS(QvMouseLeaveEvent, 0, QvMouseEvent),
    QV_CLASS(QvMouseMoveEvent, 0, QvMouseEvent),
    QV_CLASS(QvMouseUpEvent, 0, QvMouseEvent),
    QV_CLASS(QvMouseWheelEvent, 0, QvMouseEvent),
    QV_CLASS(QvSceneMouseEvent, 0, QvMouseEvent),
    QV_CLASS(QvMouseNcToClientEvent, 0, QvSceneEvent),
    QV_CLASS(QvPaintEvent, 0, QvSceneEvent),
    QV_CLASS(QvSceneDragEvent, 0, QvSceneEvent),
    QV_CLASS(QvDragEndEvent, 0, QvSceneDragEvent),
    QV_CLASS(QvDragMoveEvent, 0, QvSceneDragEvent),
    QV_CLASS(QvDragStartEvent, 0, QvSceneDragEvent),
    QV_CLASS(QvUpdateHoverEvent, 0, QvSceneEvent),
    QV_CLASS(QvWidgetEvent, 0, QvSceneEvent),
    QV_PENDING(QvCheckBoxEvent, 0, QvWidgetEvent),
    QV_PENDING(QvMessageBoxEvent, 0, QvWidgetEvent),
    QV_PENDING(QvTextEditEvent, 0, QvWidgetEvent),
    QV_CLASS(QvWinEventBase, 0, QvSceneEvent),
    QV_CLASS(QvMoveEvent, 0, QvWinEventBase),
    QV_CLASS(QvResizeEvent, 0, QvWinEventBase),
    QV_CLASS(QvWinCommandEventBase, 0, QvWinEventBase),
    QV_CLASS(QvWinCommandEvent, 0, QvWinCommandEventBase),
    QV_CLASS(QvWinSysCommandEvent, 0, QvWinCommandEventBase),
    QV_CLASS(QvWinEvent, 0, QvWinEventBase),
    QV_CLASS(QvNcHitTestEvent, 0, QvWinEvent),
    QV_CLASS(QvWinOnShowEvent, 0, QvWinEventBase),
    QV_CLASS(QvWindowEvent, 0, QvWinEventBase),
    QV_CLASS(QvEventHandler, qvFourCC("EHER"), QvRttiObject),
    QV_CLASS(QvItemEventHandler, qvFourCC("IEHR"), QvEventHandler),
    QV_CLASS(QvDefaultItemEventHandler, qvFourCC("DIEH"), QvItemEventHandler),
    QV_CLASS(QvWidgetEventHandler, qvFourCC("QVEH"), QvDefaultItemEventHandler),
    QV_PENDING(QvCheckBoxEventHandler, qvFourCC("CBER"), QvWidgetEventHandler),
    QV_PENDING(QvScrollBarEventHandler, qvFourCC("SBEH"), QvWidgetEventHandler),
    QV_PENDING(QvSimpleEditEventHandler, qvFourCC("SEER"), QvWidgetEventHandler),
    QV_CLASS(QvSceneEventHandler, qvFourCC("SEHR"), QvEventHandler),
    QV_CLASS(QvDefaultSceneEventHandler, qvFourCC("DSEH"), QvSceneEventHandler),
    QV_CLASS(QvViewEventHandler, qvFourCC("VEHR"), QvEventHandler),
    QV_CLASS(QvDefaultViewEventHandler, qvFourCC("DVEH"), QvViewEventHandler),
    QV_CLASS(QvEventSignalDispatch, qvFourCC("ESDH"), QvRttiObject),
    QV_CLASS(QvGraphicsItem, qvFourCC("ITEM"), QvRttiObject),
    QV_PENDING(QvBasePositioner, qvFourCC("GBPR"), QvGraphicsItem),
    QV_PENDING(QvColumnPositioner, qvFourCC("GCPR"), QvBasePositioner),
    QV_PENDING(QvRowPositioner, qvFourCC("GRPR"), QvBasePositioner),
    QV_PENDING(QvGraphicsEditText, qvFourCC("GETT"), QvGraphicsItem),
    QV_PENDING(QvGraphicsFrameItem, qvFourCC("QGFM"), QvGraphicsItem),
    QV_PENDING(QvGraphicsMarginsPixmapItem, qvFourCC("GMPP"), QvGraphicsItem),
    QV_PENDING(QvGraphicsPixmapItem, qvFourCC("GPPM"), QvGraphicsItem),
    QV_PENDING(QvGraphicsRectItem, qvFourCC("GRTM"), QvGraphicsItem),
    QV_PENDING(QvGraphicsSimpleTextItem, qvFourCC("GSTM"), QvGraphicsItem),
    QV_PENDING(QvWidgetItem, qvFourCC("WTIM"), QvGraphicsItem),
    QV_PENDING(QvFrameWindow, qvFourCC("FWOW"), QvWidgetItem),
    QV_PENDING(QvImageWidget, qvFourCC("IEWT"), QvWidgetItem),
    QV_PENDING(QvLabel, qvFourCC("LAEL"), QvWidgetItem),
    QV_PENDING(QvMessageBox, qvFourCC("MBOX"), QvWidgetItem),
    QV_PENDING(QvProgressBar, qvFourCC("PSBR"), QvWidgetItem),
    QV_PENDING(QvPushButton, qvFourCC("PBTN"), QvWidgetItem),
    QV_PENDING(QvCheckBox, qvFourCC("CBOX"), QvPushButton),
    QV_PENDING(QvScrollArea, qvFourCC("SLAA"), QvWidgetItem),
    QV_PENDING(QvScrollBar, qvFourCC("SLBR"), QvWidgetItem),
    QV_PENDING(QvSimpleEdit, qvFourCC("SEIT"), QvWidgetItem),
    QV_PENDING(QvLineEdit, qvFourCC("LEIT"), QvSimpleEdit),
    QV_PENDING(QvTitleBar, qvFourCC("TEAR"), QvWidgetItem),
    QV_CLASS(QvGraphicsScene, qvFourCC("QGSE"), QvRttiObject),
    QV_CLASS(QvGraphicsSceneIndex, qvFourCC("GSIX"), QvRttiObject),
    QV_CLASS(QvGraphicsSceneLinearIndex, qvFourCC("SLIX"), QvGraphicsSceneIndex),
    QV_CLASS(QvGraphicsView, qvFourCC("QGVW"), QvRttiObject),
    QV_PENDING(QvInputFocusPainter, qvFourCC("IFPR"), QvRttiObject),
    QV_CLASS(QvResourceLib, qvFourCC("RLIB"), QvRttiObject),
    QV_CLASS(QvResourceMapping, qvFourCC("RMNG"), QvRttiObject),
    QV_CLASS(QvResourceMappingDLL, qvFourCC("RMLL"), QvResourceMapping),
    QV_CLASS(QvResourceMappingFile, qvFourCC("RMFE"), QvResourceMapping),
    QV_PENDING(QvTextCursor, qvFourCC("QTCR"), QvRttiObject),
    QV_PENDING(QvTextDocument, qvFourCC("TDNT"), QvRttiObject),
    QV_PENDING(QvTextFormat, qvFourCC("TFAT"), QvRttiObject),
    QV_PENDING(QvTextLayoutEngine, qvFourCC("TLEE"), QvRttiObject),
    QV_CLASS(QvTimer, qvFourCC("TIMR"), QvRttiObject),
    QV_CLASS(QvWindow, qvFourCC("WINW"), QvRttiObject),
    QV_CLASS(QvWindowAdapter, qvFourCC("WAER"), QvRttiObject),
};

// Pins the table's length, so adding or removing a class means changing this count too. Inserting
// a serial entry ahead of others also shifts the serial ids of every serial class after it.
static_assert(std::size(kFrameworkClasses) == 110);

#undef QV_CLASS
#undef QV_PENDING

}  // namespace

// Walks the table once per process, strictly in row order.
void qvRegisterFrameworkClasses() {
    // The value is 1 while the walk runs, so a call made during registration returns at once
    // instead of entering the table a second time.
    static int state = 0;  // 0 not yet, 1 running, 2 done
    if (state != 0) return;
    state = 1;
    // Fetched once before the loop; pending rows use it to resolve their parents by name.
    QvMetaClassRegistry& registry = QvMetaClassRegistry::instance();
    for (const ClassEntry& c : kFrameworkClasses) {
        // For a row with a meta function, its name, id and parent go unused here. Calling the
        // function is the whole step, and its returned pointer is dropped.
        if (c.meta) {
            c.meta();
        } else {
            // Lives as long as the process, like every meta class.
            new QvMetaClass(QvString(c.name), c.id, nullptr,
                            c.parent ? registry.find(QvString(c.parent)) : nullptr, 0);
        }
    }
    // Set only after the last row, so any later call returns at once.
    state = 2;
}
