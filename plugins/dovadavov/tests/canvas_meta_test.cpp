// The signal and slot signatures of the class controller, the page canvas,
// the page item and the state policies, in meta-object order: the view and
// the page host connect them by these texts.
#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QMetaType>

#include <string>
#include <vector>

#include "plugins/dovadavov/canvas/wh_state_policy.h"
#include "plugins/dovadavov/canvas/zq_page_item.h"
#include "plugins/dovadavov/canvas/zqcanvas.h"
#include "plugins/dovadavov/canvas/zqclass.h"

namespace {

// "S name(args)" for signals, "s name(args)" for slots, own methods only.
std::vector<std::string> methods(const QMetaObject& mo) {
    // Starts at methodOffset(), so methods inherited from base classes such as QObject are left
    // out. Only the methods the class itself declares are collected, in the order its meta-object
    // lists them.
    std::vector<std::string> r;
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        const QMetaMethod m = mo.method(i);
        // Methods that are neither signal nor slot, including invokables and constructors, are
        // skipped. Only signals and slots take part in connections made by signature text.
        if (m.methodType() != QMetaMethod::Signal && m.methodType() != QMetaMethod::Slot) continue;
        // The prefix keeps signals and slots apart, so a slot turned into a signal with the same
        // signature still fails. methodSignature is the normalized form, types without parameter
        // names, e.g. "on_color_changed(int,QColor)".
        r.push_back((m.methodType() == QMetaMethod::Signal ? "S " : "s ") +
                    m.methodSignature().toStdString());
    }
    return r;
}

// Each case pairs one class's meta-object with its whole expected list. A reordered, added,
// removed or retyped signal or slot makes the vectors differ and fails that case.
TEST(CanvasMetaObject, SignaturesInOrder) {
    const struct {
        const QMetaObject* mo;
        std::vector<std::string> expected;
    } cases[] = {
        {&ZQClass::staticMetaObject,
         {"S sigPageItemChanged(int)",
          "S sigDestroyPage()",
          "S sigAddPage(QString,bool)",
          "S sigGotoPage(QString)",
          "S sigUpdatePageImage(QString,QPixmap)",
          "S sigUpdatePageImageByPath(QString,QString)",
          "S sigPaintDataChanged()",
          "S sigUndo()",
          "S sigRedo()",
          "S sigClear()",
          "S sigPlayMedia(QString,bool)",
          "S sigShiningPoints(std::vector<QPoint>,int,int,QString)",
          "S animationIndexChanged(int)",
          "S sigStart()",
          "S sigStartClass()",
          "S sigStopClass()",
          "s on_startClass()",
          "s on_stopClass()",
          "s on_allcolor_changed(QColor)",
          "s on_color_changed(int,QColor)",
          "s on_erase_changed(int)",
          "s on_penwidth_changed(int)",
          "s on_fontheight_changed(int)",
          "s on_addFrame(int,QString,QString)",
          "s on_go2Frame(QString,bool)",
          "s on_redo(uint32_t,QString,std::vector<QString>)",
          "s on_undo(uint32_t,QString,std::vector<QString>)",
          "s on_clear(uint32_t,QString)",
          "s on_undoList(std::list<PaintData>,QString)",
          "s on_redoList(std::list<PaintData>,QString)",
          "s on_paintReq(const VectogramDataBase*)",
          "s on_loadDefaultPage()",
          "s on_destoryClass()"}},
        {&ZQCanvas::staticMetaObject,
         {"S sigReqChangeCursor(int)", "S sigTrailPoints(std::vector<QPoint>,int)",
          "S sigSendPaintValue(QString,ZelStatis::ClassPaintSource)", "S sigSendPaintData(QString)",
          "S sigSendUndo(std::vector<QString>)", "S sigSendRedo(std::vector<QString>)",
          "S sigSendClear()", "s on_penwidth_changed(int)", "s on_fontheight_changed(int)",
          "s on_brush_time_out()"}},
        {&ZQPageItem::staticMetaObject,
         {"s on_SendPaintValue(QString,ZelStatis::ClassPaintSource)", "s on_SendPaintData(QString)",
          "s on_SendUndo(std::vector<QString>)", "s on_SendRedo(std::vector<QString>)",
          "s on_SendClear()", "s on_reqChangeCursor(int)",
          "s on_TrailPoints(std::vector<QPoint>,int)"}},
        {&ZQStatePolicy::staticMetaObject,
         {"s setCurrentItem(ZQPageItem*)", "s updateState(ZQPageItem*)", "s setRect(QRect)"}},
        {&WHStatePolicy::staticMetaObject, {"s on_reUpDownload(int,QString)"}},
    };
    // The class name streamed after the comparison tells which of the five meta-objects differed
    // when more than one case fails.
    for (const auto& c : cases) EXPECT_EQ(methods(*c.mo), c.expected) << c.mo->className();
}

// The registration runs twice in a row, so a repeated call must be accepted and leave every type
// registered.
TEST(CanvasMetaObject, TheSignalsArgumentTypesAreRegistered) {
    registerClassroomMetaTypes();
    registerClassroomMetaTypes();
    // These spellings are the container and string types used in the signatures above. fromName
    // only finds a type registered under exactly that text.
    for (const char* name :
         {"std::string", "std::u16string", "std::vector<QString>", "std::list<PaintData>"})
        EXPECT_TRUE(QMetaType::fromName(name).isValid()) << name;
}

}  // namespace
