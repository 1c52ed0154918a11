/*
 * Builds the host's messages to the classroom plug-in: JSON command texts through command(), and
 * the binary create packet of its window. Each named builder fills an ordered JSON object, so
 * members come out in the order they are written, and wraps it under "data" beside "cmd".
 * createWindow writes every integer little-endian through putU32 and puts a twelve-byte header of
 * three words before the window record.
 */
#include "platform/hostrel/host_commands.h"

#include <utility>

namespace hostcmd {

namespace {

// Writes v low byte first, so 258 is appended as the bytes 02 01 00 00.
void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::string createWindow(std::int32_t x, std::int32_t y, std::uint32_t width,
                         std::uint32_t height) {
    constexpr std::uint32_t kTypeWindowPacket = 1;
    constexpr std::uint32_t kCreateUri = 0x80003;
    // The record is built apart from its header, because the header's length word needs the
    // record's size.
    std::string body;
    body.append(2, '\0');  // tag: an empty text8
    putU32(body, 0);       // value1
    putU32(body, 0);       // value2
    putU32(body, 0);       // handle
    putU32(body, 0);       // parent, low word
    putU32(body, 0);       // parent, high word
    // A negative coordinate wraps to its two's complement word, so -1 is written as FF FF FF FF.
    putU32(body, static_cast<std::uint32_t>(x));
    putU32(body, static_cast<std::uint32_t>(y));
    putU32(body, width);
    putU32(body, height);
    // The visible flag is a single byte, not a word, so the words after it are not four-byte
    // aligned.
    body.push_back(1);  // visible
    putU32(body, 1);    // URL kind
    putU32(body, 0);    // text1
    putU32(body, 0);    // text2
    putU32(body, 0);    // no parameters
    std::string packet;
    putU32(packet, kTypeWindowPacket);
    // The length counts the length word, the uri word and the record, but not the type word: the
    // record here is 2 + 9*4 + 1 + 4*4 = 55 bytes, so the length is 63 and the whole packet is 67
    // bytes.
    putU32(packet, static_cast<std::uint32_t>(8 + body.size()));
    putU32(packet, kCreateUri);
    return packet + body;
}

// The dump has no indentation, keeps non-ASCII text as UTF-8 instead of escaping it, and replaces
// invalid UTF-8 with U+FFFD instead of throwing. With the default data the text ends in "data":{}.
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

// Pages are numbered from 1 after the two fixed members: two pages give ppt1 and ppt2, and an
// empty list gives pptsize 0 and no page members.
std::string pptInfo(const std::string& key, const std::vector<std::string>& pages) {
    Json d = {{"pptkey", key}, {"pptsize", pages.size()}};
    for (std::size_t i = 0; i < pages.size(); ++i) d["ppt" + std::to_string(i + 1)] = pages[i];
    return command("user.SetPPTInfo", std::move(d));
}

// Only the three times are turned into decimal texts, so a beginTime of 1500 travels as "1500";
// every other integer stays a JSON number.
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

// The answer is nested as a JSON value under "msg", not dumped into a string first.
std::string api2wh(const Json& answer) {
    return command("api2wh", {{"msg", answer}});
}

}  // namespace hostcmd
