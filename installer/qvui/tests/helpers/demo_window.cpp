// A small window of the framework: a shadowed panel with one button-like
// item that follows hover and press. Run it under a display to look at it;
// with --screenshot FILE it saves what the screen shows of it once it has
// been painted, and ends.
#include <QtCore/QMetaObject>
#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>

#include <cstdio>
#include <cstring>
#include <string>

#include "installer/qvui/gui/qvdefaulthandlers.h"
#include "installer/qvui/gui/qveventhandler.h"
#include "installer/qvui/gui/qvgraphicsitem.h"
#include "installer/qvui/gui/qvgraphicsscene.h"
#include "installer/qvui/gui/qvgraphicsview.h"
#include "installer/qvui/platform/qvapplication.h"
#include "installer/qvui/platform/qvimage.h"
#include "installer/qvui/platform/qvpainter.h"
#include "installer/qvui/platform/qvwindow.h"

namespace {

// The shadow nine-patch covers the full bounds with 12-pixel margins. The fill is inset by 8 on
// each side, so a 320 x 200 panel is filled at (8,8) with size 304 x 184. Both text boxes start 30
// in from the left and end 30 in from the right.
class Panel : public QvGraphicsItem {
public:
    void paint(QvPainter* p) override {
        const QvRectF r = boundingRect();
        p->drawNinePatch(QvRectF(r).toRect(), QvImage(QvUrl("qvgui:shadow.png")),
                         QvRect(12, 12, 12, 12));
        p->fillRect(QvRectF(8, 8, r.width - 16, r.height - 16), QvColor(246, 248, 250));
        QvFont title(QvString(u"DejaVu Sans"), 16);
        title.setColor(QvColor(57, 57, 57));
        p->drawText(QvRectF(30, 28, r.width - 60, 30), QvString(u"Framework demo"), title);
        QvFont body(QvString(u"DejaVu Sans"), 12);
        body.setColor(QvColor(110, 110, 110));
        p->drawText(QvRectF(30, 64, r.width - 60, 60),
                    QvString(u"Drawn by the scene into the window's back buffer, "
                             u"copied in one flush."),
                    body);
    }
};

class Button : public QvGraphicsItem {
public:
    explicit Button(QvGraphicsItem* parent) : QvGraphicsItem(parent) {
        setFlag(AcceptsHover | Focusable, true);
        setAcceptedMouseButtons(QvLeftButton, true);
        setFocusPolicy(2);
        setEventHandler(new Handler(this));
    }
    void paint(QvPainter* p) override {
        // The pressed picture wins over the hover picture, so a button that is held while hovered
        // shows the pressed picture.
        const char* picture = pressed   ? "qvgui:btn_4word_pushed.png"
                              : hovered ? "qvgui:btn_4word_hover.png"
                                        : "qvgui:btn_4word_normal.png";
        p->drawNinePatch(QvRectF(boundingRect()).toRect(), QvImage(QvUrl(picture)),
                         QvRect(4, 4, 4, 4));
        const QvImage plate{QvUrl(picture)};
        const QvSize s = plate.size();
        // These QvRects take left, top, right, bottom with inclusive edges, so size - 5 leaves a
        // 4-pixel border on every side. For 100 x 36 this gives 4..95 by 4..31, and the same inset
        // is applied to the image's source area.
        p->drawImage(QvRect(4, 4, static_cast<int>(width()) - 5, static_cast<int>(height()) - 5),
                     plate, QvRect(4, 4, s.width - 5, s.height - 5));
        QvFont font(QvString(u"DejaVu Sans"), 14);
        font.setColor(QvColor(255, 255, 255));
        p->drawText(QvRectF(34, 9, width() - 40, height() - 12),
                    QvString(clicks ? u"Clicked" : u"Install"), font);
    }
    // Written by Handler and read by paint().
    bool hovered = false;
    bool pressed = false;
    int clicks = 0;

private:
    // Each hover or press event sets one flag and asks for a repaint. A click counts and also
    // repaints.
    struct Handler : QvDefaultItemEventHandler {
        explicit Handler(Button* b) : QvDefaultItemEventHandler(b), button(b) {}
        void onHoverEnter(QvHoverEnterEvent*) override { set(&button->hovered, true); }
        void onHoverLeave(QvHoverLeaveEvent*) override { set(&button->hovered, false); }
        void onMouseDown(QvMouseDownEvent*) override { set(&button->pressed, true); }
        void onMouseUp(QvMouseUpEvent*) override { set(&button->pressed, false); }
        void onMouseClicked(QvMouseClickedEvent*) override {
            ++button->clicks;
            button->update();
        }
        void set(bool* flag, bool on) {
            *flag = on;
            button->update();
        }
        Button* button;
    };
};

// Member order matters: the view is constructed from the scene, and the button is parented to the
// panel, so each must be declared after what it uses.
struct Demo {
    QvGraphicsScene scene;
    QvGraphicsView view{&scene};
    Panel* panel = new Panel;
    Button* button = new Button(panel);

    Demo() {
        scene.setEventHandler(new QvDefaultSceneEventHandler(&scene));
        view.setEventHandler(new QvDefaultViewEventHandler(&view));
        // The button is client area; the rest of the panel drags the window.
        view.eventHandler()->setEventCallback(
            QvNcHitTestEvent::staticMetaClass(), [](QvGraphicsView* v, QvSceneEvent* e) {
                auto* hit = static_cast<QvNcHitTestEvent*>(e);
                const QvList<QvGraphicsItem*> under = v->scene()->itemsAt(hit->scenePos);
                // An item under the point that has a parent item, which here is only the button,
                // gets one hit-test value. Bare panel area and empty space get the other value.
                hit->hitTest = !under.isEmpty() && under.first()->parentItem() ? 1 : 2;
                hit->setAccepted(true);
            });
        // 110 = (320 - 100) / 2, which centres the button horizontally in the panel.
        panel->setGeometry(0, 0, 320, 200);
        button->setGeometry(110, 130, 100, 36);
        scene.addItem(panel);
        // Only the panel is added as a top-level item, so this flag covers the panel. The button
        // sits beneath it.
        scene.setFlag(QvGraphicsScene::OwnsTopLevelItems, true);
    }
};

void shootWhenPainted(QvWindow* window, const std::string& path, QvApplication* app) {
    // While nothing has been flushed yet, the function re-queues itself on the Qt event loop and
    // returns. It retries until the first paint has been flushed.
    if (window->flushCount() == 0) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [=] { shootWhenPainted(window, path, app); },
            Qt::QueuedConnection);
        return;
    }
    const QvRect r = window->windowRect();
    QScreen* screen = QGuiApplication::primaryScreen();
    // Window id 0 grabs from the whole screen at the window's rectangle, so anything covering the
    // window is captured as well.
    const QPixmap shot = screen->grabWindow(0, r.left, r.top, r.width(), r.height());
    // A failed save is only reported. The window is destroyed either way.
    if (!shot.save(QString::fromStdString(path), "PNG"))
        std::fprintf(stderr, "demo_window: cannot write %s\n", path.c_str());
    window->destroy();
}

}  // namespace

int main(int argc, char** argv) {
    std::string shot;
    // Scanned before QGuiApplication is constructed, and i + 1 < argc ensures a value follows the
    // flag. If the flag is given more than once, the last value is used.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--screenshot") == 0) shot = argv[i + 1];
    QGuiApplication qt(argc, argv);
    QvApplication app;
    int code = 0;
    {
        // Kept in an inner scope so the demo is destroyed before app and qt.
        Demo demo;
        // Inclusive edges: 100..419 by 100..299 is 320 x 200, the panel's size. centerWindow then
        // moves the window.
        demo.view.show(qvwin::SW_SHOWNORMAL, QvRect(100, 100, 419, 299));
        QvWindow* window = demo.view.window();
        window->setTitle(QvString(u"qvui demo"));
        window->centerWindow();
        // Called before exec(). If no flush has happened yet, it queues itself and runs again once
        // the loop is going.
        if (!shot.empty()) shootWhenPainted(window, shot, &app);
        code = app.exec();
    }
    return code;
}
