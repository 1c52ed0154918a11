#pragma once
// The plug-in's end of the kind-0 channel. Inbound: the host's JSON
// commands (type 0) and window packets (type 1) go to the handlers of keys
// 1 and 3. Outbound: one framed JSON message per host callback call:
//
//   u32 0, u32 0, u16 text length, text
//
// A text over 65535 bytes cannot be framed: it is logged and not sent.
#include <QString>

#include <string>

#include "plugins/dovadavov/core/wh_handler_registry.h"
#include "plugins/dovadavov/core/wh_interfaces.h"

class WHObject;

class WHUiTransferCallback : public IWHReceiver,
                             public IWHUiTransfer,
                             public IWHTicketRequest,
                             public IWHStatusNotify,
                             public IWHPacketSender {
public:
    static constexpr int kCommandKey = 1;
    static constexpr int kWindowPacketKey = 3;
    static constexpr std::size_t kMaxText = 65535;

    explicit WHUiTransferCallback(WHObject* owner) : owner_(owner) {}

    // IWHReceiver
    void receive(const std::uint8_t* data, int length) override;

    // IWHUiTransfer
    void send(const std::string& text) override;
    void sendReadied() override;
    void sendWindowCreated(int code) override;
    void sendClosed() override;
    void sendDropFileInfo(const QString& filesPath) override;
    void sendSelectPageInfo(const QString& fileMd5) override;
    void sendControlMedia(int command) override;
    void sendSelectAnserSheet() override;
    void sendDisplayInfo(const QString& msg) override;
    void sendWHStartInfo(int respCode, std::int64_t startTime) override;
    void sendRestarted() override;
    void sendTokenExpired() override;

    // IWHTicketRequest
    void reqKXBTicket(const std::u16string& userdata) override;

    // IWHStatusNotify: the host link sends nothing for these.
    void notify(int, int) override {}

    // IWHPacketSender: to the host with kind 0.
    int send(const std::uint8_t* data, int length) override;

    WHHandlerRegistry& registry() { return registry_; }

private:
    WHObject* owner_;
    WHHandlerRegistry registry_;
};
