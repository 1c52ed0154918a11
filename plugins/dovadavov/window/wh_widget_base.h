#pragma once
// The base of the classroom window's own widgets: a background picture, then
// painted items (zq_tool_widget.h) held in a container made on first use and
// handled by name, mouse events forwarded to the items, and a relayout hook
// that subclasses fill with their item placement and that runs on every move
// and resize. A press that no item takes emits sigClicked(). UI thread only.
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <string>

#include "plugins/dovadavov/window/zq_tool_widget.h"

class QPainter;

class WHWidgetBase : public QWidget {
    Q_OBJECT

public:
    explicit WHWidgetBase(QWidget* parent = nullptr);
    ~WHWidgetBase() override;

    // Makes the container on first use; whether it exists.
    bool ensureToolContainer();
    ZQToolWidgetContainer* toolContainer() const { return toolContainer_; }
    // Connects a signal of the button called name (Qt's text form,
    // "2clicked()") to a slot of this widget ("1on_btn1_clicked()"). False,
    // with nothing connected, without a container, without such a button or
    // when Qt refuses the texts.
    bool connectToolButton(const char* name, const char* signal, const char* slot,
                           Qt::ConnectionType type = Qt::AutoConnection);
    // The item called name, or null.
    ZQToolWidget* toolButton(const char* name) const;
    // False without a container or item. Geometry: no repaint; visible:
    // repaints when it succeeds; disabled: repaints when it changed something.
    bool setToolButtonGeometry(const char* name, const QRect& rect);
    bool setToolButtonVisible(const char* name, bool visible);
    bool setToolButtonDisabled(const char* name, bool disabled);

    // Show or hide, repaint, and let the items paint and take events or not.
    void showAndRepaint();
    void hideAndRepaint();
    bool isShown() const { return shown_; }
    void setGeometryAndRelayout(const QRect& rect);
    // Loads the background from path; stretch: fill the paint rectangle, else
    // drawn at its own size, centred.
    void setBackground(const std::u16string& path, bool stretch);
    QPixmap background() const { return background_; }

    // Draws the background, then the items.
    virtual void drawBackground(QPainter* painter, const QRectF& rect);
    // result starts at -1; the base sets 1 and lets the items write 2.
    virtual void onMousePress(QMouseEvent* event, int* result);
    virtual void onMouseMove(QMouseEvent* event, int* result);
    virtual void onMouseRelease(QMouseEvent* event, int* result);
    // Places the items; empty here.
    virtual void relayout();

signals:
    void sigClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void repaintOwnArea();

    QWidget* paintHost_;
    bool shown_ = false;
    QPixmap background_;
    bool stretchBackground_ = true;
    QPointer<ZQToolWidgetContainer> toolContainer_;
};

// A button of two items: a background picture button and a white text over
// it. Emits sigYeahButtonClick() when clicked.
class YeahButton : public WHWidgetBase {
    Q_OBJECT

public:
    explicit YeahButton(const QString& text, QWidget* parent = nullptr);

    void relayout() override;

signals:
    void sigYeahButtonClick();

public slots:
    void on_backgroundBtn_clicked();
};
