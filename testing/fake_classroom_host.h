#pragma once
// The host frame's side of the classroom plug-in, in the test process:
// loads libdovadavov.so by absolute path (or takes the entries of the
// plug-in's code linked into the test), owns the byte channel and records
// what the plug-in sends. Kind-0 messages are decoded into {cmd, data}.
//
//   orvtest::ClassroomHost host(orvtest::ClassroomHost::builtLibrary());
//   host.init();                                   // the plug-in greets
//   ASSERT_TRUE(host.waitFor("app.readied"));
//   host.sendCommand("user.UserInfo", {{"uid", 7}, {"role", 1}});
//   host.sendWindowPacket(0x80003, {.parent = 0, .width = 800, .height = 600});
//   ASSERT_TRUE(host.waitFor("app.windowCreated"));
//
// Everything runs on the calling thread (the host's UI thread), which
// waitFor pumps. Kind-2 packets from the plug-in can be handed on to a
// relay (the whiteboard server's connection).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvtest {

class ClassroomHost {
public:
    using InitFn = void (*)(void*, int (*)(void*, int, const std::uint8_t*, int));
    using SendDataFn = void (*)(int, const std::uint8_t*, int);
    using UnInitFn = void (*)();
    struct Entries {
        InitFn init = nullptr;
        SendDataFn sendData = nullptr;
        UnInitFn uninit = nullptr;
    };

    struct Message {
        int kind = 0;
        std::string bytes;  // as the callback received them
        // Kind 0: the frame's text and, when it is a command, its parts.
        std::string text;
        std::string cmd;
        nlohmann::json data;
        bool framed = false;  // a well-formed frame: zero words and the length
    };

    // A window packet's fields (after the host link's type word).
    struct WindowFields {
        std::string tag;
        std::uint32_t value1 = 0;
        std::uint32_t value2 = 0;
        std::uint32_t handle = 0;
        std::uint64_t parent = 0;
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint8_t visible = 1;
        // The create packet's URL part.
        std::uint32_t urlKind = 1;
        std::u16string text1;
        std::u16string text2;
        std::vector<std::pair<std::string, std::u16string>> params;
    };

    // Loads the module (win::loadLibrary). loaded() tells whether it did.
    explicit ClassroomHost(const std::string& libraryPath);
    // Drives entries that are already in the process.
    explicit ClassroomHost(Entries entries);
    // UnInit (when initialised), then the module is unloaded.
    ~ClassroomHost();
    ClassroomHost(const ClassroomHost&) = delete;
    ClassroomHost& operator=(const ClassroomHost&) = delete;

    // libdovadavov.so beside the test executable.
    static std::string builtLibrary();

    bool loaded() const { return entries_.init && entries_.sendData && entries_.uninit; }
    void init();
    void uninit();
    // Unloads the module now (after uninit); false when it cannot.
    bool unload();

    void sendData(int kind, const std::string& bytes);
    // Type 0: u32 0, u32 length, text.
    void sendCommandText(const std::string& text);
    void sendCommand(const std::string& cmd, const nlohmann::json& data);
    // Type 1: u32 1, then u32 length, u32 uri and the packet's body.
    void sendWindowPacket(std::uint32_t uri, const WindowFields& fields);
    void sendKind2(const std::string& bytes);

    static std::string commandFrame(const std::string& text);
    static std::string windowPacket(std::uint32_t uri, const WindowFields& fields);

    // Kind-2 packets from the plug-in go to the relay as well.
    void setKind2Relay(std::function<void(const std::string&)> relay) { relay_ = std::move(relay); }

    const std::vector<Message>& messages() const { return messages_; }
    std::vector<Message> messagesOf(const std::string& cmd) const;
    std::vector<Message> kind2() const;
    void clear() { messages_.clear(); }
    // Pumps the Qt events of this thread until a message of cmd is among the
    // recorded ones, at most ms (a bound against hangs).
    bool waitFor(const std::string& cmd, int ms = 5000);

private:
    static int callback(void* context, int kind, const std::uint8_t* data, int length);
    void record(int kind, const std::uint8_t* data, int length);

    void* module_ = nullptr;
    Entries entries_;
    bool initialised_ = false;
    std::vector<Message> messages_;
    std::function<void(const std::string&)> relay_;
};

}  // namespace orvtest
