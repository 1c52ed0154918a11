/*
 * Loads a classroom plug-in library, or takes its three entries directly. It drives the plug-in
 * through Init, SendData and UnInit, and records every message the plug-in sends back through the
 * static callback. Outgoing data is built as little-endian frames. A command is a zero u32, a u32
 * text length and the JSON text. A window packet is a u32 1, a u32 length of 8 plus the body, the
 * uri, then the body. Incoming kind-0 messages are read as two zero u32 words, a u16 length and
 * JSON with "cmd" and "data"; kind-2 messages can be passed to a relay. Destruction calls UnInit
 * before the library is freed.
 */
#include "testing/fake_classroom_host.h"

#include <unistd.h>

#include <climits>

#include "platform/win/library.h"
#include "testing/qt_app.h"

namespace orvtest {

namespace {

// Little-endian, e.g. 0x01020304 appends bytes 04 03 02 01.
void appendU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

void appendU16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

// Low word first, then high word, so 64-bit values are little-endian too.
void appendU64(std::string& out, std::uint64_t v) {
    appendU32(out, static_cast<std::uint32_t>(v));
    appendU32(out, static_cast<std::uint32_t>(v >> 32));
}

// A u16 byte count, then the bytes, e.g. "ab" gives 02 00 'a' 'b'.
void appendText8(std::string& out, const std::string& s) {
    appendU16(out, static_cast<std::uint16_t>(s.size()));
    out += s;
}

// The length is the byte count, twice the number of UTF-16 units, e.g. u"hi" gives 04 00 00 00
// then 'h' 00 'i' 00.
void appendWide(std::string& out, const std::u16string& s) {
    appendU32(out, static_cast<std::uint32_t>(s.size() * 2));
    for (const char16_t c : s) appendU16(out, static_cast<std::uint16_t>(c));
}

std::uint32_t readU32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    // Bytes are read from the highest position down, so the first byte lands lowest, the inverse
    // of appendU32. Requires at + 4 <= s.size().
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
    return v;
}

}  // namespace

ClassroomHost::ClassroomHost(const std::string& libraryPath) {
    // If loading fails, module_ stays null and the entries keep their defaults.
    module_ = win::loadLibrary(libraryPath);
    if (!module_) return;
    entries_.init = reinterpret_cast<InitFn>(win::getProcAddress(module_, "Init"));
    entries_.sendData = reinterpret_cast<SendDataFn>(win::getProcAddress(module_, "SendData"));
    entries_.uninit = reinterpret_cast<UnInitFn>(win::getProcAddress(module_, "UnInit"));
}

// Directly given entries leave module_ null, so unload() frees nothing and returns false.
ClassroomHost::ClassroomHost(Entries entries) : entries_(entries) {}

ClassroomHost::~ClassroomHost() {
    // UnInit has to reach the plug-in before its code is unloaded. unload() calls uninit too, and
    // initialised_ makes that second call do nothing.
    uninit();
    unload();
}

std::string ClassroomHost::builtLibrary() {
    char exe[PATH_MAX];
    // readlink writes no terminator, so only n bytes are used. The library is looked for next to
    // the test executable, e.g. /b/tests/run gives /b/tests/libdovadavov.so.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    std::string path(exe, static_cast<std::size_t>(n));
    return path.substr(0, path.find_last_of('/') + 1) + "libdovadavov.so";
}

void ClassroomHost::init() {
    if (!loaded()) return;
    // The host passes itself as context, which the plug-in hands back to callback.
    entries_.init(this, &ClassroomHost::callback);
    initialised_ = true;
}

void ClassroomHost::uninit() {
    if (!initialised_) return;
    // The flag is cleared before UnInit, so a repeated or re-entrant call cannot uninitialise
    // twice.
    initialised_ = false;
    entries_.uninit();
}

bool ClassroomHost::unload() {
    if (!module_) return false;
    uninit();
    const bool ok = win::freeLibrary(module_);
    module_ = nullptr;
    // Entries are reset so no function pointers into the freed library remain.
    entries_ = Entries{};
    return ok;
}

void ClassroomHost::sendData(int kind, const std::string& bytes) {
    if (!loaded()) return;
    entries_.sendData(kind, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                      static_cast<int>(bytes.size()));
}

std::string ClassroomHost::commandFrame(const std::string& text) {
    // Command frames carry a u32 length at offset 4, while the plug-in's replies carry a u16 at
    // offset 8 (see record). E.g. "{}" gives 00 00 00 00, 02 00 00 00, then "{}".
    std::string frame;
    appendU32(frame, 0);
    appendU32(frame, static_cast<std::uint32_t>(text.size()));
    return frame + text;
}

void ClassroomHost::sendCommandText(const std::string& text) {
    sendData(0, commandFrame(text));
}

void ClassroomHost::sendCommand(const std::string& cmd, const nlohmann::json& data) {
    sendCommandText(nlohmann::json{{"cmd", cmd}, {"data", data}}.dump());
}

std::string ClassroomHost::windowPacket(std::uint32_t uri, const WindowFields& f) {
    std::string body;
    // uri 0x80006 carries only the tag. Every other uri carries the full window fields, and
    // 0x80003 also adds the URL kind, two wide texts and the parameters.
    if (uri == 0x80006) {
        appendText8(body, f.tag);
    } else {
        appendText8(body, f.tag);
        appendU32(body, f.value1);
        appendU32(body, f.value2);
        appendU32(body, f.handle);
        appendU64(body, f.parent);
        // Signed coordinates go out as their two's-complement bits, e.g. -1 becomes FF FF FF FF.
        appendU32(body, static_cast<std::uint32_t>(f.x));
        appendU32(body, static_cast<std::uint32_t>(f.y));
        appendU32(body, f.width);
        appendU32(body, f.height);
        body.push_back(static_cast<char>(f.visible));
        if (uri == 0x80003) {
            appendU32(body, f.urlKind);
            appendWide(body, f.text1);
            appendWide(body, f.text2);
            appendU32(body, static_cast<std::uint32_t>(f.params.size()));
            for (const auto& [key, value] : f.params) {
                appendText8(body, key);
                appendWide(body, value);
            }
        }
    }
    std::string packet;
    appendU32(packet, 1);
    // The length counts the 8 bytes of the length and uri words plus the body, not the leading 1.
    // E.g. tag "ab" under 0x80006 makes a 4-byte body and length 12.
    appendU32(packet, static_cast<std::uint32_t>(8 + body.size()));
    appendU32(packet, uri);
    return packet + body;
}

void ClassroomHost::sendWindowPacket(std::uint32_t uri, const WindowFields& fields) {
    sendData(0, windowPacket(uri, fields));
}

void ClassroomHost::sendKind2(const std::string& bytes) {
    sendData(2, bytes);
}

int ClassroomHost::callback(void* context, int kind, const std::uint8_t* data, int length) {
    // context is the ClassroomHost given to Init. Every message is answered with 0.
    static_cast<ClassroomHost*>(context)->record(kind, data, length);
    return 0;
}

void ClassroomHost::record(int kind, const std::uint8_t* data, int length) {
    Message m;
    m.kind = kind;
    // Null data or a non-positive length records an empty message.
    if (data && length > 0) m.bytes.assign(reinterpret_cast<const char*>(data), length);
    if (kind == 0 && m.bytes.size() >= 10) {
        // The text length is the u16 at bytes 8 and 9, low byte first, e.g. 1A 00 gives 26.
        const std::size_t n = static_cast<unsigned char>(m.bytes[8]) |
                              static_cast<std::size_t>(static_cast<unsigned char>(m.bytes[9])) << 8;
        // framed is true only when both leading words are zero and the message holds exactly 10 +
        // n bytes. The text is still taken, clipped to what is there, when the size is wrong.
        m.framed = readU32(m.bytes, 0) == 0 && readU32(m.bytes, 4) == 0 && m.bytes.size() == 10 + n;
        m.text = m.bytes.substr(10, n);
        const nlohmann::json j = nlohmann::json::parse(m.text, nullptr, false);
        // Text that is not an object with a string cmd leaves cmd empty, so messagesOf never
        // matches it by name.
        if (j.is_object() && j.contains("cmd") && j["cmd"].is_string()) {
            m.cmd = j["cmd"].get<std::string>();
            if (j.contains("data")) m.data = j["data"];
        }
    }
    // The bytes are copied before m is moved into messages_.
    const std::string bytes = kind == 2 && relay_ ? m.bytes : std::string();
    messages_.push_back(std::move(m));
    // The relay may send into the plug-in, which may call back here.
    if (kind == 2 && relay_) relay_(bytes);
}

std::vector<ClassroomHost::Message> ClassroomHost::messagesOf(const std::string& cmd) const {
    std::vector<Message> r;
    for (const Message& m : messages_)
        if (m.kind == 0 && m.cmd == cmd) r.push_back(m);
    return r;
}

std::vector<ClassroomHost::Message> ClassroomHost::kind2() const {
    std::vector<Message> r;
    for (const Message& m : messages_)
        if (m.kind == 2) r.push_back(m);
    return r;
}

bool ClassroomHost::waitFor(const std::string& cmd, int ms) {
    // On each check every recorded message is scanned for cmd, while processEventsUntil keeps the
    // event loop running for up to ms.
    return processEventsUntil([&] { return !messagesOf(cmd).empty(); }, ms);
}

}  // namespace orvtest
