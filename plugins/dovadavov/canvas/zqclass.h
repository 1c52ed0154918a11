#pragma once
// The class controller of the canvas as the classroom core sees it: it
// starts and stops the class on the root's word and receives the whiteboard
// client's frame and paint signals. This form records what it receives and
// holds the page values the core reads.
#include <QObject>
#include <QString>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "plugins/dovadavov/whiteboard/paint_data.h"

class VectogramDataBase;
class WHNetWork;
class WHObject;

class ZQClass : public QObject {
    Q_OBJECT
public:
    ZQClass(QObject* parent, WHObject* owner, WHNetWork* network);

    // Emits sigStartClass(); 1.
    int start();
    // Emits sigStopClass().
    void stop();

    QString currentPageId() const { return currentPageId_; }
    int pageCount() const { return pageCount_; }
    int currentPagePaintCount() const { return currentPagePaintCount_; }
    // The name the whiteboard client's keep-alive reads.
    int currentPaintCount() const { return currentPagePaintCount_; }

    // What the slots were called with, one text per call: the slot's name,
    // then its arguments after a blank, separated by ','.
    const std::vector<std::string>& received() const { return received_; }
    void clearReceived() { received_.clear(); }
    void setPageValues(const QString& currentPageId, int pageCount, int currentPagePaintCount);

signals:
    void sigStartClass();
    void sigStopClass();

public slots:
    // Logs in to the whiteboard server unless the lesson is local.
    void on_startClass();
    // Logs out unless the lesson is local.
    void on_stopClass();
    void on_loadDefaultPage();
    void on_destoryClass();
    void on_paintReq(const VectogramDataBase* paint);
    void on_undoList(const std::list<PaintData>& paints, const QString& frameId);
    void on_redoList(const std::list<PaintData>& paints, const QString& frameId);
    void on_undo(const uint32_t& uid, const QString& frameId, const std::vector<QString>& ids);
    void on_redo(const uint32_t& uid, const QString& frameId, const std::vector<QString>& ids);
    void on_clear(const uint32_t& uid, const QString& frameId);
    void on_addFrame(int code, const QString& frameId, const QString& frameOpaque);
    void on_go2Frame(const QString& frameId, bool force);

private:
    // Kept, and logged ("ZQClass received " and the text) for tests that
    // see the module from outside.
    void record(std::string text);

    [[maybe_unused]] WHObject* owner_;
    WHNetWork* network_;
    QString currentPageId_;
    int pageCount_ = 0;
    int currentPagePaintCount_ = 0;
    std::vector<std::string> received_;
};
