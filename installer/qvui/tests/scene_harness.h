#pragma once
// Test support for the real scene: items whose handlers log what reaches
// them, a view that records the scene's hand-overs, a paint surface that
// records what is drawn, and a headless scene with the default handlers.
#include <string>
#include <vector>

#include "installer/qvui/gui/qvdefaulthandlers.h"
#include "installer/qvui/gui/qvevent.h"
#include "installer/qvui/gui/qveventhandler.h"
#include "installer/qvui/gui/qvgraphicsitem.h"
#include "installer/qvui/gui/qvgraphicsscene.h"
#include "installer/qvui/gui/qvgraphicsview.h"
#include "installer/qvui/platform/qvpainter.h"

namespace qvtest {

// "name:EventClass" lines, in arrival order.
using EventLog = std::vector<std::string>;

std::string nameOf(const QvGraphicsItem* item);

// Logs every event its item receives; accepts the classes it is told to.
class LoggingHandler : public QvItemEventHandler {
public:
    LoggingHandler(QvGraphicsItem* item, EventLog* log) : QvItemEventHandler(item), log_(log) {}
    void handleEvent(QvSceneEvent* event) override;
    // Accepted when they arrive.
    std::vector<const QvMetaClass*> accepting;

private:
    EventLog* log_;
};

// An item with a name, a rectangle and a logging handler.
class LoggedItem : public QvGraphicsItem {
public:
    LoggedItem(const char* name, const QvRectF& geometry, EventLog* log,
               QvGraphicsItem* parent = nullptr);
    LoggingHandler* handler() const { return static_cast<LoggingHandler*>(eventHandler()); }
    void paint(QvPainter* painter) override;
    // What paint() fills its rectangle with (transparent: nothing).
    QvColor fill{0, 0, 0, 0};
    int paints = 0;
};

// Records each hand-over of the scene.
class HandOverView : public QvGraphicsView {
public:
    explicit HandOverView(QvGraphicsScene* scene) : QvGraphicsView(scene) {}
    void updateScene(const QvList<QvRectF>& rects) override;
    std::vector<std::vector<QvRectF>> handOvers;
};

// One drawing call as the surface saw it.
struct PaintOp {
    std::string op;  // "image", "fill", "text", "layer", "clip", "transform", "save", "restore"
    QvRectF target;
    QvRectF source;
    QvColor color;
    std::string text;
    double opacity = 1.0;
    bool enabled = true;
    QvTransform transform;
};

// Records instead of drawing (nine-patch pieces arrive as "image" parts).
class RecordingSurface : public QvPaintSurface {
public:
    void drawImage(const QvRectF& target, const QvImage& image) override;
    void drawImage(const QvRectF& target, const QvImage& image, const QvRectF& source) override;
    void drawLine(const QvPointF& from, const QvPointF& to, const QvColor& color) override;
    void drawRect(const QvRectF& rect, const QvColor& color) override;
    void drawText(const QvRectF& rect, const QvString& text, const QvFont& font) override;
    void fillRect(const QvRectF& rect, const QvColor& color) override;
    void drawLayer(const QvLayerSurface& layer) override;
    void save() override;
    void restore() override;
    void setClipRegion(const QvRegion& region, int op) override;
    void setClipRect(const QvRectF& rect, int op) override;
    void setTransform(const QvTransform& transform) override;
    void clear(const QvRect& rect, bool doClear) override;

    std::vector<PaintOp> ops;
    // The transform of the last setTransform (fills are recorded through it).
    QvTransform current;
};

// A scene with the default handlers and a view whose viewport and scene
// rectangle are (0, 0, w, h); events enter at the view.
struct HeadlessScene {
    explicit HeadlessScene(double w = 400, double h = 300);
    ~HeadlessScene();
    template <typename E>
    bool mouse(int x, int y, std::uint32_t buttons = 0) {
        E e;
        e.buttons = buttons;
        return view->sendEvent(&e, QvPoint(x, y));
    }
    bool move(int x, int y, int fromX, int fromY);
    bool key(std::uint32_t vk, bool down = true);
    void press(int x, int y) { mouse<QvMouseDownEvent>(x, y, QvLeftButton); }
    void release(int x, int y) { mouse<QvMouseUpEvent>(x, y, QvLeftButton); }

    QvGraphicsScene* scene;
    QvGraphicsView* view;
};

// Modifier keys for key events built in tests.
void setTestModifiers(std::uint8_t bits);

}  // namespace qvtest
