#pragma once
// WHNetWork: the classroom's client of the whiteboard server. The plug-in
// has no connection of its own: requests leave through the packet channel
// (kind 2 to the host) and server messages come back through the server
// handler's dispatch. One per root, made and deleted by WHObject. UI thread
// only.
#include <QObject>
#include <QString>
#include <QVariant>

#include <QPoint>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "plugins/dovadavov/core/wh_interfaces.h"
#include "plugins/dovadavov/whiteboard/paint_data.h"
#include "plugins/dovadavov/whiteboard/zq_pack.h"

class VectogramDataBase;
class WHObject;

class IWHNetwork {
public:
    virtual ~IWHNetwork() = default;
    // The channel requests leave through; returns it.
    virtual IWHPacketSender* setChannel(IWHPacketSender* sender) = 0;
    // The session state (WHNetWorkState); returns it.
    virtual int setState(int state) = 0;
};

enum WHNetWorkState : int {
    Idle = 0,
    LoggingIn = 1,
    Online = 2,
};

class WHNetWork : public QObject, public IWHNetwork {
    Q_OBJECT
public:
    using Handler = void (WHNetWork::*)(ZQUnPack& unpack);

    explicit WHNetWork(WHObject* owner);
    ~WHNetWork() override;

    IWHPacketSender* setChannel(IWHPacketSender* sender) override;
    int setState(int state) override;
    int getState() const { return state_; }
    IWHPacketSender* channel() const { return channel_; }

    // The lesson runs without the whiteboard server: no login at class
    // start, no logout at its end.
    void setLocalMode(const bool& local);
    std::uint8_t getLocalMode() const { return localMode_; }

    // Runs the handler of a server message number with the reader at the
    // message body; an unknown number does nothing.
    void dispatchServerMessage(std::uint32_t number, ZQUnPack& unpack);
    std::size_t handlerCount() const { return dispatchTable_.size(); }

    // The session's login and logout requests; -1 when nothing was sent.
    int c2s_login();
    int c2s_logout();

signals:
    void sigNetCmd(int, int, int, QVariant, QVariant);
    void sigStart();
    void sigLoadDefaultPage();
    void sigDestroyClass();
    void sigAddFrame(int code, const QString& frameId, const QString& frameOpaque);
    void sigGo2Frame(const QString& frameId, bool force);
    void sigUndo(const uint32_t& uid, const QString& frameId, const std::vector<QString>& paintIds);
    void sigRedo(const uint32_t& uid, const QString& frameId, const std::vector<QString>& paintIds);
    void sigClear(const uint32_t& uid, const QString& frameId);
    void sigUndoList(const std::list<PaintData>& paints, const QString& frameId);
    void sigRedoList(const std::list<PaintData>& paints, const QString& frameId);
    // The paint lives only during the emission.
    void sigPaintReq(const VectogramDataBase* paint);
    void sigOpaqueResp(bool);
    void sigPushMessage(int, QString);
    void sigTrailPoints(std::vector<QPoint>, int, int, QString);
    void sigByeBye();
    void sigBeginClass(quint32, std::string);
    void sigStopClass(quint32, std::string, quint32);

private:
    // Fills the message table.
    void registerHandlers();

    int state_ = Idle;
    [[maybe_unused]] WHObject* owner_;
    IWHPacketSender* channel_ = nullptr;
    std::map<std::uint32_t, Handler> dispatchTable_;
    std::uint8_t localMode_ = 0;
};
