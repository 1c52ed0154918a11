#pragma once
// The classroom plug-in as the host drives it: loaded by absolute path and
// never unloaded, its three entries, and the byte channel that Init's
// callback and SendData form.
//
//   Init(context, callback)            callback(context, kind, data, length)
//   SendData(kind, data, length)       UnInit()
//
//   kind 0, host to plug-in:  u32 type 0, u32 length, the JSON text (a
//                             command); type 1 carries a window packet
//   kind 0, plug-in to host:  u32 0, u32 0, u16 length, the JSON text
//   kind 2, both ways:        whiteboard server packets, unchanged
//
// What the plug-in sends is copied and handed to the handlers later, from the
// event loop, never inside the plug-in's own call, so a handler may call the
// plug-in again. UI thread only.
#include <QObject>
#include <cstdint>
#include <functional>
#include <string>

class ClassroomChannel {
public:
    using HostCallback = int (*)(void* context, int kind, const std::uint8_t* data, int length);
    using InitFn = void (*)(void* context, HostCallback callback);
    using SendDataFn = void (*)(int kind, const std::uint8_t* data, int length);
    using UnInitFn = void (*)();

    enum class Load { ok, missing, notLoadable };

    ClassroomChannel();
    ~ClassroomChannel();  // UnInit when Init was called
    ClassroomChannel(const ClassroomChannel&) = delete;
    ClassroomChannel& operator=(const ClassroomChannel&) = delete;

    // Loads the module and finds the three entries.
    Load load(const std::string& path);
    bool loaded() const { return init_ != nullptr; }

    // The JSON text of each kind-0 message, and each kind-2 packet.
    void setMessageHandler(std::function<void(const std::string& text)> handler);
    void setPacketHandler(std::function<void(const std::string& packet)> handler);

    void init();
    void uninit();
    bool started() const { return started_; }

    // One host command (a JSON text), framed as type 0 of kind 0.
    void sendCommand(const std::string& text);
    // A window packet, whole (type word included), of kind 0.
    void sendWindowPacket(const std::string& packet);
    // One whiteboard packet, kind 2.
    void sendPacket(const std::string& packet);

    // The frames, for tests: a command as the host sends it, and the text of
    // a message the plug-in sent (false when the frame is not one).
    static std::string frameCommand(const std::string& text);
    static bool unframeMessage(const std::uint8_t* data, int length, std::string& text);

private:
    static int onPlugin(void* context, int kind, const std::uint8_t* data, int length);

    InitFn init_ = nullptr;
    SendDataFn sendData_ = nullptr;
    UnInitFn unInit_ = nullptr;
    bool started_ = false;
    std::function<void(const std::string&)> onMessage_;
    std::function<void(const std::string&)> onPacket_;
    QObject context_;  // queued deliveries die with the channel
};
