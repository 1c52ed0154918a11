/*
 * Loads the classroom plug-in and carries bytes both ways over its three entries. load resolves
 * Init, SendData and UnInit; init hands the plug-in this object and onPlugin as its callback; the
 * send methods pass bytes on only while started_ is set. onPlugin unframes or copies what arrives
 * and queues it onto context_, so the handlers run later from the event loop. uninit clears
 * started_ before calling UnInit, so later sends go nowhere.
 */
#include "platform/hostrel/classroom_channel.h"

#include <QMetaObject>
#include <filesystem>
#include <utility>

#include "base/log/zellog.h"
#include "platform/win/library.h"

namespace {

constexpr int kKindHostLink = 0;
constexpr int kKindWhiteboard = 2;
constexpr std::size_t kMessageHeader = 10;

void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint32_t u32At(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

}  // namespace

ClassroomChannel::ClassroomChannel() = default;

ClassroomChannel::~ClassroomChannel() {
    uninit();
}

ClassroomChannel::Load ClassroomChannel::load(const std::string& path) {
    std::error_code ec;
    // With an error code, a path that cannot be checked reads as missing instead of throwing.
    if (!std::filesystem::is_regular_file(path, ec)) return Load::missing;
    void* module = win::loadLibrary(path);
    if (!module) {
        ZELLOG("Hostrel", 1) << "classroom not loadable: " << win::lastLibraryErrorText();
        return Load::notLoadable;
    }
    init_ = reinterpret_cast<InitFn>(win::getProcAddress(module, "Init"));
    sendData_ = reinterpret_cast<SendDataFn>(win::getProcAddress(module, "SendData"));
    unInit_ = reinterpret_cast<UnInitFn>(win::getProcAddress(module, "UnInit"));
    // The entries are all or nothing: on any miss all three pointers are cleared, so loaded()
    // stays false.
    if (!init_ || !sendData_ || !unInit_) {
        ZELLOG("Hostrel", 1) << "classroom without its entries: " << path;
        init_ = nullptr;
        sendData_ = nullptr;
        unInit_ = nullptr;
        return Load::notLoadable;
    }
    return Load::ok;
}

void ClassroomChannel::setMessageHandler(std::function<void(const std::string&)> handler) {
    onMessage_ = std::move(handler);
}

void ClassroomChannel::setPacketHandler(std::function<void(const std::string&)> handler) {
    onPacket_ = std::move(handler);
}

void ClassroomChannel::init() {
    // A second init, or one before a successful load, does nothing.
    if (!init_ || started_) return;
    started_ = true;
    init_(this, &ClassroomChannel::onPlugin);
}

void ClassroomChannel::uninit() {
    if (!started_) return;
    started_ = false;
    unInit_();
}

void ClassroomChannel::sendCommand(const std::string& text) {
    if (!started_) return;
    const std::string frame = frameCommand(text);
    sendData_(kKindHostLink, reinterpret_cast<const std::uint8_t*>(frame.data()),
              static_cast<int>(frame.size()));
}

void ClassroomChannel::sendWindowPacket(const std::string& packet) {
    if (!started_) return;
    sendData_(kKindHostLink, reinterpret_cast<const std::uint8_t*>(packet.data()),
              static_cast<int>(packet.size()));
}

void ClassroomChannel::sendPacket(const std::string& packet) {
    if (!started_) return;
    sendData_(kKindWhiteboard, reinterpret_cast<const std::uint8_t*>(packet.data()),
              static_cast<int>(packet.size()));
}

std::string ClassroomChannel::frameCommand(const std::string& text) {
    std::string frame;
    frame.reserve(8 + text.size());
    // Type word 0, then the text's length, both little-endian: "{}" becomes 00 00 00 00 02 00 00
    // 00 followed by its two bytes.
    putU32(frame, 0);
    putU32(frame, static_cast<std::uint32_t>(text.size()));
    frame += text;
    return frame;
}

bool ClassroomChannel::unframeMessage(const std::uint8_t* data, int length, std::string& text) {
    // Checking the header size first keeps length - kMessageHeader below from wrapping.
    if (!data || length < static_cast<int>(kMessageHeader)) return false;
    if (u32At(data) != 0 || u32At(data + 4) != 0) return false;
    // A 12-byte frame of eight zero bytes, then 02 00, then 'o' 'k' gives n = 2 and the text "ok";
    // n = 3 would exceed the 2 bytes left and is refused.
    const std::size_t n = std::size_t{data[8]} | std::size_t{data[9]} << 8;
    if (n > static_cast<std::size_t>(length) - kMessageHeader) return false;
    text.assign(reinterpret_cast<const char*>(data) + kMessageHeader, n);
    return true;
}

int ClassroomChannel::onPlugin(void* context, int kind, const std::uint8_t* data, int length) {
    auto* self = static_cast<ClassroomChannel*>(context);
    // A negative length, or a positive length with no bytes, is dropped; the callback answers 0 in
    // every case.
    if (!self || length < 0 || (!data && length > 0)) return 0;
    if (kind == kKindHostLink) {
        std::string text;
        if (!unframeMessage(data, length, text)) {
            ZELLOG("Hostrel", 1) << "classroom message of " << length << " bytes not framed";
            return 0;
        }
        if (text.empty()) {
            // The plug-in's form of a text too long for the frame.
            ZELLOG("Hostrel", 1) << "classroom message without text";
            return 0;
        }
        // The lambda owns the text; posting to context_ ties its delivery to that object's
        // lifetime and thread.
        QMetaObject::invokeMethod(
            &self->context_,
            [self, t = std::move(text)] {
                if (self->onMessage_) self->onMessage_(t);
            },
            Qt::QueuedConnection);
    } else if (kind == kKindWhiteboard) {
        std::string packet(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
        QMetaObject::invokeMethod(
            &self->context_,
            [self, p = std::move(packet)] {
                if (self->onPacket_) self->onPacket_(p);
            },
            Qt::QueuedConnection);
    }
    // Kinds other than 0 and 2 are ignored.
    return 0;
}
