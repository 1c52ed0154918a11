#pragma once
// What the whiteboard client reads and changes outside itself: the class
// data, the class controller's current page, the report hooks and the host
// link's status side. The root's implementation forwards to WHData,
// ZQClass, WHObject's report hooks and the status notifier; tests give
// their own.
//
// Called on the UI thread only, never while the heartbeat lock is held.
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugins/dovadavov/core/wh_interfaces.h"
#include "plugins/dovadavov/whiteboard/wh_messages.h"

class WHObject;

class IWHNetworkOwner {
public:
    virtual ~IWHNetworkOwner() = default;

    // Class data.
    virtual std::uint64_t subChannelId() const = 0;
    virtual std::uint16_t ownTerminalId() const = 0;
    virtual std::string appName() const = 0;
    virtual std::string topic() const = 0;
    virtual std::string mediaId() const = 0;
    virtual std::uint32_t uid() const = 0;
    virtual std::uint16_t role() const = 0;
    // The lesson's begin and end, in seconds.
    virtual std::uint64_t beginTime() const = 0;
    virtual std::uint64_t endTime() const = 0;
    virtual std::uint32_t heartbeatInterval() const = 0;
    // The host's lesson session id (chooses create or restore).
    virtual std::string lessonSessionId() const = 0;
    // The whiteboard session id the server handed out.
    virtual std::string session() const = 0;
    virtual void setSession(const std::string& session) = 0;
    // Session emptied, class status and breaks back to their start values.
    virtual void resetClass() = 0;
    // The login answer's settings: heartbeat interval and version, the
    // third word 5, the others kept.
    virtual void setLoginSettings(std::uint32_t heartbeatInterval, std::uint32_t version) = 0;
    virtual void setClassStatusFlags(std::uint32_t flagBit) = 0;
    virtual void setClassDuration(std::uint32_t flagBit, std::uint8_t early, std::uint32_t duration,
                                  std::uint32_t leftDuration, std::uint32_t extra,
                                  const std::string& reserve) = 0;
    virtual std::uint8_t classBreakStatus() const = 0;
    virtual void setClassBreakInfo(std::uint8_t status, const std::vector<WHBreakItem>& breaks) = 0;
    virtual void userListChange(const std::vector<WHUserItem>& users) = 0;
    virtual void userInOutChange(std::uint32_t uid, std::uint16_t terminalId, std::uint8_t action,
                                 const std::vector<WHUserItem>& users) = 0;
    virtual void uerInfoChange(std::uint32_t uid, std::uint16_t terminalId,
                               const std::string& status) = 0;
    // The room's counter messages with their sender's uid.
    virtual void addTagStar(std::uint32_t fromUid, std::uint32_t counts) = 0;
    virtual void addHomeworkQuestion(std::uint32_t fromUid, std::uint32_t counts,
                                     std::uint32_t type, std::uint32_t index,
                                     const std::string& contentUrl) = 0;

    // The class controller.
    virtual QString currentPageId() const = 0;
    virtual int pageCount() const = 0;
    virtual int currentPaintCount() const = 0;

    // Reports and the host's status side.
    virtual void upElk(std::uint64_t startTick, const std::string& action, const std::string& ext,
                       const std::string& msg, std::int32_t result) = 0;
    // LoginResultStat with the description and "Success" or "Failure".
    virtual void loginResultStat(const std::string& description, const std::string& result) = 0;
    virtual void notifyStatus(int code, int value) = 0;
};

// The owner that forwards to the root's objects; their absence (before the
// root made them, after it deleted them) reads as empty values and drops
// the changes.
std::unique_ptr<IWHNetworkOwner> makeRootNetworkOwner(WHObject* root);
