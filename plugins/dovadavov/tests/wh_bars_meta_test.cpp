// The bars' signal and slot signatures, in meta-object order: the view
// connects them by these texts. Also the host components they look up.
#include <gtest/gtest.h>

#include <QMetaMethod>

#include <string>
#include <vector>

#include "platform/kavrin/kavrin.h"
#include "plugins/dovadavov/window/wh_message_bar.h"
#include "plugins/dovadavov/window/wh_status_bar.h"
#include "plugins/dovadavov/window/wh_tool_bar.h"
#include "plugins/dovadavov/window/wh_video_bar.h"
#include "testing/fake_classroom_components.h"

namespace {

// "S name(args)" for signals, "s name(args)" for slots, own methods only.
std::vector<std::string> methods(const QMetaObject& mo) {
    // Builds one entry per signal or slot, prefixed "S " or "s ", in the meta-object's own index
    // order. Plain invokable methods and constructors are skipped, so only the connectable members
    // end up in the list.
    std::vector<std::string> r;
    // Starting at methodOffset() drops every method inherited from the base classes, such as
    // QObject's destroyed() and deleteLater(). Only the methods declared by this class itself are
    // listed.
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        const QMetaMethod m = mo.method(i);
        if (m.methodType() != QMetaMethod::Signal && m.methodType() != QMetaMethod::Slot) continue;
        // methodSignature() is the normalized form, with no return type and no spaces after
        // commas, as in "sigEraseClick(int,int)". That is why the expected strings carry no spaces
        // between parameters.
        r.push_back((m.methodType() == QMetaMethod::Signal ? "S " : "s ") +
                    m.methodSignature().toStdString());
    }
    return r;
}

// The whole vector is compared, so adding, renaming, retyping or reordering any signal or slot of
// these bars makes its case fail. That matters because the view connects them by these exact
// texts.
TEST(BarsMetaObject, SignaturesInOrder) {
    // Each row pairs a bar's static meta-object with its full expected list; within each list the
    // signals come before the slots.
    const struct {
        const QMetaObject* mo;
        std::vector<std::string> expected;
    } cases[] = {
        {&WHStatusBar::staticMetaObject,
         {"s on_user1_clicked()", "s on_user2_clicked()", "s on_user3_clicked()",
          "s on_myself_clicked()", "s on_announcement_clicked()", "s on_call()",
          "s on_timeout_to_synctime()"}},
        {&WHTopStatusBar::staticMetaObject,
         {"S sigMicOn(bool)", "S sigMicOnClicked()", "s on_micOn_clicked()"}},
        {&WHMessageBar::staticMetaObject,
         {"S sigResumeClicked()", "S sigBreakClicked()", "s on_timeout()", "s on_resume_clicked()",
          "s on_break_clicked()"}},
        {&WHVideoBar::staticMetaObject,
         {"S sigMicOn(bool)", "S sigUpdateImage(QImage)", "s on_micOn_clicked()",
          "s on_updateImage(QImage)"}},
        {&WHToolBar::staticMetaObject,
         {"S sigChangeDrawShapeMode(int)",
          "S sigEraseClick(int,int)",
          "S sigPrev()",
          "S sigNext()",
          "S sigAnswerSheet()",
          "S sigFile()",
          "S sigPaste()",
          "S sigBrushClick()",
          "S sigEditClick()",
          "S sigTagStarClick()",
          "S sigNewPageClick()",
          "S sigNewImagePageClick()",
          "S sigAllColorChanged(QColor)",
          "S sigEraseChange(int)",
          "S sigBrushColor(int,QColor)",
          "S sigHomeWorkClick()",
          "S sigExitClassClick()",
          "S sigUndoPageClick()",
          "S sigRedoPageClick()",
          "S sigClearPageClick()",
          "S sigResetCursor()",
          "S sigGotoClassClick()",
          "S sigGotoBreakClick()",
          "s on_patternRecognitionBrush_clicked()",
          "s on_newpage_clicked()",
          "s on_newimagepage_clicked()",
          "s on_homework_clicked()",
          "s on_tagStar_clicked()",
          "s on_eraser_clicked()",
          "s on_brush_clicked()",
          "s on_exitClass_clicked()",
          "s on_gotoClass_clicked()",
          "s on_gotoBreak_clicked()",
          "s on_yeahPenMenu_select(int)",
          "s on_yeahEraseMenu_select(int)",
          "s on_yeahEraseMenu_clear()"}},
    };
    // The class name is streamed into the failure message, so a mismatch says which bar broke.
    for (const auto& c : cases) EXPECT_EQ(methods(*c.mo), c.expected) << c.mo->className();
}

TEST(ClassroomComponents, FoundByIdAndInterfaceAndReleased) {
    // The fake host must exist before any lookup and must outlive the inner block. The comptrs
    // inside that block release their references when it closes, before the counts are checked at
    // the end.
    orvtest::FakeClassroomComponents host;
    {
        // Lookup takes a component id plus an interface id string and hands back an IUnk. The
        // callers below static_cast it to the concrete interface.
        comptr<IUnk> brenlo = kavrin::comMgr()->find("com.zq.brenlo", "IBrenlo_UUID");
        comptr<IUnk> main = kavrin::comMgr()->find("com.zq.mainframeservice", "IZQMain_UUID");
        // The templated overload takes only the component id and returns the typed pointer
        // directly.
        comptr<IStavlo> stavlo = kavrin::comMgr()->find<IStavlo>("com.zq.stavlo");
        ASSERT_TRUE(brenlo && main && stavlo);
        // Asking a component for an interface it does not expose yields an empty pointer.
        EXPECT_FALSE(kavrin::comMgr()->find("com.zq.brenlo", "IZQMain_UUID"));
        static_cast<IZQMain*>(main.get())
            ->command("qob_cmd_api_volume_statics", QVariant(0), QVariant(QStringLiteral("{}")), 0);
        auto* b = static_cast<IBrenlo*>(brenlo.get());
        // A local path with no extension is refused with false. The call is still recorded, which
        // is why the upload count at the end is two.
        EXPECT_FALSE(b->UpLoadPublic("/tmp/nodot", "o", {}));
        std::thread::id worker;
        // The callback records which thread ran it and checks that the object name it receives is
        // the one requested.
        EXPECT_TRUE(b->UpLoadPublic("/tmp/a.png", "obj/a.png", [&](ZelAli::OSSResult r) {
            worker = std::this_thread::get_id();
            EXPECT_EQ(r.object, "obj/a.png");
        }));
        // finishUploads completes the pending upload. The two checks after it show that the
        // callback ran, and that it ran on a thread other than the test's.
        host.brenlo.finishUploads(ZelAli::OSSResult{});
        EXPECT_NE(worker, std::thread::id());
        EXPECT_NE(worker, std::this_thread::get_id());
    }
    // These checks run after the block, once every comptr has been released. Only recorded calls
    // and counts remain to inspect.
    const auto commands = host.mainFrame.calls("command");
    ASSERT_EQ(commands.size(), 1u);
    // The recorded arguments are kept as strings: the two QVariants and the trailing integer
    // become "0", "{}" and "0".
    EXPECT_EQ(commands[0].args,
              (std::vector<std::string>{"qob_cmd_api_volume_statics", "0", "{}", "0"}));
    EXPECT_EQ(host.brenlo.calls("UpLoadPublic").size(), 2u);
    // Each fake's reference count returning to zero shows that every successful find handed out
    // exactly one reference, and that it was released.
    EXPECT_EQ(host.brenlo.references(), 0);
    EXPECT_EQ(host.mainFrame.references(), 0);
    EXPECT_EQ(host.stavlo.references(), 0);
}

}  // namespace
