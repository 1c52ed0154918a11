#pragma once
// The text tool's in-place editor. ZQCanvasEditer opens a small edit box,
// WHEdit, over the canvas widget at the pressed point; the box grows with
// its text inside the canvas area and wraps the text itself, so that every
// participant shows the same line breaks: the wrapped text carries "\n" at
// every wrap. Each state of the text goes out through createText, which the
// canvas host hands to ZQCanvas::updateText.
//
// Every road that inserts text into the box (keys, input-method commits,
// pastes) runs the box's insert filter first, which drops empty lines and
// cuts what does not fit in the area. The box is a child of the canvas
// widget and is deleted when the edit ends. UI thread only.
#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTextCharFormat>
#include <QTextEdit>
#include <QTimer>

class QMimeData;
class QPainter;
class ZQCanvas;

class WHEdit : public QTextEdit {
    Q_OBJECT
public:
    static constexpr const char* kFontFamily = "Lucida Sans Unicode";

    explicit WHEdit(QWidget* parent);

    void setArea(const QRect& rect) { area_ = rect; }
    QRect area() const { return area_; }
    QString wrappedText() const { return wrappedText_; }
    bool isInserting() const { return inserting_; }
    void setInserting(bool inserting) { inserting_ = inserting; }
    // Lays current out with addText inserted at the cursor, wrapping at the
    // area's right edge, and sizes the box. True when the text had to be cut
    // (addText then holds what fits); false when everything fits.
    bool layoutText(const QString& current, QString& addText);

public slots:
    // True: insert addText as it now stands (possibly nothing); false:
    // insert the unfiltered text.
    bool on_edit_aboutToInsertText(QString& addText, const QTextCharFormat& format);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    QRect area_;
    QString wrappedText_;
    bool inserting_ = false;
};

class ZQCanvasEditer : public QObject {
    Q_OBJECT
public:
    explicit ZQCanvasEditer(ZQCanvas* canvas);
    ~ZQCanvasEditer() override;
    ZQCanvasEditer(const ZQCanvasEditer&) = delete;
    ZQCanvasEditer& operator=(const ZQCanvasEditer&) = delete;

    void beginEdit(QWidget* parentWidget, const QPointF& pos, const QString& refId);
    // Deletes the box; a non-empty text goes out when emitText is set.
    void endEdit(bool emitText);
    void setArea(const QRect& rect);
    QRect area() const { return area_; }
    void setColor(const QColor& color);
    QColor color() const { return colour_; }
    void setFontHeight(int height);
    void setText(const QString& text);
    void placeCursor(const QPointF& pos);
    void setGeometry(const QRect& rect);
    QRect editGeometry() const;
    bool isEditing() const { return !editGeometry().isEmpty(); }
    void paste();
    QFont font() const { return font_; }
    int fontHeight() const { return fontHeight_; }
    // The dashed frame around the box, while one is open.
    void paintFrame(QPainter* painter);

    ZQCanvas* canvas() const { return canvas_; }
    WHEdit* edit() const { return edit_.data(); }
    QString text() const { return text_; }
    QRect editorRect() const { return editorRect_; }
    QTimer* delayTimer() { return &delayTimer_; }

signals:
    void createText(const QString& str, const QRect& rc, bool bEnd);

public slots:
    void on_textChanged();
    void on_currentCharFormatChanged(const QTextCharFormat& format);
    void on_delayRecoverFontHeight();

private:
    void applyFontHeight(int height);
    void applyCharFormat(const QTextCharFormat& format);
    void setEditorRect(const QRect& rect);
    bool liveText() const;

    QPointer<WHEdit> edit_;
    ZQCanvas* canvas_;
    int fontHeight_ = 14;
    QColor colour_ = QColor(255, 0, 0, 255);
    QRect area_;
    QString text_;
    QRect editorRect_;
    QFont font_;
    QTimer delayTimer_;
    bool formatting_ = false;
};
