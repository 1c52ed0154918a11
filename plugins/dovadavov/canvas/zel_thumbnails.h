#pragma once
// The page thumbnail strip at the bottom of the classroom window: one
// thumbnail per page in page order, numbered "k/n", the current page framed
// in orange. The row is dragged with the mouse, springs back at its ends and
// glides (600 ms) to whole thumbnails when released; a click on a thumbnail
// asks to go to its page.
//
// ZelThumbnailsItem is one thumbnail, CZelThumbnailsScrollView the row and
// ZelThumbnailsWidget the widget with the scene and view. Thumbnails are
// prepared once (scaled, rounded, bordered, labelled) and painting blits one
// prepared picture. Drag speeds are measured on the system clock
// (win::tickCount64), so tests can move time by hand. UI thread only.
#include <QColor>
#include <QGraphicsObject>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>

class ZelThumbnailsItem : public QGraphicsObject {
    Q_OBJECT
public:
    static constexpr const char* kDownloadingText = "正在努力下载...";

    ZelThumbnailsItem(int width, int height, QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
               QWidget* widget = nullptr) override;

    void setPlaceholder(const QColor& color, const QString& frameId, bool downloading);
    void setPixmap(const QPixmap& picture, const QString& frameId);
    void loadPixmap(const QString& path, const QString& frameId);
    void setLabel(const QString& text);
    // Active: state 0; inactive: state 2.
    void setActive(bool active);
    void setCurrent(bool current);
    void setSize(int width, int height);

    QString frameId() const { return frameId_; }
    QString label() const { return label_; }
    bool isCurrent() const { return current_; }
    int state() const { return state_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // [0] normal, [1] highlighted, [2] inactive, labelled.
    const QPixmap& picture(int index) const { return pictures_[index]; }
    // The picture that painting shows now.
    const QPixmap& shownPicture() const;

signals:
    void sig_mouse_released_Ptr(QString strFrameId);
    void sig_mouse_right_released_Ptr(QString strFrameId);
    void signal_resetEvent();

private:
    void finishPictures();
    void drawLabels();

    int width_;
    int height_;
    int state_ = 2;
    bool active_ = false;
    bool current_ = false;
    QString label_;
    QString frameId_;
    QPixmap pictures_[3];
    QPixmap plainPictures_[3];
};

class CZelThumbnailsScrollView : public QObject, public QGraphicsRectItem {
    Q_OBJECT
    Q_PROPERTY(QPointF position READ position WRITE setPosition)
    Q_PROPERTY(QPointF pos READ pos WRITE setPos)
public:
    static constexpr int kGlideMs = 600;
    // A press that moves less than this in both directions is a click.
    static constexpr int kClickSlop = 15;
    // A release longer than this after the last move carries no speed.
    static constexpr int kStillMs = 300;

    CZelThumbnailsScrollView(int width, int height, QGraphicsItem* parent = nullptr);
    ~CZelThumbnailsScrollView() override;

    ZelThumbnailsItem* addPlaceholderPage(const QString& frameId, bool downloading);
    ZelThumbnailsItem* addPageFromFile(const QString& frameId, const QString& path);
    ZelThumbnailsItem* addPage(const QString& frameId, const QPixmap& picture);
    void addItem(ZelThumbnailsItem* item);
    void setCurrentFrame(const QString& frameId, bool animated);
    void setViewSize(const QSize& size);
    void reset();
    void stopAnimation();

    QPointF position() const { return position_; }
    void setPosition(const QPointF& p);
    ZelThumbnailsItem* item(const QString& frameId) const { return items_.value(frameId).data(); }
    int itemCount() const { return static_cast<int>(items_.size()); }
    QString currentFrameId() const { return currentFrameId_; }
    QSize itemSize() const { return itemSize_; }
    QSize viewSize() const { return viewSize_; }
    const QList<QPointF>& speeds() const { return speeds_; }
    QPropertyAnimation* animation() const { return animation_.data(); }
    int dragState() const { return dragState_; }

signals:
    void sig_move(QPointF offsetPoint, QPointF speed);
    void sig_moveEnd(QPointF offsetPoint, QPointF speed);
    void sig_gotoFrame(QString frameid);
    void sig_changeRect(QRectF rc);

public slots:
    void slot_animationFinished();
    void slot_move(QPointF offsetPoint, QPointF speed);
    void slot_moveEnd(QPointF offsetPoint, QPointF speed);
    void slot_resetEvent();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void relayout();
    void animateTo(const QPointF& target, bool animated);
    void scrollToItem(ZelThumbnailsItem* item, bool animated);
    QString frameAt(const QPointF& pos) const;

    QMap<QString, QPointer<ZelThumbnailsItem>> items_;
    // The ids in page order, kept as items come and go: the order parses
    // ids, and a relayout after a resize needs no new order.
    QStringList order_;
    QSize viewSize_;
    QString currentFrameId_;
    QList<QPointF> speeds_;
    QPointer<QPropertyAnimation> animation_;
    QSize itemSize_{120, 90};
    QPointF position_;
    QPointF pressPos_;
    QPointF lastPos_;
    QPointF speed_;
    int dragState_ = 2;
    std::uint64_t lastTime_ = 0;
};

class ZelThumbnailsWidget : public QWidget {
    Q_OBJECT
public:
    explicit ZelThumbnailsWidget(QWidget* parent = nullptr);

    void addPlaceholderPage(const QString& frameId, bool downloading);
    void addPageFromFile(const QString& frameId, const QString& path);
    void addPage(const QString& frameId, const QPixmap& picture);
    void clear();
    void gotoPage(const QString& frameId);

    QGraphicsScene* scene() const { return scene_.data(); }
    QGraphicsView* view() const { return view_.data(); }
    CZelThumbnailsScrollView* strip() const { return strip_.data(); }

signals:
    void sig_gotoFrame(QString frameid);

public slots:
    void slot_gotoFrame(QString frameid);
    void slot_changeRect(QRectF rc);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QGraphicsScene> scene_;
    QPointer<QGraphicsView> view_;
    // The scene owns the row.
    QPointer<CZelThumbnailsScrollView> strip_;
};
