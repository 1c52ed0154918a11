#pragma once
// ZQPageItem: one whiteboard page. It holds the page's frame JSON fields,
// its background picture and download state and the canvas that holds its
// paints (the canvas belongs to the canvas host); it paints itself into the
// page host, into effect widgets and into thumbnails, and relays its
// canvas's requests to the class controller, which owns every page item.
//
// States: 0 blank (no background), 1 background loaded, 2 downloading,
// 3 download failed. A page is ready in states 0 and 1. UI thread only.
#include <QColor>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QString>

#include <cstdint>
#include <vector>

#include "plugins/dovadavov/canvas/zqcanvas.h"

class WHCanvasHost;
class ZQClass;

// The Qt cursor shape of a hit code: 0 and 3 -> 8, 1 and 2 -> 7, 4 and 5 ->
// 5, 6 and 7 -> 6, 11 -> 9, anything else 0.
int cursorShapeForHit(int code);

class ZQPageItem : public QObject {
    Q_OBJECT
public:
    // The background is letterboxed into this size.
    static constexpr int kPictureWidth = 960;
    static constexpr int kPictureHeight = 720;

    // Asks the host for the page's canvas and connects the canvas's seven
    // signals to the relay slots. Without a host (or when it makes none) the
    // page has no canvas and paints only itself.
    ZQPageItem(WHCanvasHost* canvasFactory, const QString& pageId, std::uint32_t uid, quint64 msec);
    ~ZQPageItem() override;
    ZQPageItem(const ZQPageItem&) = delete;
    ZQPageItem& operator=(const ZQPageItem&) = delete;

    QString pageId() const { return pageId_; }
    QString jpgUrl() const { return jpgUrl_; }
    QString pakUrl() const { return pakUrl_; }
    QString backgroundPakUrl() const { return backgroundPakUrl_; }
    QString downloadTask() const { return downloadTask_; }
    QString backgroundFile() const { return backgroundFile_; }
    int state() const { return state_; }
    bool isReady() const { return ready_; }
    int pageType() const { return pageType_; }
    quint64 msec() const { return msec_; }
    int hitCodeValue() const { return hitCode_; }
    const QImage& background() const { return background_; }
    const QRect& rect() const { return rect_; }
    ZQCanvas* canvas() const { return canvas_.data(); }
    ZQClass* zqClass() const { return class_; }

    void setClass(ZQClass* zqClass) { class_ = zqClass; }
    void setPageType(int type) { pageType_ = type; }
    void setDownloadTask(const QString& task) { downloadTask_ = task; }
    // Stores the state (ready unless 2 or 3) and tells the controller.
    void setState(int state);
    void setRect(const QRect& rect);
    // Loads the picture unless the path is the current background file or
    // the file does not exist; then asks the canvas to update.
    void setBackgroundFile(const QString& path, bool flag);

    // The page's frame JSON, page type first.
    QString frameJson() const;
    // Applies a frame JSON from a peer (nothing for one that does not parse
    // or is no frame); its frame size goes to the scale record.
    void setFrameJson(const QString& text);

    void paint(QPainter* painter);
    // The page in a pixmap of the page rectangle's size, for thumbnails.
    QPixmap renderPixmap();
    // 9 when the page is ready and the point lies in the page rectangle,
    // else 0.
    int hitCode(const QPoint& point);

    // Pointer forwarding of the event policy; whether the canvas acted.
    bool mousePress(const QPointF& point, Qt::MouseButton button = Qt::LeftButton);
    bool mouseMove(const QPointF& point);
    bool mouseRelease(const QPointF& point);
    bool mouseDoubleClick(const QPointF& point);
    void mouseLeave();

    // The file letterboxed into 960 x 720 (a picture of exactly that size as
    // it is); the plain loader's picture when the letterbox loader fails;
    // null for a missing or unreadable file.
    static QImage loadPicture(const QString& path);

public slots:
    void on_SendPaintValue(const QString& paintId, ZelStatis::ClassPaintSource source);
    void on_SendPaintData(const QString& paintId);
    void on_SendUndo(const std::vector<QString>& ids);
    void on_SendRedo(const std::vector<QString>& ids);
    void on_SendClear();
    void on_reqChangeCursor(int kind);
    void on_TrailPoints(const std::vector<QPoint>& points, int cursorType);

private:
    bool hasTool() const;

    QPointer<ZQCanvas> canvas_;
    QImage background_;
    QColor pageColor_ = QColor(255, 255, 255, 255);
    QRect rect_;
    int hitCode_ = 10;
    ZQClass* class_ = nullptr;
    bool ready_ = false;
    QString pageId_;
    QString jpgUrl_;
    QString backgroundPakUrl_;
    QString pakUrl_;
    QString backgroundFile_;
    int state_ = 0;
    QString downloadTask_;
    int pageType_ = 0;
    WHCanvasHost* canvasFactory_;
    int backgroundPakCrc_ = 0;
    int pakCrc_ = 0;
    quint64 msec_;
};
