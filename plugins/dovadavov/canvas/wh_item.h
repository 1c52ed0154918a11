#pragma once
// WHItem: the page host widget. It shows the class controller's current
// page, owns the four policies the controller uses (tool cursor, page
// state, page effect, pointer events) and forwards its mouse events to the
// pointer-event policy. ZQTeacherEventPolicy turns those events into canvas
// actions and tool cursors for the current page.
//
// WHItem::setClass links a controller: the item becomes its QObject parent,
// so the controller is deleted with the item unless it goes first. UI
// thread only.
#include <QPointer>
#include <QString>
#include <QWidget>

#include "plugins/dovadavov/canvas/wh_event_policy.h"
#include "plugins/dovadavov/canvas/wh_state_policy.h"
#include "plugins/dovadavov/canvas/wh_tool_cursor.h"
#include "plugins/dovadavov/canvas/zq_effects.h"

class ZQClass;

class ZQTeacherEventPolicy : public WHEventPolicy {
    Q_OBJECT
public:
    explicit ZQTeacherEventPolicy(QObject* parent = nullptr);

    int hitTest(const QPointF& point) override;
    void mousePress(const QPointF& point, bool left) override;
    int mouseMove(const QPointF& point) override;
    void mouseRelease(const QPointF& point) override;
    void mouseDoubleClick(const QPointF& point) override;
    void mouseLeave() override;

    bool isPenDown() const { return penDown_; }

signals:
    void sigClicked();

private:
    bool penDown_ = false;
};

class WHItem : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString currentPageUid READ currentPageUid)
    Q_PROPERTY(QString presenterNickName READ presenterNickName)
public:
    WHItem(QWidget* parent, QObject* owner);
    ~WHItem() override;
    WHItem(const WHItem&) = delete;
    WHItem& operator=(const WHItem&) = delete;

    void setClass(ZQClass* zqClass);
    ZQClass* zqClass() const { return class_.data(); }
    QString currentPageUid() const;
    QString presenterNickName() const { return QString(); }

    // The page rectangle follows the geometry.
    void setGeometry(const QRect& rect);
    void setGeometry(int x, int y, int w, int h) { setGeometry(QRect(x, y, w, h)); }

    WHToolCursor* toolCursor() const { return toolCursor_.data(); }
    WHStatePolicy* statePolicy() const { return statePolicy_.data(); }
    ZQWhiteboardEffectPolicy* effectPolicy() const { return effectPolicy_.data(); }
    ZQTeacherEventPolicy* eventPolicy() const { return eventPolicy_.data(); }

signals:
    void sigClicked();
    void sigEffectFinished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updatePageRect();

    QObject* owner_;
    WHItem* self_;
    QPointer<ZQClass> class_;
    QPointer<WHToolCursor> toolCursor_;
    QPointer<WHStatePolicy> statePolicy_;
    QPointer<ZQWhiteboardEffectPolicy> effectPolicy_;
    QPointer<ZQTeacherEventPolicy> eventPolicy_;
};
