#pragma once
// The records of the class data.
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/dovadavov/whiteboard/zq_pack.h"

// The class status the server broadcasts. flag_bit & 6 == 2: the class runs.
struct WHClassStatus {
    std::uint32_t flag_bit = 0;
    std::uint8_t early = 0;
    std::uint32_t duration = 0;
    std::uint32_t left_duration = 0;
    std::uint32_t extra = 0;
    std::string reserve;
};

struct WHChannelInfo {
    std::uint64_t subChannelId = 0;
    std::uint64_t topChannelId = 0;
};

// Values of the whiteboard login answer.
struct WHServerSettings {
    std::uint32_t heartbeatInterval = 5000;  // ms
    std::uint32_t word1 = 0;
    std::uint32_t word2 = 0;
    std::uint32_t word3 = 0;
    std::uint32_t version = 0;
};

struct WHBreakTime {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

struct WHClassBreakInfo {
    std::uint8_t status = 1;
    std::vector<WHBreakTime> breaks;
};

// One user present, with the device status the user last sent.
struct WHUserInfo {
    std::uint32_t uid = 0;
    std::uint8_t role = 0;
    std::uint16_t terminalId = 0;
    bool audioBusy = false;
    bool audioPermission = false;
    bool mediaConnected = false;
    bool micOn = false;
    bool photograph = false;
    bool viewOnly = false;
    std::string deviceInfo;
    std::string version;
};

// One homework question.
struct WHHomeworkEntry {
    std::uint32_t type = 0;
    std::uint32_t index = 0;
    std::string contentUrl;
};

// A user entry as the whiteboard server's messages carry it: uid u32, role
// u8, terminal id u16, device status text (JSON).
struct WHUserItem : Marshallable {
    std::uint32_t uid = 0;
    std::uint8_t role = 0;
    std::uint16_t terminalId = 3000;
    std::string status;

    WHUserItem() = default;
    WHUserItem(std::uint32_t u, std::uint8_t r, std::uint16_t t, std::string s)
        : uid(u), role(r), terminalId(t), status(std::move(s)) {}
    WHUserItem(const WHUserItem&) = default;
    WHUserItem& operator=(const WHUserItem&) = default;

    void marshal(ZQPack& p) const override {
        p.pushUint32(uid).pushUint8(role).pushUint16(terminalId).pushVarstr(status);
    }
    void unmarshal(ZQUnPack& up) override {
        uid = up.popUint32();
        role = up.popUint8();
        terminalId = up.popUint16();
        up.popVarstr(status);
    }
};
