// The classroom window of a local lesson, saved as pictures for a human look:
// before the class, with three pages, with the page list open, with a prompt
// and with a tool bar 250 pixels high.
//
//   dovadavov_window_screenshots --screenshot DIR
#include <QAbstractAnimation>
#include <QApplication>
#include <QDir>
#include <QPropertyAnimation>
#include <QString>

#include <cstdio>
#include <cstring>

#include "plugins/dovadavov/canvas/zqclass.h"
#include "plugins/dovadavov/core/wh_subwincallback.h"
#include "plugins/dovadavov/tests/support/core_host.h"
#include "plugins/dovadavov/window/wh_mainwidget.h"
#include "plugins/dovadavov/window/wh_view.h"
#include "plugins/dovadavov/window/wh_yeah_prompt.h"

namespace {

bool save(QWidget* window, const QString& dir, const char* name) {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    const QString path = dir + QStringLiteral("/classroom_") + QLatin1String(name) + ".png";
    if (!window->grab().save(path)) {
        std::fprintf(stderr, "cannot save %s\n", path.toLocal8Bit().constData());
        return false;
    }
    std::printf("%s\n", path.toLocal8Bit().constData());
    return true;
}

void slide(WHView* view, bool show) {
    view->on_showPptList(show);
    view->pptListAnimation()->setCurrentTime(view->pptListAnimation()->duration());
}

}  // namespace

// The X platform's session bus keeps a buffer it no longer points to; the
// leak is not this program's.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QString dir;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--screenshot") == 0) dir = QString::fromLocal8Bit(argv[i + 1]);
    if (dir.isEmpty() || !QDir().mkpath(dir)) {
        std::fprintf(stderr, "usage: %s --screenshot DIR\n", argv[0]);
        return 2;
    }

    dovadavov_test::CoreHost host;
    host.sendCommand("user.UserInfo", {{"uid", 7}, {"role", 1}});
    host.sendCommand("user.SetCurrentClassInfo", {{"lessonId", "L1"},
                                                  {"studentuid", 7},
                                                  {"teacheruid", 9},
                                                  {"local", 1},
                                                  {"beginTime", "1700000000"},
                                                  {"endTime", "1700003600"}});
    orvtest::ClassroomHost::WindowFields f;
    f.width = 1188;
    f.height = 832;
    host.sendWindowPacket(0x80003, f);
    auto* sub = static_cast<WHSubWinCallback*>(host.root()->getSubWinCallback());
    WHMainWidget* window = sub ? sub->mainWidget() : nullptr;
    WHView* view = window ? window->view() : nullptr;
    ZQClass* zq = host.root()->getZQClass();
    if (!view || !zq) {
        std::fprintf(stderr, "no classroom window\n");
        return 1;
    }
    window->show();
    bool ok = save(window, dir, "before_class");

    zq->setEffectPolicy(nullptr);
    for (int i = 0; i < 3; ++i) zq->addBlankPage();
    ok = save(window, dir, "three_pages") && ok;

    slide(view, true);
    ok = save(window, dir, "page_list_open") && ok;
    slide(view, false);

    view->on_clearPage();
    ok = save(window, dir, "prompt") && ok;
    if (view->yeahPrompt()) view->yeahPrompt()->hide();

    // Below 800 high the tool bar starts at 283: 533 leaves it 250.
    window->resize(1188, 533);
    ok = save(window, dir, "tool_bar_250") && ok;
    return ok ? 0 : 1;
}
