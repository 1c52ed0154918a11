/*
 * Implements IWHNetworkOwner mostly with getters that return constants. Its only state is two
 * public fields, sessionText and breakStatus. setSession and resetClass write sessionText, which
 * session() reads back; setClassBreakInfo writes breakStatus, which classBreakStatus() reads back.
 * Every other setter, change report and notification takes its arguments and drops them.
 */
#pragma once
// A whiteboard client's owner for fuzz targets and benchmarks: the class
// data of a lesson in progress (sub-channel 66, uid 7001, session
// "a-b-70", current page "p1"); changes are kept where the client reads
// them back, reports and notifications go nowhere.
#include <QString>

#include <string>
#include <vector>

#include "plugins/dovadavov/whiteboard/wh_network_owner.h"

namespace orvtest {

class WbNullOwner : public IWHNetworkOwner {
public:
    // The field is public so a target can seed a starting session. session() returns whatever it
    // holds, including an empty string after resetClass.
    std::string sessionText = "a-b-70";
    // Starts at 1. Only setClassBreakInfo changes it: it keeps the status and drops the list of
    // break items.
    std::uint8_t breakStatus = 1;

    std::uint64_t subChannelId() const override { return 66; }
    std::uint16_t ownTerminalId() const override { return 3000; }
    std::string appName() const override { return "orvanto_ask"; }
    std::string topic() const override { return "t"; }
    std::string mediaId() const override { return "1"; }
    std::uint32_t uid() const override { return 7001; }
    std::uint16_t role() const override { return 2; }
    std::uint64_t beginTime() const override { return 1; }
    std::uint64_t endTime() const override { return 2; }
    std::uint32_t heartbeatInterval() const override { return 5000; }
    std::string lessonSessionId() const override { return "lesson"; }
    std::string session() const override { return sessionText; }
    void setSession(const std::string& s) override { sessionText = s; }
    void resetClass() override { sessionText.clear(); }
    // These setters discard their values, so getters such as heartbeatInterval stay constant
    // whatever the client sends.
    void setLoginSettings(std::uint32_t, std::uint32_t) override {}
    void setClassStatusFlags(std::uint32_t) override {}
    void setClassDuration(std::uint32_t, std::uint8_t, std::uint32_t, std::uint32_t, std::uint32_t,
                          const std::string&) override {}
    std::uint8_t classBreakStatus() const override { return breakStatus; }
    void setClassBreakInfo(std::uint8_t status, const std::vector<WHBreakItem>&) override {
        breakStatus = status;
    }
    void userListChange(const std::vector<WHUserItem>&) override {}
    void userInOutChange(std::uint32_t, std::uint16_t, std::uint8_t,
                         const std::vector<WHUserItem>&) override {}
    void uerInfoChange(std::uint32_t, std::uint16_t, const std::string&) override {}
    void addTagStar(std::uint32_t, std::uint32_t) override {}
    void addHomeworkQuestion(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                             const std::string&) override {}
    // The page data is fixed: one page, "p1", with no paints, whatever the client has drawn.
    QString currentPageId() const override { return QStringLiteral("p1"); }
    int pageCount() const override { return 1; }
    int currentPaintCount() const override { return 0; }
    // Reports and status calls return at once and record nothing, so a test cannot check them
    // here.
    void upElk(std::uint64_t, const std::string&, const std::string&, const std::string&,
               std::int32_t) override {}
    void loginResultStat(const std::string&, const std::string&) override {}
    void notifyStatus(int, int) override {}
};

}  // namespace orvtest
