#pragma once
// The kind-2 channel: whiteboard server packets from the host go to the
// handlers of key 2 (the server handler), and the whiteboard client's
// packets go to the host with kind 2.
#include <QObject>

#include "plugins/dovadavov/core/wh_handler_registry.h"
#include "plugins/dovadavov/core/wh_interfaces.h"

class WHObject;

class WHPacketRegistry : public IWHReceiver, public IWHPacketSender, public WHHandlerRegistry {
public:
    static constexpr int kServerKey = 2;

    explicit WHPacketRegistry(WHObject* owner) : owner_(owner) {}

    // A packet shorter than its 10-byte frame header is dropped with a log
    // line; any other goes to key 2.
    void receive(const std::uint8_t* data, int length) override;
    // To the host with kind 2.
    int send(const std::uint8_t* data, int length) override;

private:
    WHObject* owner_;
};

// Reads the frame header of a server packet and hands (message number, the
// reader at the body) to the whiteboard client's dispatch.
class WHServerHandler : public QObject, public IWHHandler {
public:
    explicit WHServerHandler(WHObject* owner) : owner_(owner) {}

    void onServer(int key, ZQUnPack& unpack) override;
    void onComm(const JsonValue&) override {}

private:
    WHObject* owner_;
};
