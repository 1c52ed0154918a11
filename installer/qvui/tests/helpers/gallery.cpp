// The widget gallery in a frame window. Run it under a display to look at
// it; with --screenshot DIR it saves what the screen shows of the window
// (gallery.png), the same after three more exposes of the whole window
// (gallery_exposed.png: it must not change), then the page under its
// message box (gallery_message_box.png), and ends.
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

#include "installer/qvui/platform/qvapplication.h"
#include "installer/qvui/platform/qvwindow.h"
#include "installer/qvui/tests/gallery/gallery.h"
#include "installer/qvui/widgets/qvframewindow.h"
#include "installer/qvui/widgets/qvmessagebox.h"

namespace {

// Runs then() once the window has flushed more than `after` times.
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
void exposeThrice(QvWindow* window) {
    QWindow* q = window->qwindow();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::postEvent(q, new QExposeEvent(QRegion(0, 0, q->width(), q->height())));
}

bool shoot(QvWindow* window, const std::string& path) {
    const QvRect r = window->windowRect();
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPixmap shot = screen->grabWindow(0, r.left, r.top, r.width(), r.height());
    if (shot.save(QString::fromStdString(path), "PNG")) return true;
    std::fprintf(stderr, "gallery: cannot write %s\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--screenshot") == 0) dir = argv[i + 1];
    QGuiApplication qt(argc, argv);
    QvApplication app;
    int code = 0;
    {
        QvFrameWindow window;
        const qvgallery::Page page = qvgallery::build(&window);
        window.show();
        QvWindow* native = window.nativeWindow();
        if (!dir.empty() && native) {
            whenFlushed(native, 0, [&] {
                if (!shoot(native, dir + "/gallery.png")) code = 1;
                exposeThrice(native);
                whenFlushed(native, native->flushCount() + 2, [&] {
                    if (!shoot(native, dir + "/gallery_exposed.png")) code = 1;
                    const int flushes = native->flushCount();
                    page.messageBox->setVisible(true);
                    whenFlushed(native, flushes, [&] {
                        if (!shoot(native, dir + "/gallery_message_box.png")) code = 1;
                        window.close();
                    });
                });
            });
        }
        const int loop = app.exec();
        if (code == 0) code = loop;
    }
    return code;
}
