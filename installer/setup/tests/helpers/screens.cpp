// The installer's windows in each of their states, for a human look: run
// under a display with --screenshot DIR, it saves the check window, the main
// window's pages 0, 2, 3 and 5 and each prompt as PNG files, and ends. The
// check window and page 0 are shot again after three more exposes of the
// whole window (*_exposed.png), which must not change them.
#include <QtCore/QMetaObject>
#include <QtGui/QExposeEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtGui/QWindow>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "installer/qvui/gui/qvevent.h"
#include "installer/qvui/gui/qvgraphicsscene.h"
#include "installer/qvui/platform/qvapplication.h"
#include "installer/qvui/platform/qvwindow.h"
#include "installer/qvui/widgets/qvpushbutton.h"
#include "installer/setup/halvin_interfaces.h"
#include "installer/setup/setup_ui.h"
#include "installer/setup/setup_window_message.h"
#include "installer/setup/zq_check_window.h"
#include "installer/setup/zq_player_main_window.h"
#include "installer/setup/zq_player_message_box.h"

namespace {

// Ignores every command, so the buttons clicked in the steps start no real work.
class QuietController : public IHalvinCommand {
public:
    void recheckEnvironment() override {}
    void stopCheck() override {}
    void setSetupPath(const std::u16string&) override {}
    void forceQuit() override {}
    void startDecompress(bool) override {}
    void stopDecompress() override {}
    void launchClient() override {}
    void setAutoRun(bool) override {}
    void viewReleaseNote() override {}
    void collectTarvik() override {}
    void openWebSite() override {}
    void noop() override {}
};

// Reports 1e9 for any path, so the shots do not depend on the machine's disk.
double plentyOfSpace(const std::u16string&) {
    return 1e9;
}

// Re-queues itself on the event loop until the window has flushed more than `after` times, then
// runs `then`; the loop keeps painting meanwhile.
void whenFlushed(QvWindow* window, int after, std::function<void()> then) {
    if (window->flushCount() <= after) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [=] { whenFlushed(window, after, then); },
            Qt::QueuedConnection);
        return;
    }
    then();
}

// Three full repaints as the window system asks for them, queued.
QvWindow* exposeThrice(QvWindow* window) {
    // The region covers the whole window in its own coordinates; posting rather than sending means
    // the repaints happen after the step returns.
    QWindow* q = window->qwindow();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::postEvent(q, new QExposeEvent(QRegion(0, 0, q->width(), q->height())));
    return window;
}

// grabWindow with window 0 grabs the screen, cropped to the window's rectangle.
bool shoot(QvWindow* window, const std::string& path) {
    const QvRect r = window->windowRect();
    const QPixmap shot =
        QGuiApplication::primaryScreen()->grabWindow(0, r.left, r.top, r.width(), r.height());
    if (shot.save(QString::fromStdString(path), "PNG")) return true;
    std::fprintf(stderr, "halvin_screens: cannot write %s\n", path.c_str());
    return false;
}

// Clicks by sending the scene the same event a mouse click would produce.
void click(QvGraphicsItem* item) {
    QvMouseClickedEvent e(item);
    item->scene()->sendEvent(&e);
}

struct Step {
    std::string name;
    std::function<QvWindow*()> prepare;  // the window to shoot
};

// Runs the steps in order, each shot once its window has painted the change.
void runSteps(const std::vector<Step>* steps, std::size_t i, const std::string& dir, int* code,
              std::function<void()> done) {
    if (i == steps->size()) {
        done();
        return;
    }
    QvWindow* window = (*steps)[i].prepare();
    // If the count is 4 after prepare, the shot is taken once it reaches 5.
    const int flushes = window ? window->flushCount() : 0;
    // A step that returns no window ends the run with code 1.
    if (!window) {
        *code = 1;
        done();
        return;
    }
    // One more paint than now: the change is on the screen.
    whenFlushed(window, flushes, [=] {
        if (!shoot(window, dir + "/halvin_" + (*steps)[i].name + ".png")) *code = 1;
        // Each next step starts from the event loop after the shot, so steps never overlap.
        runSteps(steps, i + 1, dir, code, done);
    });
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    // i + 1 < argc makes sure the flag has a value; the last --screenshot given wins.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--screenshot") == 0) dir = argv[i + 1];
    QGuiApplication qt(argc, argv);
    QvApplication app;
    halvinRegisterClasses();
    // Without a directory it exits with 2, after the application objects already exist.
    if (dir.empty()) return 2;
    ZQPlayerMainWindow::setFreeSpaceFunction(&plentyOfSpace);
    QuietController controller;
    int code = 0;
    auto* check = new ZQCheckWindow;
    ZQPlayerMainWindow* main = nullptr;
    // processEvents right after posting lets the window handle the message before the step returns
    // its window.
    const auto post = [](QvWindow* w, std::uint32_t message,
                         std::unique_ptr<QvWindowPayload> payload = nullptr) {
        qvPostWindowMessage(w->hwnd(), message, 0, 0, std::move(payload));
        QCoreApplication::processEvents();
    };
    // Builds a step that hides any open box and shows prompt `type`; main is captured by reference
    // because it is only set by the page0 step.
    const auto prompt = [&](int type) {
        return [&main, type]() -> QvWindow* {
            if (ZQPlayerMessageBox* old = main->activeBox()) old->setVisible(false);
            main->_showPrompt(type);
            return main->nativeWindow();
        };
    };
    const std::vector<Step> steps = {
        {"check",
         [&] {
             check->show();
             return check->nativeWindow();
         }},
        {"check_exposed", [&] { return exposeThrice(check->nativeWindow()); }},
        {"check_exist",
         [&] {
             post(check->nativeWindow(), MSG_SETUP_EXIST);
             return check->nativeWindow();
         }},
        {"page0",
         [&] {
             main = new ZQPlayerMainWindow;
             main->setController(&controller);
             main->setPath(u"/tmp/orvanto-screens/");
             main->show();
             check->close();  // after the main window: the last window ends the loop
             return main->nativeWindow();
         }},
        {"page0_exposed", [&] { return exposeThrice(main->nativeWindow()); }},
        {"licence",
         [&] {
             click(main->licenceButton());
             return main->nativeWindow();
         }},
        {"page2",
         [&] {
             click(main->agreeButton());
             main->onNextClicked(main->customButton());
             return main->nativeWindow();
         }},
        {"prompt0", prompt(0)},
        {"prompt1", prompt(1)},
        {"quit_question",
         [&] {
             main->activeBox()->setVisible(false);
             main->_showMessage(0, u"确定要退出安装吗？");
             return main->nativeWindow();
         }},
        {"page3",
         [&] {
             main->activeBox()->setVisible(false);
             main->onNextClicked(main->nextButton());
             // Puts the progress page into a mid-install state at 0.4 with a sample text.
             post(main->nativeWindow(), MSG_PROGRESS,
                  std::make_unique<ProgressPayload>(0.4, u"正在解压 client/a.dat"));
             return main->nativeWindow();
         }},
        {"prompt2", prompt(2)},
        {"prompt3", prompt(3)},
        {"failed",
         [&] {
             main->activeBox()->setVisible(false);
             main->_showMessage(1, u"解压文件失败");
             return main->nativeWindow();
         }},
        {"page5",
         [&] {
             main->activeBox()->setVisible(false);
             post(main->nativeWindow(), MSG_DECOMPRESS_FINISH);
             return main->nativeWindow();
         }},
    };
    // The first step runs now; every later step runs from the loop that exec starts.
    runSteps(&steps, 0, dir, &code, [&] { app.quit(0); });
    const int loop = app.exec();
    // A failed step's code takes precedence over the loop's exit value.
    return code ? code : loop;
}
