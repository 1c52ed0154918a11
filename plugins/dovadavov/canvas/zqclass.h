#pragma once
// ZQClass: the class controller of the whiteboard. It owns every page of
// the lesson (one ZQPageItem per page id), knows the current page, makes
// pages (blank, picture, courseware and default pages) and moves between
// them. Frames the server announces become pages; the server's paints,
// undo, redo, clear and paint lists go to the canvas of their page; the
// student's own paints, undo, redo and clear come back from a canvas and go
// to the whiteboard client. In local mode nothing is sent and pages are
// made at once.
//
// Page order is pageIdLess, never the map's key order. A page's position is
// its 1-based index in that order (0 for an empty or unknown id).
//
// UI thread only. The one queued connection is sigStartClass() ->
// on_startClass(), made by the holder.
#include <QColor>
#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "plugins/dovadavov/whiteboard/paint_data.h"

class QPainter;
class VectogramDataBase;
class WHCanvasHost;
class WHCursorPolicy;
class WHData;
class WHEventPolicy;
class WHNetWork;
class WHObject;
class WHUpDownloadPolicy;
class ZQEffectPolicy;
class ZQPageItem;
class ZQStatePolicy;

// What the controller reaches outside the canvas: the whiteboard client,
// the class data and the page downloads. The root's road reads them from
// WHObject when they are used; tests give their own. Each may be null.
class ZQClassRoad {
public:
    virtual ~ZQClassRoad() = default;
    virtual WHNetWork* network() const = 0;
    virtual WHData* data() const = 0;
    virtual WHUpDownloadPolicy* upDownloadPolicy() const = 0;
};

// Registers the types that the classroom's signals carry (std::string,
// std::u16string, std::vector<QString>, std::list<PaintData>); once per
// process, any number of calls.
void registerClassroomMetaTypes();

class ZQClass : public QObject {
    Q_OBJECT
public:
    // The number of the first default page.
    static constexpr quint64 kDefaultPageNumber = 1400000000000ULL;

    // The root's controller: network, data and downloads from owner.
    ZQClass(QObject* parent, WHObject* owner, WHCanvasHost* canvasFactory);
    // A controller over another road (not owned; it outlives the controller).
    ZQClass(QObject* parent, ZQClassRoad* road, WHCanvasHost* canvasFactory);
    ~ZQClass() override;
    ZQClass(const ZQClass&) = delete;
    ZQClass& operator=(const ZQClass&) = delete;

    // Emits sigStartClass() (the holder queues it); 1.
    int start();
    // Emits sigStopClass().
    void stop();

    ZQPageItem* addPage(const QString& jpgUrl, const QString& pakUrl,
                        const QString& backgroundPakUrl);
    ZQPageItem* addBlankPage();
    ZQPageItem* addImagePage(const QString& url);

    void gotoPage(const QString& id, bool force);
    bool selectPage(const QString& id);
    bool nextPage();
    bool prevPage();
    bool isFirstPage() const;
    bool isLastPage() const;
    int pageCount() const { return static_cast<int>(pages_.size()); }
    int currentPageIndex() const { return pageIndexOf(currentPageId_); }
    int pageIndexOf(const QString& id) const;
    QString currentPageId() const { return currentPageId_; }
    ZQPageItem* currentPageItem() const { return pageItem(currentPageId_); }
    ZQPageItem* pageItem(const QString& id) const;
    // Every page id in page order.
    QStringList pageIds() const;
    // The current page's paint count (0 without a current page), for the
    // whiteboard client's keep-alive.
    int currentPaintCount() const;

    void undoCurrentPage();
    void redoCurrentPage();
    void clearCurrentPage();
    // Code 7: the page's picture is downloaded again.
    void downloadPage(int code, const QString& id);

    void setDrawType(int type);
    int drawType() const { return drawType_; }
    int eraserSize() const { return eraserSize_; }
    QColor colour() const { return colour_; }
    int penWidth() const { return penWidth_; }
    int fontHeight() const { return fontHeight_; }
    QRect pageRect() const { return pageRect_; }
    void setInputBlocked(bool blocked) { inputBlocked_ = blocked; }
    bool isInputBlocked() const { return inputBlocked_; }
    void setPageRect(const QRect& rect);
    // Paints the current page; without one logs and paints nothing.
    void paint(QPainter* painter);

    // The event policy, or a process-wide one that does nothing.
    WHEventPolicy* eventPolicy() const;
    WHCanvasHost* canvasFactory() const;
    void setCursorPolicy(WHCursorPolicy* policy);
    void setEffectPolicy(ZQEffectPolicy* policy);
    void setStatePolicy(ZQStatePolicy* policy);
    void setEventPolicy(WHEventPolicy* policy);
    WHCursorPolicy* cursorPolicy() const;
    ZQEffectPolicy* effectPolicy() const;
    ZQStatePolicy* statePolicy() const;

    // Page switching, also called back by the effect policy.
    bool startPageTransition(int kind, const QString& from, const QString& to);
    void finishPageSwitch(const QString& id);
    void setCurrentPage(const QString& id);

    // Called back by page items (their canvases' requests).
    void sendPaint(const QString& paintId, ZQPageItem* item, int source);
    void sendUndo(const std::vector<QString>& ids, const QString& pageId);
    void sendRedo(const std::vector<QString>& ids, const QString& pageId);
    void sendClear(const QString& pageId);
    void onCursorRequest(int kind);
    void onTrailPoints(const std::vector<QPoint>& points, int cursorType);
    void notifyPageStateChanged();
    // A page download's result (0 done with the path, 1 failed, 2
    // started); false for an unknown page.
    bool onPageFileReady(const QString& pageId, const QString& path, int code);

    // Made pages and default pages.
    ZQPageItem* insertPageItem(const QString& pageId, const QString& frameJson);
    ZQPageItem* findOrInsertPage(const QString& pageId, const QString& frameJson);
    bool sendAddFrame(ZQPageItem* item, bool goAfterAdd);
    void loadDefaultPages();
    ZQPageItem* createDefaultPage(const QString& url, const QString& pakUrl,
                                  const QString& backgroundPakUrl, int index);
    bool canCreateDefaultPages() const;
    void clearPages();
    bool isLocalMode() const;

signals:
    void sigPageItemChanged(int);
    void sigDestroyPage();
    void sigAddPage(QString, bool);
    void sigGotoPage(QString);
    void sigUpdatePageImage(QString, QPixmap);
    void sigUpdatePageImageByPath(QString, QString);
    void sigPaintDataChanged();
    void sigUndo();
    void sigRedo();
    void sigClear();
    void sigPlayMedia(QString, bool);
    void sigShiningPoints(std::vector<QPoint>, int, int, QString);
    void animationIndexChanged(int);
    void sigStart();
    void sigStartClass();
    void sigStopClass();

public slots:
    // Logs in to the whiteboard server, or makes the default pages in local
    // mode.
    void on_startClass();
    // Logs out unless local; then sigDestroyPage().
    void on_stopClass();
    void on_allcolor_changed(QColor color);
    void on_color_changed(int type, QColor color);
    void on_erase_changed(int size);
    void on_penwidth_changed(int width);
    void on_fontheight_changed(int height);
    void on_addFrame(int code, const QString& frameId, const QString& frameOpaque);
    void on_go2Frame(const QString& frameId, bool force);
    void on_redo(const uint32_t& uid, const QString& frameId, const std::vector<QString>& ids);
    void on_undo(const uint32_t& uid, const QString& frameId, const std::vector<QString>& ids);
    void on_clear(const uint32_t& uid, const QString& frameId);
    void on_undoList(const std::list<PaintData>& paints, const QString& frameId);
    void on_redoList(const std::list<PaintData>& paints, const QString& frameId);
    // The record the whiteboard client decoded (the signal keeps its
    // designed parameter type).
    void on_paintReq(const VectogramDataBase* paint);
    void on_loadDefaultPage();
    void on_destoryClass();

private:
    ZQClass(QObject* parent, std::unique_ptr<ZQClassRoad> ownRoad, ZQClassRoad* road,
            WHCanvasHost* canvasFactory);

    WHNetWork* network() const;
    WHData* data() const;
    WHUpDownloadPolicy* downloads() const;
    std::uint32_t ownUid() const;
    QString nextPageId() const;
    QString prevPageId() const;
    void applySettingsTo(ZQPageItem* item);
    void startBackground(ZQPageItem* item);
    // Ends the student's work on the current page before another one
    // becomes current, so that it is sent on the page it was done on.
    void leaveCurrentPage();
    void requestFrameInfo(const QString& id);
    void requestGoFrame(const QString& id);
    void emitPageImage(const QString& id);
    std::vector<ZQPageItem*> items() const;
    bool effectRunning() const;

    QMap<QString, ZQPageItem*> pages_;
    QString currentPageId_;
    ZQPageItem* activePageItem_ = nullptr;
    std::unique_ptr<ZQClassRoad> ownRoad_;
    ZQClassRoad* road_;
    QPointer<WHCursorPolicy> cursorPolicy_;
    QPointer<ZQEffectPolicy> effectPolicy_;
    QPointer<ZQStatePolicy> statePolicy_;
    QPointer<WHEventPolicy> eventPolicy_;
    QPointer<WHCanvasHost> canvasFactory_;
    QColor colour_ = QColor(255, 0, 0, 255);
    int eraserSize_ = 1;
    int penWidth_ = 2;
    int fontHeight_ = 14;
    int drawType_ = 9999;
    QRect pageRect_;
    bool inputBlocked_ = false;
};
