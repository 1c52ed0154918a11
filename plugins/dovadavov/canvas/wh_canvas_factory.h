#pragma once
// WHCanvasFactory: the canvas host of the class controller's pages. It makes
// the canvas of each page (pages whose ids share the part after
// "animation_" share one canvas), keeps one text editor per canvas and
// answers the canvases' host requests through the page host widget, which
// WHItem::setClass gives it. Without a host widget its requests do nothing.
//
// The canvases are children of the factory and live as long as it; editors
// live until removeTextEditor. UI thread only.
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "plugins/dovadavov/canvas/zqcanvas.h"

class ZQCanvasEditer;

class WHCanvasFactory : public WHCanvasHost {
    Q_OBJECT
public:
    explicit WHCanvasFactory(QObject* parent = nullptr);
    ~WHCanvasFactory() override;
    WHCanvasFactory(const WHCanvasFactory&) = delete;
    WHCanvasFactory& operator=(const WHCanvasFactory&) = delete;

    // The view is told when the text editor opens and closes (when it offers
    // refreshPptButtons(bool)).
    void setView(QWidget* view) { view_ = view; }
    QWidget* view() const { return view_.data(); }
    void setHostWidget(QWidget* widget) { hostWidget_ = widget; }
    QWidget* hostWidget() const { return hostWidget_.data(); }
    void setLiveTextEnabled(bool enabled) { liveText_ = enabled; }
    // The canvas's editor, or null.
    ZQCanvasEditer* editor(ZQCanvas* canvas) const;
    int canvasCount() const { return static_cast<int>(canvases_.size()); }

    bool openTextEditor(ZQCanvas* canvas, const QPointF& pos, const QPointF& pos2,
                        const QString& refId, const QString& text) override;
    bool createTextEditor(ZQCanvas* canvas) override;
    void closeTextEditor(ZQCanvas* canvas, bool commit) override;
    void removeTextEditor(ZQCanvas* canvas) override;
    bool isTextEditing(ZQCanvas* canvas) override;
    void canvasRectChanged(ZQCanvas* canvas, const QRect& rect) override;
    void colorChanged(ZQCanvas* canvas, const QColor& color) override;
    void fontHeightChanged(ZQCanvas* canvas, int height) override;
    void pasteText(ZQCanvas* canvas, bool centred) override;
    void insertText(ZQCanvas* canvas, const QString& text) override;
    void paintOverlay(ZQCanvas* canvas, QPainter* painter) override;
    QWidget* canvasWidget() override;
    QPoint cursorPos() override;
    QRect viewRect() override;
    void repaintView() override;
    void updateRect(const QRect& rect) override;
    void updateCanvas() override;
    void repaintCanvas() override;
    void showCanvas() override;
    bool isLiveTextEnabled() override;
    ZQCanvas* createCanvas(const QString& pageId, const uint* uid) override;

public slots:
    void on_editText(QString text, QRect box, bool live);

private:
    ZQCanvasEditer* editorFor(ZQCanvas* canvas);
    void refreshViewButtons(bool enabled);
    // Opens the editor (unless it edits) at the cursor, or at the view's
    // centre when the cursor lies outside the view; whether it was centred.
    bool openAtCursor(ZQCanvas* canvas, ZQCanvasEditer* editor);
    void finishInsertion(ZQCanvas* canvas, ZQCanvasEditer* editor, bool centred);

    QMap<ZQCanvas*, QPointer<ZQCanvasEditer>> editors_;
    QPointer<QWidget> view_;
    QPointer<QWidget> hostWidget_;
    bool liveText_ = false;
    QMap<QString, ZQCanvas*> canvases_;
};
