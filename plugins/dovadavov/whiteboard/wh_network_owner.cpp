/*
 * Adapts a WHObject root to IWHNetworkOwner, so the network code reads and writes class state
 * through one interface. Each call fetches WHData or ZQClass from the root at the moment it runs.
 * When the root or that object is null, getters return defaults (0, an empty string, or the
 * defaults of WHData, WHServerSettings and WHClassBreakInfo), and setters and actions do nothing.
 * makeRootNetworkOwner hands the adapter out in a unique_ptr. The root itself is not owned and
 * must stay alive while the adapter is used.
 */
#include "plugins/dovadavov/whiteboard/wh_network_owner.h"

#include "plugins/dovadavov/canvas/zqclass.h"
#include "plugins/dovadavov/core/wh_data.h"
#include "plugins/dovadavov/core/wh_object.h"

namespace {

class RootNetworkOwner : public IWHNetworkOwner {
public:
    explicit RootNetworkOwner(WHObject* root) : root_(root) {}

    std::uint64_t subChannelId() const override {
        WHData* d = data();
        return d ? d->getChannelInfo()->subChannelId : 0;
    }
    std::uint16_t ownTerminalId() const override {
        WHData* d = data();
        // Without data the answer falls back to WHData::kOwnTerminalId rather than to 0.
        return d ? d->getOwnTerminalId() : WHData::kOwnTerminalId;
    }
    std::string appName() const override { return read(&WHData::getAppName); }
    std::string topic() const override { return read(&WHData::getTopic); }
    std::string mediaId() const override { return read(&WHData::getMediaId); }
    std::uint32_t uid() const override {
        WHData* d = data();
        return d ? d->getUid() : 0;
    }
    std::uint16_t role() const override {
        WHData* d = data();
        return d ? d->getRole() : 0;
    }
    std::uint64_t beginTime() const override {
        WHData* d = data();
        return d ? d->getBeginTime() : 0;
    }
    std::uint64_t endTime() const override {
        WHData* d = data();
        return d ? d->getEndTime() : 0;
    }
    std::uint32_t heartbeatInterval() const override {
        WHData* d = data();
        return d ? d->getHeartbeatInterval() : WHServerSettings{}.heartbeatInterval;
    }
    std::string lessonSessionId() const override { return read(&WHData::getSessionId); }
    std::string session() const override { return read(&WHData::getSession); }
    void setSession(const std::string& session) override {
        if (WHData* d = data()) d->setSession(session);
    }
    void resetClass() override {
        if (WHData* d = data()) d->resetClass();
    }
    // The current server settings are copied and written back with heartbeat interval, version and
    // word3 (always 5) changed, so every other field keeps its value.
    void setLoginSettings(std::uint32_t heartbeatInterval, std::uint32_t version) override {
        WHData* d = data();
        if (!d) return;
        WHServerSettings s = *d->getServerSettings();
        s.heartbeatInterval = heartbeatInterval;
        s.word3 = 5;
        s.version = version;
        d->setServerSettings(&s);
    }
    void setClassStatusFlags(std::uint32_t flagBit) override {
        if (WHData* d = data()) d->setClassStatusFlags(flagBit);
    }
    // A read-modify-write of the class status: only the six fields given here change, and the rest
    // of the stored status stays.
    void setClassDuration(std::uint32_t flagBit, std::uint8_t early, std::uint32_t duration,
                          std::uint32_t leftDuration, std::uint32_t extra,
                          const std::string& reserve) override {
        WHData* d = data();
        if (!d) return;
        WHClassStatus s = d->getClassStatusInfo();
        s.flag_bit = flagBit;
        s.early = early;
        s.duration = duration;
        s.left_duration = leftDuration;
        s.extra = extra;
        s.reserve = reserve;
        d->setClassStatusInfo(s);
    }
    std::uint8_t classBreakStatus() const override {
        WHData* d = data();
        return d ? d->getClassBreakStatus() : WHClassBreakInfo{}.status;
    }
    // A fresh WHClassBreakInfo is built, so the stored status and list are replaced. Each
    // WHBreakItem becomes a WHBreakTime in the same order, and an empty vector stores no breaks.
    void setClassBreakInfo(std::uint8_t status, const std::vector<WHBreakItem>& breaks) override {
        WHData* d = data();
        if (!d) return;
        WHClassBreakInfo info;
        info.status = status;
        for (const auto& b : breaks)
            info.breaks.push_back(WHBreakTime{b.break_begintime, b.break_endtime});
        d->setClassBreakInfo(&info);
    }
    void userListChange(const std::vector<WHUserItem>& users) override {
        if (WHData* d = data()) d->userListChange(users);
    }
    void userInOutChange(std::uint32_t uid, std::uint16_t terminalId, std::uint8_t action,
                         const std::vector<WHUserItem>& users) override {
        if (WHData* d = data()) d->userInOutChange(uid, terminalId, action, users);
    }
    void uerInfoChange(std::uint32_t uid, std::uint16_t terminalId,
                       const std::string& status) override {
        if (WHData* d = data()) d->uerInfoChange(uid, terminalId, status);
    }
    void addTagStar(std::uint32_t fromUid, std::uint32_t counts) override {
        if (WHData* d = data()) d->addTagStarFrom(fromUid, counts);
    }
    void addHomeworkQuestion(std::uint32_t fromUid, std::uint32_t counts, std::uint32_t type,
                             std::uint32_t index, const std::string& contentUrl) override {
        if (WHData* d = data())
            d->addHomeworkQuestionFrom(fromUid, counts, WHHomeworkEntry{type, index, contentUrl});
    }
    QString currentPageId() const override {
        ZQClass* c = root_ ? root_->getZQClass() : nullptr;
        return c ? c->currentPageId() : QString();
    }
    int pageCount() const override {
        ZQClass* c = root_ ? root_->getZQClass() : nullptr;
        return c ? c->pageCount() : 0;
    }
    int currentPaintCount() const override {
        ZQClass* c = root_ ? root_->getZQClass() : nullptr;
        return c ? c->currentPaintCount() : 0;
    }
    void upElk(std::uint64_t startTick, const std::string& action, const std::string& ext,
               const std::string& msg, std::int32_t result) override {
        if (root_) root_->onZelRpt_UpElk(startTick, action, ext, msg, result);
    }
    // description is stored as the result's path and result as its duration. Without a report
    // component, nothing is sent.
    void loginResultStat(const std::string& description, const std::string& result) override {
        comptr<IStavlo> stavlo = getReportComponent();
        if (!stavlo) return;
        QobLoginResult r;
        r.path = description;
        r.duration = result;
        stavlo->LoginResultStat(r);
    }
    void notifyStatus(int code, int value) override {
        IWHStatusNotify* n = root_ ? root_->getStatusNotifier() : nullptr;
        if (n) n->notify(code, value);
    }

private:
    WHData* data() const { return root_ ? root_->getWHData() : nullptr; }
    // Shared by the string getters: it calls the given const member of WHData, or returns an empty
    // string when there is no data.
    std::string read(std::string (WHData::*getter)() const) const {
        WHData* d = data();
        return d ? (d->*getter)() : std::string();
    }

    // Not owned; it is only read through, and it may be null.
    WHObject* root_;
};

}  // namespace

std::unique_ptr<IWHNetworkOwner> makeRootNetworkOwner(WHObject* root) {
    return std::make_unique<RootNetworkOwner>(root);
}
