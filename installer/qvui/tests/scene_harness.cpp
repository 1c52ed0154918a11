/*
 * Helpers behind the routing and scene tests: an injectable modifier byte, items whose
 * LoggingHandler writes each event as a "name:Class" line into a shared EventLog, a view that
 * records what the scene hands over, a paint surface that records instead of drawing, and a
 * headless scene with the default handlers. HeadlessScene sends every synthetic event through
 * view->sendEvent, so events pass the default view and scene handlers before any item handler logs
 * them and may accept them. setTestModifiers installs the keyboard-state reader, and it stays
 * installed until a test resets it with nullptr.
 */
#include "installer/qvui/tests/scene_harness.h"

#include <algorithm>

namespace qvtest {

namespace {
// The value the installed reader returns, shared by every test in the process.
std::uint8_t g_modifiers = 0;
std::uint8_t testModifiers() {
    return g_modifiers;
}
}  // namespace

void setTestModifiers(std::uint8_t bits) {
    g_modifiers = bits;
    // Installing the reader again on each call is harmless. A test's modifiers take effect from
    // the next key event it sends.
    QvKeyEvent::setKeyboardStateReader(&testModifiers);
}

std::string nameOf(const QvGraphicsItem* item) {
    if (!item) return "null";
    const QvString& n = item->objectName();
    std::string s;
    // Each UTF-16 unit is narrowed to char. That keeps ASCII names intact, which is all the tests
    // use.
    for (int i = 0; i < n.length(); ++i) s.push_back(static_cast<char>(n.at(i)));
    return s;
}

void LoggingHandler::handleEvent(QvSceneEvent* event) {
    std::string cls;
    const QvString& n = event->metaClass()->name();
    for (int i = 0; i < n.length(); ++i) cls.push_back(static_cast<char>(n.at(i)));
    // "QvMouseDownEvent" is logged as "MouseDown".
    if (cls.rfind("Qv", 0) == 0) cls = cls.substr(2);
    // The length must exceed 5, so a class whose remaining name is just "Event" keeps it rather
    // than becoming empty.
    if (cls.size() > 5 && cls.compare(cls.size() - 5, 5, "Event") == 0)
        cls = cls.substr(0, cls.size() - 5);
    log_->push_back(nameOf(item()) + ":" + cls);
    // Matched by meta class pointer, so only the exact classes listed in accepting are accepted,
    // not their subclasses.
    if (std::find(accepting.begin(), accepting.end(), event->metaClass()) != accepting.end())
        event->setAccepted(true);
}

LoggedItem::LoggedItem(const char* name, const QvRectF& geometry, EventLog* log,
                       QvGraphicsItem* parent)
    : QvGraphicsItem(parent) {
    setObjectName(QvString(name));
    setGeometry(geometry);
    // Each item gets its own handler, pointing back at the item and writing into the shared log.
    setEventHandler(new LoggingHandler(this, log));
}

void LoggedItem::paint(QvPainter* painter) {
    ++paints;
    // fill defaults to alpha 0, so by default paint only counts the call.
    if (fill.alpha() != 0) painter->fillRect(boundingRect(), fill);
}

void HandOverView::updateScene(const QvList<QvRectF>& rects) {
    std::vector<QvRectF> v;
    // Copies the rectangles into a std::vector so tests can compare them directly, then lets the
    // base view do its normal update.
    for (auto it = rects.constBegin(); it != rects.constEnd(); ++it) v.push_back(*it);
    handOvers.push_back(v);
    QvGraphicsView::updateScene(rects);
}

void RecordingSurface::drawImage(const QvRectF& target, const QvImage&) {
    // Only the target is recorded here, and the source as well in the overload below. The image
    // itself is not kept.
    ops.push_back({"image", target, {}, {}, {}, 1.0, true, current});
}

void RecordingSurface::drawImage(const QvRectF& target, const QvImage&, const QvRectF& source) {
    ops.push_back({"image", target, source, {}, {}, 1.0, true, current});
}

void RecordingSurface::drawLine(const QvPointF& from, const QvPointF& to, const QvColor& color) {
    // A line is stored as a rectangle from its start point, with the difference to its end as
    // size. For example, (1, 2) to (4, 6) is stored as (1, 2, 3, 4).
    ops.push_back({"line",
                   QvRectF(from.x, from.y, to.x - from.x, to.y - from.y),
                   {},
                   color,
                   {},
                   1.0,
                   true,
                   current});
}

void RecordingSurface::drawRect(const QvRectF& rect, const QvColor& color) {
    ops.push_back({"rect", rect, {}, color, {}, 1.0, true, current});
}

void RecordingSurface::drawText(const QvRectF& rect, const QvString& text, const QvFont& font) {
    std::string s;
    for (int i = 0; i < text.length(); ++i) s.push_back(static_cast<char>(text.at(i)));
    ops.push_back({"text", rect, {}, font.color(), s, 1.0, true, current});
}

void RecordingSurface::fillRect(const QvRectF& rect, const QvColor& color) {
    ops.push_back({"fill", rect, {}, color, {}, 1.0, true, current});
}

void RecordingSurface::drawLayer(const QvLayerSurface& layer) {
    // Records the layer's size at the origin together with its opacity and enabled state.
    PaintOp op{"layer",
               QvRectF(0, 0, layer.size().width, layer.size().height),
               {},
               {},
               {},
               layer.opacity(),
               layer.isEnabled(),
               current};
    ops.push_back(op);
}

void RecordingSurface::save() {
    ops.push_back({"save", {}, {}, {}, {}, 1.0, true, current});
}

void RecordingSurface::restore() {
    ops.push_back({"restore", {}, {}, {}, {}, 1.0, true, current});
}

void RecordingSurface::setClipRegion(const QvRegion&, int) {
    // The region is recorded only as the text "region".
    ops.push_back({"clip", {}, {}, {}, "region", 1.0, true, current});
}

void RecordingSurface::setClipRect(const QvRectF& rect, int op) {
    // The clip operation is stored as its number in text form.
    ops.push_back({"clip", rect, {}, {}, std::to_string(op), 1.0, true, current});
}

void RecordingSurface::setTransform(const QvTransform& transform) {
    // Records no op itself. The transform is stamped onto each op recorded after it.
    current = transform;
}

void RecordingSurface::clear(const QvRect& rect, bool doClear) {
    // Nothing is recorded when doClear is false.
    if (doClear) ops.push_back({"clear", QvRectF(rect), {}, {}, {}, 1.0, true, current});
}

// The viewport and the scene rectangle are the same, so view points and scene points coincide.
HeadlessScene::HeadlessScene(double w, double h) {
    scene = new QvGraphicsScene;
    scene->setEventHandler(new QvDefaultSceneEventHandler(scene));
    view = new QvGraphicsView(scene);
    view->setEventHandler(new QvDefaultViewEventHandler(view));
    view->setViewportRect(QvRectF(0, 0, w, h));
    view->setSceneRect(QvRectF(0, 0, w, h));
}

HeadlessScene::~HeadlessScene() {
    // The view is deleted before the scene it shows.
    delete view;
    delete scene;
}

bool HeadlessScene::move(int x, int y, int fromX, int fromY) {
    QvMouseMoveEvent e;
    // The event carries the step from the old point, while the new point goes to sendEvent as the
    // position.
    e.moveX = x - fromX;
    e.moveY = y - fromY;
    return view->sendEvent(&e, QvPoint(x, y));
}

bool HeadlessScene::key(std::uint32_t vk, bool down) {
    if (down) {
        QvKeyDownEvent e(vk, 1);
        return view->sendEvent(&e);
    }
    QvKeyUpEvent e(vk, 1);
    return view->sendEvent(&e);
}

}  // namespace qvtest
