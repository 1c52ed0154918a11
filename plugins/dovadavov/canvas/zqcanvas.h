#pragma once
// ZQCanvas: the drawing surface of one whiteboard page. It turns the
// student's mouse work (pens, shapes, the pattern pen, the eraser, texts)
// and the server's paint records into paint objects, keeps them in the
// paint list, the undone list and the display list derived from them, and
// paints them through a cached pixmap. It stores nothing it sends: every
// own paint goes into the paint list and is announced by a signal; the
// class controller sends it, and the server's echo is de-duplicated by
// paint id.
//
// Points are stored in frame units and converted with WHScaleHelper. The
// canvas is a plain QObject; its host (the canvas factory) owns the widget
// it is shown in and its text editor. UI thread only.
#include <QColor>
#include <QFont>
#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/dovadavov/paint/vectogram.h"
#include "plugins/dovadavov/whiteboard/paint_data.h"
#include "plugins/dovadavov/whiteboard/paint_packet.h"

class QPainter;
class QWidget;
class ZQCanvas;

namespace canvas {
// No tool: the canvas ignores the mouse.
inline constexpr int UnKnown = 9999;
// The eraser's draw type (it has no paint class).
inline constexpr int Eraser = 5;
}  // namespace canvas

// What a paint is to the page: its kind and the paint its reference id
// (itemId) names.
namespace PaintKind {
enum Value : int {
    New = 0,         // an ordinary paint
    Erase = 1,       // copy of an erased paint: hides the paint it names and itself
    Move = 2,        // moved copy: hides the paint it names
    Text = 3,        // a text from the editor; names the text it replaces, if any
    Recognized = 4,  // shape (or plain stroke) made from a pattern-pen stroke: hides that stroke
};
}  // namespace PaintKind

namespace ZelStatis {
// Where an own paint was finished; the reporting side reads it.
enum ClassPaintSource : int {
    PaintSourceUpdate = 0,        // a state announced while drawing
    PaintSourceMouseRelease = 1,  // the paint finished by releasing the mouse
};
}  // namespace ZelStatis

// The paint part of a paint request: id and compressed paint stream.
using PaintRequest = PaintData;

// "wb_<uid>_<server ms>_<n>": n is a process-wide counter read, then
// incremented, for every id, so two ids of one millisecond differ.
QString makePaintId(std::uint32_t userId);
// The counter's next value; tests set it to see the first id of a process.
void setPaintIdCounter(std::uint64_t next);

// Packs the record (its own paint id left as it is) into a paint stream and
// stores paintId and the stream in request; false when the record cannot be
// packed or compressed (request's stream then undefined).
bool packPaintStream(PaintRequest& request, const PaintPacket& packet, const std::string& paintId);

// The canvas's host: the canvas factory implements every operation. The
// defaults do nothing (or answer false, null, an empty rectangle).
class WHCanvasHost : public QObject {
public:
    explicit WHCanvasHost(QObject* parent = nullptr) : QObject(parent) {}

    virtual bool openTextEditor(ZQCanvas* canvas, const QPointF& pos, const QPointF& pos2,
                                const QString& refId, const QString& text);
    virtual bool createTextEditor(ZQCanvas* canvas);
    virtual void closeTextEditor(ZQCanvas* canvas, bool commit);
    virtual void removeTextEditor(ZQCanvas* canvas);
    virtual bool isTextEditing(ZQCanvas* canvas);
    virtual void canvasRectChanged(ZQCanvas* canvas, const QRect& rect);
    virtual void colorChanged(ZQCanvas* canvas, const QColor& color);
    virtual void fontHeightChanged(ZQCanvas* canvas, int height);
    virtual void pasteText(ZQCanvas* canvas, bool centred);
    virtual void insertText(ZQCanvas* canvas, const QString& text);
    virtual void paintOverlay(ZQCanvas* canvas, QPainter* painter);
    virtual QWidget* canvasWidget();
    virtual QPoint cursorPos();
    virtual QRect viewRect();
    virtual void repaintView();
    virtual void updateRect(const QRect& rect);
    virtual void updateCanvas();
    virtual void repaintCanvas();
    virtual void showCanvas();
    virtual bool isLiveTextEnabled();
    virtual ZQCanvas* createCanvas(const QString& pageId, const uint* uid);
};

class ZQCanvas : public QObject {
    Q_OBJECT
    // Every paint of the paint list as text, in list order: its draw type
    // and "," then the geometry of its record, then "|". Texts (4): startX,
    // startY, endX, endY, version and finished flag, each followed by ",",
    // then the text. Point lists (3, 8, 11, 19, 20): "(x,y)" per point.
    // Two-point types (0, 1, 2, 9, 10): startX, startY, endX, endY, each
    // followed by ","; the circle (12) centre x, centre y, radius; the
    // square (13) left, top, side; triangles and four-corner shapes (14-18)
    // x and y of each corner, likewise.
    Q_PROPERTY(QString elementsStringData READ elementsStringData)

public:
    using Paint = QSharedPointer<VectogramDataBase>;
    using PaintList = std::vector<Paint>;

    ZQCanvas(QObject* parent, WHCanvasHost* host, std::uint32_t userId);
    ~ZQCanvas() override;
    ZQCanvas(const ZQCanvas&) = delete;
    ZQCanvas& operator=(const ZQCanvas&) = delete;

    // Mouse relays (view coordinates), for every draw type but UnKnown.
    void mousePress(const QPointF& pos);
    void mouseMove(const QPointF& pos);
    void mouseRelease(const QPointF& pos);
    void mouseDoubleClick(const QPointF& pos);

    // The cache of the display list, the paint being drawn and the host's
    // overlay, clipped to the canvas rectangle.
    void paint(QPainter* painter);
    void setRect(const QRect& rect);
    const QRect& rect() const { return rect_; }
    // Removes the student's own paints (live and undone) and announces the
    // clear when there were any.
    void clearOwn();
    // The student's last own paint (with the stroke a recognised shape
    // replaced) to the undone list, and back.
    void undo();
    void redo();
    void clearHighlight();
    void requestUpdate();
    void requestUpdateRect(const QRect& rect);

    // The server's data.
    void addPaintPacket(const PaintPacket* packet);
    void setPaintList(const std::vector<PaintPacket*>& packets);
    void setUndoneList(const std::vector<PaintPacket*>& packets);
    // The paint with that id from the paint list to the undone list (and
    // back), when its author is userId; the id, else "".
    QString undoById(const uint& userId, const QString& paintId);
    QString redoById(const uint& userId, const QString& paintId);
    // Every paint of that author out of both lists; whether any was there.
    bool clearUser(const uint& userId);
    Paint findPaint(const QString& id) const;

    // Tool settings.
    void setDrawType(int type);
    int drawType() const { return eDrawType_; }
    void setColor(const QColor& color);
    void setColorFor(int type, const QColor& color);
    void setPenWidthFor(int type, int width);
    QColor colorFor(int type) const;
    int penWidthFor(int type) const;
    void setEraserSize(int level) { eraserLevel_ = level; }
    int eraserLevel() const { return eraserLevel_; }
    // The eraser's size in view pixels: 6, 16 or 30 for the levels 0 to 2,
    // else 0.
    int eraserSize() const;
    void initMouseState();
    // Ends a gesture whose button is still down as its release would (the
    // paint's final state announced, the brush timer stopped, the pressed
    // state cleared): the page it was drawn on is being left. Nothing
    // without a press.
    void endGesture();
    void closeTextEditor();

    int paintCount() const { return static_cast<int>(paintList_.size()); }
    bool hasOwnPaints() const;
    bool hasOwnUndone() const;
    bool isTextEditing() const { return textEditorOpen_; }
    // Erases the student's topmost paint under the cursor.
    void eraseAtCursor();

    // The text editor's side.
    void startTextPaint(const QString& refId);
    bool updateText(const QString& text, const QRect& box, const QFont& font, int fontHeight,
                    bool finished);
    bool isLiveTextEnabled() const;

    QString elementsStringData() const;
    std::uint32_t userId() const { return userId_; }
    WHCanvasHost* host() const { return host_; }
    const PaintList& paintList() const { return paintList_; }
    const PaintList& undoneList() const { return undoneList_; }
    const PaintList& displayList() const { return displayList_; }
    Paint currentPaint() const { return current_; }
    Paint textPaint() const { return textPaint_; }
    QTimer* brushTimer() const { return brushTimer_.data(); }
    const QPixmap& cache() const { return cache_; }

signals:
    void sigReqChangeCursor(int cursor);
    void sigTrailPoints(std::vector<QPoint> trailPoints, int cursor_type);
    void sigSendPaintValue(const QString& paintId, ZelStatis::ClassPaintSource source);
    void sigSendPaintData(const QString& paintId);
    void sigSendUndo(const std::vector<QString>& vecPaintId);
    void sigSendRedo(const std::vector<QString>& vecPaintId);
    void sigSendClear();

public slots:
    void on_penwidth_changed(int penWidth);
    void on_fontheight_changed(int height);
    void on_brush_time_out();

private:
    void addPaint(const Paint& paint, bool markDirty);
    void dedupPaintList();
    void rebuildDisplayList(bool markDirty);
    void drawIntoCache(const Paint& paint);
    void renderCache();
    void erasePaint(const Paint& target);
    void openTextEditor(const QPointF& pos);
    // The release of a gesture, once the button state is cleared.
    void release();
    void recognizeCurrentStroke();
    std::vector<QString> undoLast(std::uint32_t userId);
    std::vector<QString> redoLast(std::uint32_t userId);
    bool isOwn(const Paint& paint) const;
    void clearHovered();
    void askUpdate();

    Paint textPaint_;
    Paint current_;
    Paint hovered_;
    Paint dragCopy_;
    QMap<int, QColor> colors_;
    QMap<int, int> penWidths_;
    int eraserLevel_ = 1;
    WHCanvasHost* host_;
    int eDrawType_ = canvas::UnKnown;
    int previousDrawType_ = canvas::UnKnown;
    QRect rect_;
    bool textEditorOpen_ = false;
    bool moved_ = false;
    bool m_hasPress = false;
    bool pressed_ = false;
    QPointer<QTimer> brushTimer_;
    std::uint32_t userId_;
    PaintList paintList_;
    PaintList undoneList_;
    PaintList displayList_;
    QPixmap cache_;
    bool cacheDirty_ = true;
};
