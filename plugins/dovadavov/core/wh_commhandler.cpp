/*
 * Handles the two kinds of input the host sends to the classroom root. onComm takes one JSON
 * message, picks its branch by the "cmd" text and copies the fields it reads into the shared
 * WHData, or starts and stops the owner, or passes a payload on to the portavo. onServer reads a
 * window packet and drives the owner's sub-window callback to hide, show, resize or create the
 * sub-window. Both reach their collaborators only through owner_, fetching them again on each
 * call.
 */
#include "plugins/dovadavov/core/wh_commhandler.h"

#include <sstream>
#include <string>

#include "base/log/zellog.h"
#include "plugins/dovadavov/canvas/new_ppt_mgr.h"
#include "plugins/dovadavov/core/host_windows.h"
#include "plugins/dovadavov/core/wh_data.h"
#include "plugins/dovadavov/core/wh_object.h"
#include "plugins/dovadavov/core/wh_portavo.h"
#include "plugins/dovadavov/core/wh_wnd_packets.h"
#include "plugins/dovadavov/whiteboard/wh_network.h"
#include "wbcommon/json_value.h"
#include "wbcommon/jvlog.h"
#include "wbcommon/wb_utils.h"

namespace {

// Each log line is tagged with the source line and function it is written from.
#define COMM_LOG()                                                                      \
    CZelLog("ZelDovadAvov", 1, "wh-commhandler", static_cast<unsigned short>(__LINE__), \
            __FUNCTION__)

// The stream reading of a number text: leading blanks skipped, the longest
// valid prefix, 0 when there is none.
template <typename T>
T numberOf(const std::string& text) {
    // For example "  15x" reads 15 and "abc" reads 0, so a malformed time text is stored as 0 and
    // is not rejected.
    std::istringstream in(text);
    T v = 0;
    in >> v;
    return v;
}

}  // namespace

void WHCommHandler::onComm(const JsonValue& root) {
    JsonParser p(root);
    // A message without "cmd", or whose "data" cannot be opened, is dropped; every field read
    // below goes through p after openData.
    if (!p.hasMember(u"cmd") || !p.openData(u"data")) return;
    const JsonMember* cmdMember = p.foundMember();
    const std::u16string cmd =
        cmdMember && cmdMember->value.isString() ? cmdMember->value.text() : std::u16string();
    WHData* data = owner_->getWHData();

    if (cmd == u"app.canWorking") {
        COMM_LOG() << "WHCommHandler onComm app.canWorking -> api start";
        owner_->start();
    } else if (cmd == u"user.UserInfo") {
        const std::uint32_t uid = p.toUInt(u"uid");
        const auto role = static_cast<std::uint16_t>(p.toUInt(u"role"));
        const std::u16string studentName = p.toWString(u"studentDisplayName");
        const std::string studentAvatar = p.toString(u"studentAvatar");
        const std::u16string teacherName = p.toWString(u"teacherDisplayName");
        const std::string teacherAvatar = p.toString(u"teacherAvatar");
        COMM_LOG() << "WHCommHandler onComm user.UserInfo uid:" << uid << ", role:" << role
                   << ", studentDisplayName:" << wstringToAnsi(studentName)
                   << ", studentAvatar:" << studentAvatar
                   << ", teacherDisplayName:" << wstringToAnsi(teacherName)
                   << ", teacherAvatar:" << teacherAvatar;
        data->setUid(uid);
        data->setRole(role);
        data->setStudentDisplayName(studentName);
        data->setStudentAvatar(studentAvatar);
        data->setTeacherDisplayName(teacherName);
        data->setTeacherAvatar(teacherAvatar);
        // The uid is widened to long long to match the %I64d in the format.
        jvloginfo("ZelWhiteboardJV", u"user info:(uid:%I64d role:%d)", static_cast<long long>(uid),
                  static_cast<int>(role));
    } else if (cmd == u"user.SetPPTInfo") {
        const std::string key = p.toString(u"pptkey");
        const std::uint32_t size = p.toUInt(u"pptsize");
        COMM_LOG() << "WHCommHandler onComm user.SetPPTInfo pptsize:" << size;
        // An oversized deck is refused before the manager is touched, so the previous name and
        // page list stay as they were.
        if (size > kMaxPptPages) {
            COMM_LOG() << "WHCommHandler onComm user.SetPPTInfo pptsize over " << kMaxPptPages
                       << ", refused";
            return;
        }
        NewPPTMgr* ppt = data->getPPTManager();
        if (!ppt) return;
        ppt->name = QString::fromStdString(key);
        // The list is rebuilt from scratch on each message; pptsize 0 leaves it empty.
        ppt->pages.clear();
        // Pages are read from members named ppt1 to pptN, so pptsize 3 reads "ppt1", "ppt2" and
        // "ppt3". Only the first element of each triple is filled, and the other two stay empty.
        for (std::uint32_t i = 1; i <= size; ++i) {
            const std::u16string member = u"ppt" + win::utf8ToUtf16(std::to_string(i));
            ppt->pages.append(
                QStringTriple{QString::fromStdString(p.toString(member)), QString(), QString()});
        }
    } else if (cmd == u"user.SetCurrentClassInfo") {
        const std::uint32_t teacherUid = p.toUInt(u"teacheruid");
        const std::uint32_t studentUid = p.toUInt(u"studentuid");
        const std::uint32_t tagStarCount = p.toUInt(u"tagStarCount");
        const std::uint32_t subject = p.toUInt(u"lessonSubject");
        // Only the value 1 turns local mode on below; 0, 2 or a missing field all leave it off.
        const std::uint32_t local = p.toUInt(u"local");
        const std::string topic = p.toString(u"topic");
        const std::string beginText = p.toString(u"beginTime");
        const std::string endText = p.toString(u"endTime");
        const std::string mediaId = p.toString(u"mediaId");
        const std::string sessionId = p.toString(u"sessionId");
        const std::string lessonId = p.toString(u"lessonId");
        const std::string title = p.toString(u"lessonTitle");
        const std::string fromText = p.toString(u"lessonFrom");
        COMM_LOG() << "WHCommHandler onComm user.SetCurrentClassInfo teacheruid:" << teacherUid
                   << ", studentuid:" << studentUid << ", strTopic:" << topic
                   << ", tagStarCount:" << tagStarCount << ", lessonSubject:" << subject
                   << ", BeginTime:" << beginText << ", EndTime:" << endText
                   << ", SessionIdFromAPI:" << sessionId << ", LessonIdFromAPI:" << lessonId
                   << ", LessonFrom:" << fromText << ", local:" << local;
        data->setSessionId(sessionId);
        data->setLessonId(lessonId);
        data->setLessonTitle(title);
        data->setTopic(topic);
        data->setTeacherUid(teacherUid);
        data->setStudentUid(studentUid);
        data->setTagStarCount(tagStarCount);
        data->setLessonSubject(subject);
        data->setMediaId(mediaId);
        // The begin, end and origin values come as text and are parsed with numberOf, so empty or
        // non-numeric text stores 0.
        data->setBeginTime(numberOf<unsigned long long>(beginText));
        data->setEndTime(numberOf<unsigned long long>(endText));
        data->setLessonFrom(numberOf<long long>(fromText));
        // The local flag reaches the network only when the owner has one; otherwise it is read and
        // dropped.
        if (IWHNetwork* n = owner_->getIWHNetwork())
            static_cast<WHNetWork*>(n)->setLocalMode(local == 1);
    } else if (cmd == u"channel.channelInfo") {
        WHChannelInfo channel;
        channel.subChannelId = p.toUInt(u"channelid");
        channel.topChannelId = p.toUInt(u"topid");
        COMM_LOG() << "WHCommHandler onComm channel.channelInfo topid:"
                   << static_cast<unsigned long long>(channel.topChannelId)
                   << ", subchannelid:" << static_cast<unsigned long long>(channel.subChannelId);
        // The channel record is a local of this branch, handed over by address.
        data->setChannelInfo(&channel);
    } else if (cmd == u"component.info") {
        const std::uint32_t version = p.toUInt(u"version");
        COMM_LOG() << "WHCommHandler onComm component.info version:" << version;
        data->setComponentVersion(version);
    } else if (cmd == u"app.visibilityChanged") {
        // Visibility changes are only logged and change no state.
        COMM_LOG() << "WHCommHandler onComm app.visibilityChanged";
    } else if (cmd == u"api2wh") {
        // The "msg" value is forwarded only when the owner has a portavo.
        if (WHPortavo* portavo = owner_->getPortavo()) portavo->api2wh(p.value(u"msg"));
    } else if (cmd == u"app.stopclass") {
        COMM_LOG() << "WHCommHandler onComm app.stopclass -> api stop";
        owner_->stop();
    }
}

void WHCommHandler::onServer(int key, ZQUnPack& unpack) {
    // Only key 3, the host's window packets, is handled; any other key is ignored.
    if (key != 3) return;
    // The length word has to be popped first so that the uri is read from the right place.
    unpack.popUint32();  // length
    const std::uint32_t uri = unpack.popUint32();
    // Each packet is unmarshalled even without a callback; only the window action is skipped.
    IWHSubWinCallback* sub = owner_->getSubWinCallback();
    if (uri == kPuHideWndUri) {
        COMM_LOG() << "WHCommHandler onServer PuHideWndPacket";
        PuHideWndPacket packet;
        packet.unmarshal(unpack);
        if (sub) sub->hide();
    } else if (uri == kPuShowWndUri) {
        COMM_LOG() << "WHCommHandler onServer PuShowWndPacket";
        PuShowWndPacket packet;
        packet.unmarshal(unpack);
        if (sub) sub->show();
    } else if (uri == kPuSizeWndUri) {
        PuSizeWndPacket packet;
        packet.unmarshal(unpack);
        const PuWndInfo& w = packet.wnd;
        COMM_LOG() << "WHCommHandler onServer PuSizeWndPacket  x:" << w.x << ", y:" << w.y
                   << ", width:" << w.width << ", height:" << w.height;
        if (sub) sub->setGeometry(w.x, w.y, static_cast<int>(w.width), static_cast<int>(w.height));
    } else if (uri == kPuCreateUrlWndUri) {
        PuCreateUrlWndPacket packet;
        packet.unmarshal(unpack);
        const PuWndInfo& w = packet.wnd;
        // The parent value from the wire is only looked up in the host window table for the log,
        // where an unregistered value shows as 0; create receives the raw value.
        QWidget* parent = findHostWindow(w.parent);
        COMM_LOG() << "WHCommHandler onServer PuCreateUrlWndPacket visible:"
                   << static_cast<int>(w.visible) << ", handle:" << w.handle << ", parent:"
                   << static_cast<unsigned long long>(parent ? parent->internalWinId() : 0)
                   << ", x:" << w.x << ", y:" << w.y << ", width:" << w.width
                   << ", height:" << w.height;
        // Without a callback nothing is created, and the visibility step is skipped as well.
        if (!sub) return;
        sub->create(w.handle, w.parent, w.x, w.y, static_cast<int>(w.width),
                    static_cast<int>(w.height));
        // The visibility is applied through the callback the owner returns after create, so
        // visible 0 ends with hide() and any other value with show().
        if (IWHSubWinCallback* again = owner_->getSubWinCallback()) {
            if (w.visible)
                again->show();
            else
                again->hide();
        }
    }
}
