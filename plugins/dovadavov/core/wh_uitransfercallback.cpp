/*
 * Carries the plug-in's traffic over the host link's kind-0 channel. receive splits an inbound
 * buffer by its leading little-endian type word. Type 0 holds a length-prefixed JSON text that is
 * parsed and dispatched under kCommandKey. Type 1 holds a window packet that is handed on as an
 * unpacker under kWindowPacketKey, and other types are dropped. Each outbound helper builds one
 * JSON command named by its string; send(text) frames it and passes it to send(data, length),
 * which calls the owner's sendToHost with kind 0.
 */
#include "plugins/dovadavov/core/wh_uitransfercallback.h"

#include <string_view>

#include "base/log/zellog.h"
#include "plugins/dovadavov/core/wh_object.h"
#include "wbcommon/json_value.h"
#include "wbcommon/json_writer.h"
#include "wbcommon/jvlog.h"
#include "wbcommon/wb_utils.h"

namespace {

#define LINK_LOG()                                                                             \
    CZelLog("ZelDovadAvov", 1, "wh-uitransfercallback", static_cast<unsigned short>(__LINE__), \
            __FUNCTION__)

// Little-endian read of four bytes, which the caller must have checked are present; bytes 01 00 00
// 00 give 1.
std::uint32_t readU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Appends v low byte first, the inverse of readU32: 0x0102 appends 02 01 00 00.
void appendU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}

}  // namespace

void WHUiTransferCallback::receive(const std::uint8_t* data, int length) {
    // A null buffer or a length of zero or less counts as empty, so the later bound checks all
    // work on an unsigned size.
    const std::size_t size = data && length > 0 ? static_cast<std::size_t>(length) : 0;
    // Fewer than four bytes give type 0, which then fails the text checks and is logged.
    const std::uint32_t type = size >= 4 ? readU32(data) : 0;
    if (type == 0) {
        std::string_view text;
        if (size >= 8) {
            const std::uint32_t n = readU32(data + 4);
            // n is compared with size - 8 instead of adding 8 + n, so a huge n cannot wrap around.
            // With size 20, n of 12 fits exactly and n of 13 leaves the text empty.
            if (n <= size - 8) text = std::string_view(reinterpret_cast<const char*>(data + 8), n);
        }
        // A declared length of zero also lands here.
        if (text.empty()) {
            jvlogerror("ZelWhiteboardJV", u"json recv data packet error,size=0");
            return;
        }
        JsonValue root;
        if (!parseJsonText(text, root)) {
            jvlogerror("ZelWhiteboardJV", u"json recv data packet error,parser");
            return;
        }
        registry_.dispatch(kCommandKey, root);
    } else if (type == 1) {
        // Type 1 was read from four present bytes, so size - 4 cannot underflow; the unpacker
        // starts just after the type word.
        ZQUnPack unpack(data + 4, size - 4);
        registry_.dispatch(kWindowPacketKey, unpack);
    }
}

void WHUiTransferCallback::send(const std::string& text) {
    // The length goes out in two bytes, so 65535 is the largest text that fits; 65536 would be
    // written as 0.
    if (text.size() > kMaxText) {
        LINK_LOG() << "WHUiTransferCallback send: message of " << static_cast<unsigned>(text.size())
                   << " bytes is over 65535, not sent";
        return;
    }
    std::string frame;
    frame.reserve(10 + text.size());
    appendU32(frame, 0);
    appendU32(frame, 0);
    // Length low byte first: a 300-byte text gives 2C 01.
    frame.push_back(static_cast<char>(text.size() & 0xFF));
    frame.push_back(static_cast<char>(text.size() >> 8 & 0xFF));
    frame += text;
    // The frame is the 10-byte header plus the text; the int cast stays in range because the text
    // is at most 65535 bytes.
    send(reinterpret_cast<const std::uint8_t*>(frame.data()), static_cast<int>(frame.size()));
}

int WHUiTransferCallback::send(const std::uint8_t* data, int length) {
    // The host's result is returned here, but send(text) does not use it.
    return owner_->sendToHost(0, data, length);
}

void WHUiTransferCallback::sendReadied() {
    LINK_LOG() << "WHUiTransferCallback sendReadied app.readied";
    JSonObject j(QStringLiteral("app.readied"), true);
    send(j.toStdString());
}

void WHUiTransferCallback::sendWindowCreated(int code) {
    LINK_LOG() << "WHUiTransferCallback sendWindowCreated app.windowCreated code:" << code;
    JSonObject j(QStringLiteral("app.windowCreated"), true);
    j.addNumber(QStringLiteral("code"), static_cast<std::int64_t>(code));
    send(j.toStdString());
}

void WHUiTransferCallback::sendClosed() {
    LINK_LOG() << "WHUiTransferCallback sendClosed app.closed";
    JSonObject j(QStringLiteral("app.closed"), true);
    send(j.toStdString());
}

void WHUiTransferCallback::sendDropFileInfo(const QString& filesPath) {
    LINK_LOG() << "WHUiTransferCallback sendDropFileInfo user.dropFile filesPath:"
               << filesPath.toStdString();
    JSonObject j(QStringLiteral("user.dropFile"), true);
    j.addString(QStringLiteral("filesPath"), filesPath);
    send(j.toUtf8String());
}

void WHUiTransferCallback::sendSelectPageInfo(const QString& fileMd5) {
    LINK_LOG() << "WHUiTransferCallback sendSelectPageInfo user.selectPage fileMd5:"
               << fileMd5.toStdString();
    JSonObject j(QStringLiteral("user.selectPage"), true);
    j.addString(QStringLiteral("fileMd5"), fileMd5);
    send(j.toUtf8String());
}

void WHUiTransferCallback::sendControlMedia(int command) {
    LINK_LOG() << "WHUiTransferCallback sendControlMedia user.controlMedia command:" << command;
    JSonObject j(QStringLiteral("user.controlMedia"), true);
    // The host's field is named playOrStop, and command is passed through unchanged.
    j.addNumber(QStringLiteral("playOrStop"), static_cast<std::int64_t>(command));
    send(j.toUtf8String());
}

void WHUiTransferCallback::sendSelectAnserSheet() {
    LINK_LOG() << "WHUiTransferCallback sendSelectAnserSheet user.answerSheet";
    JSonObject j(QStringLiteral("user.answerSheet"), true);
    send(j.toUtf8String());
}

void WHUiTransferCallback::sendDisplayInfo(const QString& msg) {
    LINK_LOG() << "WHUiTransferCallback sendDisplayInfo user.showNotifier msg:"
               << msg.toStdString();
    JSonObject j(QStringLiteral("user.showNotifier"), true);
    j.addString(QStringLiteral("msg"), msg);
    send(j.toUtf8String());
}

void WHUiTransferCallback::sendWHStartInfo(int respCode, std::int64_t startTime) {
    LINK_LOG() << "WHUiTransferCallback sendWHStartInfo app.whStartInfo code:" << respCode
               << ", time:" << static_cast<long long>(startTime);
    JSonObject j(QStringLiteral("app.whStartInfo"), true);
    j.addNumber(QStringLiteral("respCode"), static_cast<std::int64_t>(respCode));
    // startTime keeps its full 64 bits, while respCode is widened from int.
    j.addNumber(QStringLiteral("startTime"), startTime);
    send(j.toStdString());
}

void WHUiTransferCallback::sendRestarted() {
    LINK_LOG() << "WHUiTransferCallback sendRestarted user.restarted";
    JSonObject j(QStringLiteral("user.restarted"), true);
    send(j.toStdString());
}

void WHUiTransferCallback::sendTokenExpired() {
    LINK_LOG() << "WHUiTransferCallback sendTokenExpired app.getToken";
    JSonObject j(QStringLiteral("app.getToken"), true);
    send(j.toStdString());
}

void WHUiTransferCallback::reqKXBTicket(const std::u16string& userdata) {
    LINK_LOG() << "WHUiTransferCallback reqKXBTicket user.requstTicket userData:"
               << wstringToAnsi(userdata);
    JSonObject j(QStringLiteral("user.requstTicket"), true);
    // userdata is UTF-16 and is converted to a QString for the JSON; the log line shows it through
    // wstringToAnsi.
    j.addString(QStringLiteral("userdata"), stdWStringToQString(userdata));
    send(j.toStdString());
}
