#pragma once
// The interfaces through which the classroom core's objects see each other.
#include <cstdint>
#include <string>

#include <QString>

#include "plugins/dovadavov/whiteboard/zq_pack.h"

class JsonValue;
class IWHData;
class IWHNetwork;
class IWHSubWinCallback;

// The root's control side, as the host command handler drives it.
class IWHObject {
public:
    virtual ~IWHObject() = default;
    virtual void destroy() = 0;
    virtual int start() = 0;
    virtual IWHSubWinCallback* getSubWinCallback() = 0;
    virtual IWHData* getIWHData() = 0;
    virtual IWHNetwork* getIWHNetwork() = 0;
};

// A handler of both registries: server packets (onServer) and parsed host
// commands (onComm).
class IWHHandler {
public:
    virtual ~IWHHandler() = default;
    virtual void onServer(int key, ZQUnPack& unpack) = 0;
    virtual void onComm(const JsonValue& root) = 0;
};

// Bytes out to the host, with the kind of the side that sends them.
class IWHPacketSender {
public:
    virtual ~IWHPacketSender() = default;
    virtual int send(const std::uint8_t* data, int length) = 0;
};

// Bytes in from the host (SendData of one kind).
class IWHReceiver {
public:
    virtual ~IWHReceiver() = default;
    virtual void receive(const std::uint8_t* data, int length) = 0;
};

// The messages the classroom sends the host on the kind-0 channel.
class IWHUiTransfer {
public:
    virtual ~IWHUiTransfer() = default;
    // One JSON text, framed for the host.
    virtual void send(const std::string& text) = 0;
    virtual void sendReadied() = 0;
    virtual void sendWindowCreated(int code) = 0;
    virtual void sendClosed() = 0;
    virtual void sendDropFileInfo(const QString& filesPath) = 0;
    virtual void sendSelectPageInfo(const QString& fileMd5) = 0;
    virtual void sendControlMedia(int command) = 0;
    virtual void sendSelectAnserSheet() = 0;
    virtual void sendDisplayInfo(const QString& msg) = 0;
    virtual void sendWHStartInfo(int respCode, std::int64_t startTime) = 0;
    virtual void sendRestarted() = 0;
    virtual void sendTokenExpired() = 0;
};

class IWHTicketRequest {
public:
    virtual ~IWHTicketRequest() = default;
    virtual void onTicketNotify() {}
    virtual void reqKXBTicket(const std::u16string& userdata) = 0;
};

// Numbered events of the whiteboard protocol for the host link.
class IWHStatusNotify {
public:
    virtual ~IWHStatusNotify() = default;
    virtual void notify(int code, int value) = 0;
};

// The host's sub-window: the classroom's main window inside a window the
// host names. parent is the host's value for its window (a key of the host
// window table, never an address).
class IWHSubWinCallback {
public:
    virtual ~IWHSubWinCallback() = default;
    virtual int create(std::uint32_t handle, std::uint64_t parent, int x, int y, int width,
                       int height) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void destroy() = 0;
    virtual void setGeometry(int x, int y, int width, int height) = 0;
};
