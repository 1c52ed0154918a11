#pragma once
// The host's JSON commands to the classroom plug-in, each a text of the form
// {"cmd": name, "data": {members}}, members in the order listed. The host
// sends the lesson's commands in this order before "app.canWorking":
// "user.UserInfo", "user.SetPPTInfo" (when the lesson has courseware),
// "user.SetCurrentClassInfo", "channel.channelInfo", "component.info".
// The three times of the class information travel as decimal texts.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace hostcmd {

using Json = nlohmann::ordered_json;

std::string command(const std::string& name, Json data = Json::object());

struct UserInfo {
    std::uint32_t uid = 0;
    std::uint32_t role = 0;
    std::string studentDisplayName;  // UTF-8
    std::string studentAvatar;
    std::string teacherDisplayName;
    std::string teacherAvatar;
};
std::string userInfo(const UserInfo& u);

// "pptkey", "pptsize", then "ppt1" to "ppt<size>".
std::string pptInfo(const std::string& key, const std::vector<std::string>& pages);

struct ClassInfo {
    std::uint32_t teacherUid = 0;
    std::uint32_t studentUid = 0;
    std::uint32_t tagStarCount = 0;
    std::uint32_t lessonSubject = 0;
    std::uint32_t local = 0;  // 1: without the whiteboard server
    std::string topic;
    std::int64_t beginTime = 0;  // ms
    std::int64_t endTime = 0;
    std::string mediaId;
    std::string sessionId;
    std::string lessonId;
    std::string lessonTitle;
    std::int64_t lessonFrom = 0;
};
std::string currentClassInfo(const ClassInfo& c);

std::string channelInfo(std::uint32_t topId, std::uint32_t channelId);
std::string componentInfo(std::uint32_t version);
std::string canWorking();
std::string stopClass();
// An answer of the web API bridge: {"cmd":"api2wh","data":{"msg": answer}}.
std::string api2wh(const Json& answer);

// The create packet of the classroom's window, whole (type word 1 included):
// u32 1, u32 length, u32 0x80003, the window record (tag, two values, handle,
// u64 parent, x, y, width, height, u8 visible), then the URL part (kind 1,
// two empty wide texts, no parameters). Parent 0: the classroom's window is a
// top-level window of its own, the host draws none around it.
std::string createWindow(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height);

}  // namespace hostcmd
