/*
 * Hosts the page canvases and one text editor per canvas, made on first need. Each host request is
 * routed to that editor or to the host widget. Editors are looked up through editors_, whose
 * QPointer values turn null once an editor is deleted. Paste and insert open the editor at the
 * cursor or the view's centre, fill it and commit at once through finishInsertion, while
 * openTextEditor leaves it open for typing. The editor's createText signal returns through
 * on_editText to its own canvas.
 */
#include "plugins/dovadavov/canvas/wh_canvas_factory.h"

#include <QCursor>
#include <QMetaObject>
#include <QWidget>

#include "base/log/zellog.h"
#include "plugins/dovadavov/canvas/zq_canvas_editer.h"

#define FACTORY_LOG(function) \
    CZelLog("Canvas", 1, "wh-canvasfactory", static_cast<unsigned short>(__LINE__), (function))

namespace {

const QString kAnimation = QStringLiteral("animation_");

}  // namespace

WHCanvasFactory::WHCanvasFactory(QObject* parent) : WHCanvasHost(parent) {}

WHCanvasFactory::~WHCanvasFactory() {
    // The canvases (and the editors, their children) go while the factory is
    // still whole: they may ask their host on the way.
    editors_.clear();
    canvases_.clear();
    // Only direct ZQCanvas children are deleted, including canvases displaced from canvases_ by a
    // reused page id.
    qDeleteAll(findChildren<ZQCanvas*>(Qt::FindDirectChildrenOnly));
}

ZQCanvasEditer* WHCanvasFactory::editor(ZQCanvas* canvas) const {
    // Null both when the canvas never had an editor and when its editor was deleted.
    return editors_.value(canvas).data();
}

ZQCanvasEditer* WHCanvasFactory::editorFor(ZQCanvas* canvas) {
    if (!canvas) return nullptr;
    if (ZQCanvasEditer* e = editor(canvas)) return e;
    auto* e = new ZQCanvasEditer(canvas);
    editors_.insert(canvas, e);
    // A string-based connect: a signature mismatch is reported by Qt only at run time.
    connect(e, SIGNAL(createText(const QString&, const QRect&, bool)), this,
            SLOT(on_editText(QString, QRect, bool)));
    e->setArea(canvas->rect());
    return e;
}

void WHCanvasFactory::refreshViewButtons(bool enabled) {
    QWidget* view = view_.data();
    // Nothing happens unless the view is a WHView offering refreshPptButtons(bool), which then
    // runs synchronously.
    if (!view || !view->inherits("WHView")) return;
    if (view->metaObject()->indexOfMethod("refreshPptButtons(bool)") < 0) return;
    QMetaObject::invokeMethod(view, "refreshPptButtons", Qt::DirectConnection,
                              Q_ARG(bool, enabled));
}

bool WHCanvasFactory::openTextEditor(ZQCanvas* canvas, const QPointF& pos, const QPointF& pos2,
                                     const QString& refId, const QString& text) {
    refreshViewButtons(false);
    ZQCanvasEditer* e = editorFor(canvas);
    if (!e) return false;
    // A request during an edit commits that edit and reports that no new editor opened.
    if (e->isEditing()) {
        e->endEdit(true);
        return false;
    }
    // The box lives in the host widget; without one there is nowhere to edit.
    if (!hostWidget_) return false;
    e->beginEdit(hostWidget_.data(), pos, refId);
    e->setColor(canvas->colorFor(4));
    if (!text.isEmpty()) {
        e->setText(text);
        // The cursor offset is pos2 measured from pos.
        e->placeCursor(pos2 - pos);
    }
    return true;
}

bool WHCanvasFactory::createTextEditor(ZQCanvas* canvas) {
    // Only ensures that the editor exists, and always reports false.
    editorFor(canvas);
    return false;
}

void WHCanvasFactory::closeTextEditor(ZQCanvas* canvas, bool commit) {
    if (ZQCanvasEditer* e = editor(canvas)) e->endEdit(commit);
    refreshViewButtons(true);
}

void WHCanvasFactory::removeTextEditor(ZQCanvas* canvas) {
    if (ZQCanvasEditer* e = editor(canvas)) delete e;
    // Removing the entry also drops one whose editor is already gone.
    editors_.remove(canvas);
}

bool WHCanvasFactory::isTextEditing(ZQCanvas* canvas) {
    ZQCanvasEditer* e = editor(canvas);
    return e && e->isEditing();
}

void WHCanvasFactory::canvasRectChanged(ZQCanvas* canvas, const QRect& rect) {
    if (ZQCanvasEditer* e = editor(canvas)) e->setArea(rect);
}

void WHCanvasFactory::colorChanged(ZQCanvas* canvas, const QColor& color) {
    if (ZQCanvasEditer* e = editor(canvas)) e->setColor(color);
}

void WHCanvasFactory::fontHeightChanged(ZQCanvas* canvas, int height) {
    if (ZQCanvasEditer* e = editor(canvas)) e->setFontHeight(height);
}

bool WHCanvasFactory::openAtCursor(ZQCanvas* canvas, ZQCanvasEditer* e) {
    const QRect view = viewRect();
    const QPoint cursor = cursorPos();
    // Cursor and view are both in host widget coordinates. A cursor outside the view makes the
    // insertion centred.
    const bool centred = !view.contains(cursor);
    if (!e->isEditing()) {
        // An editor already editing keeps its place and only receives the text.
        const QPointF at = centred ? QPointF(view.center()) : QPointF(cursor);
        e->beginEdit(hostWidget_.data(), at, QString());
    }
    Q_UNUSED(canvas);
    return centred;
}

void WHCanvasFactory::finishInsertion(ZQCanvas* canvas, ZQCanvasEditer* e, bool centred) {
    e->setColor(canvas->colorFor(4));
    if (centred) {
        QRect g = e->editGeometry();
        // Centring uses the geometry after the text is in, so the box is centred at its final
        // size.
        g.moveCenter(viewRect().center());
        e->setGeometry(g);
    }
    e->endEdit(true);
}

void WHCanvasFactory::pasteText(ZQCanvas* canvas, bool centred) {
    // Whether to centre comes from the cursor in openAtCursor, not from this argument.
    Q_UNUSED(centred);
    ZQCanvasEditer* e = editorFor(canvas);
    if (!e || !hostWidget_) return;
    const bool atCentre = openAtCursor(canvas, e);
    e->paste();
    finishInsertion(canvas, e, atCentre);
}

void WHCanvasFactory::insertText(ZQCanvas* canvas, const QString& text) {
    ZQCanvasEditer* e = editorFor(canvas);
    if (!e || !hostWidget_) return;
    const bool atCentre = openAtCursor(canvas, e);
    e->setText(text);
    finishInsertion(canvas, e, atCentre);
}

void WHCanvasFactory::paintOverlay(ZQCanvas* canvas, QPainter* painter) {
    if (ZQCanvasEditer* e = editor(canvas)) e->paintFrame(painter);
}

QWidget* WHCanvasFactory::canvasWidget() {
    return hostWidget_.data();
}

QPoint WHCanvasFactory::cursorPos() {
    const QPoint global = QCursor::pos();
    // Without a host widget the screen position is returned unmapped.
    return hostWidget_ ? hostWidget_->mapFromGlobal(global) : global;
}

QRect WHCanvasFactory::viewRect() {
    return hostWidget_ ? hostWidget_->rect() : QRect();
}

void WHCanvasFactory::repaintView() {
    if (view_) view_->repaint();
}

void WHCanvasFactory::updateRect(const QRect& rect) {
    if (hostWidget_) hostWidget_->update(rect);
}

void WHCanvasFactory::updateCanvas() {
    if (hostWidget_)
        hostWidget_->update();
    else
        FACTORY_LOG("WHCanvasFactory::updateCanvas") << "updateCanvas no canvasWidget";
}

void WHCanvasFactory::repaintCanvas() {
    if (hostWidget_) hostWidget_->repaint();
}

void WHCanvasFactory::showCanvas() {
    if (hostWidget_) hostWidget_->show();
}

bool WHCanvasFactory::isLiveTextEnabled() {
    return liveText_;
}

ZQCanvas* WHCanvasFactory::createCanvas(const QString& pageId, const uint* uid) {
    // A null uid gives user 0.
    const std::uint32_t user = uid ? *uid : 0;
    if (pageId.contains(kAnimation)) {
        // The key is the text between the first "animation_" and the next one, so "a_animation_7"
        // and "b_animation_7" share one canvas, made on the first request.
        const QString key = pageId.split(kAnimation).value(1);
        if (ZQCanvas* shared = canvases_.value(key, nullptr)) return shared;
        auto* canvas = new ZQCanvas(this, this, user);
        canvases_.insert(key, canvas);
        return canvas;
    }
    auto* canvas = new ZQCanvas(this, this, user);
    // A page id made again gets a canvas of its own; the old one stays with
    // the factory.
    canvases_.insert(pageId, canvas);
    return canvas;
}

void WHCanvasFactory::on_editText(QString text, QRect box, bool live) {
    // sender() is the editor that emitted createText. A call from any other sender does nothing.
    auto* e = qobject_cast<ZQCanvasEditer*>(sender());
    if (!e || !e->canvas()) return;
    e->canvas()->updateText(text, box, e->font(), e->fontHeight(), live);
}
