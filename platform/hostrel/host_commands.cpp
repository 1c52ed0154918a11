#include "platform/hostrel/host_commands.h"

#include <utility>

namespace hostcmd {

std::string command(const std::string& name, Json data) {
    Json c;
    c["cmd"] = name;
    c["data"] = std::move(data);
    return c.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string userInfo(const UserInfo& u) {
    return command("user.UserInfo", {{"uid", u.uid},
                                     {"role", u.role},
                                     {"studentDisplayName", u.studentDisplayName},
                                     {"studentAvatar", u.studentAvatar},
                                     {"teacherDisplayName", u.teacherDisplayName},
                                     {"teacherAvatar", u.teacherAvatar}});
}

std::string pptInfo(const std::string& key, const std::vector<std::string>& pages) {
    Json d = {{"pptkey", key}, {"pptsize", pages.size()}};
    for (std::size_t i = 0; i < pages.size(); ++i) d["ppt" + std::to_string(i + 1)] = pages[i];
    return command("user.SetPPTInfo", std::move(d));
}

std::string currentClassInfo(const ClassInfo& c) {
    return command("user.SetCurrentClassInfo", {{"teacheruid", c.teacherUid},
                                                {"studentuid", c.studentUid},
                                                {"tagStarCount", c.tagStarCount},
                                                {"lessonSubject", c.lessonSubject},
                                                {"local", c.local},
                                                {"topic", c.topic},
                                                {"beginTime", std::to_string(c.beginTime)},
                                                {"endTime", std::to_string(c.endTime)},
                                                {"mediaId", c.mediaId},
                                                {"sessionId", c.sessionId},
                                                {"lessonId", c.lessonId},
                                                {"lessonTitle", c.lessonTitle},
                                                {"lessonFrom", std::to_string(c.lessonFrom)}});
}

std::string channelInfo(std::uint32_t topId, std::uint32_t channelId) {
    return command("channel.channelInfo", {{"topid", topId}, {"channelid", channelId}});
}

std::string componentInfo(std::uint32_t version) {
    return command("component.info", {{"version", version}});
}

std::string canWorking() {
    return command("app.canWorking");
}

std::string stopClass() {
    return command("app.stopclass");
}

std::string api2wh(const Json& answer) {
    return command("api2wh", {{"msg", answer}});
}

}  // namespace hostcmd
