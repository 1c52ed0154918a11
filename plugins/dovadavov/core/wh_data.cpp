/*
 * Holds the classroom's lesson, user and class values and turns the whiteboard server's user and
 * notice messages into Qt signals. The user table is rebuilt whole from each list or in/out
 * message, while device-status updates patch one entry or append a new one. The terminal ids of
 * the lesson's student and teacher are tracked alongside, so getUserInfo can pick the right entry
 * when one uid appears on several terminals. Tag and homework notices pass the isClassNoticeSender
 * check before they change any count. New server settings push the backup domain rules from the
 * config text to the owner's upload/download policy.
 */
#include "plugins/dovadavov/core/wh_data.h"

#include "base/log/zellog.h"
#include "platform/win/ini_file.h"
#include "platform/win/settings.h"
#include "platform/win/strings.h"
#include "plugins/dovadavov/canvas/new_ppt_mgr.h"
#include "plugins/dovadavov/core/wh_object.h"
#include "plugins/dovadavov/core/wh_updownload_policy.h"
#include "wbcommon/json_value.h"
#include "wbcommon/wb_utils.h"

namespace {

// Builds a log line with the given tag, the "wh-data" module name, the current line and the
// function name.
#define DATA_LOG(tag) \
    CZelLog((tag), 1, "wh-data", static_cast<unsigned short>(__LINE__), __FUNCTION__)

// The profile reader's buffer holds 1024 characters with the terminator.
constexpr std::size_t kIniBufferChars = 1024;

// Folds only 'A' to 'Z' to lowercase, so other bytes, multibyte UTF-8 included, must match
// exactly; "ABC" equals "abc", but a length difference fails at once, so "abc" never equals
// "abcd".
bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Starts from the defaults of WHUserInfo, so a status text that is not a JSON object leaves every
// device flag false and both texts empty.
WHUserInfo userFrom(const WHUserItem& item) {
    WHUserInfo u;
    u.uid = item.uid;
    u.role = item.role;
    u.terminalId = item.terminalId;
    WHData::applyDeviceStatus(item.status, u);
    return u;
}

}  // namespace

WHData::WHData(WHObject* owner)
    : owner_(owner), mediaId_(win::settingString("dovadavov", "MediaId", "1234567890")) {
    // pptManager_ is a QPointer that turns null if the manager is deleted elsewhere, which is why
    // the destructor and isCoursewarePage test it before use.
    pptManager_ = new NewPPTMgr(this);
}

WHData::~WHData() {
    DATA_LOG("ZelMediaWrap") << "~WHData begin";
    // The test prevents a second delete when the manager is already gone.
    if (pptManager_) delete pptManager_.data();
}

NewPPTMgr* WHData::getPPTManager() const {
    return pptManager_.data();
}

void WHData::setServerSettings(const WHServerSettings* settings) {
    // Null settings are ignored. After a copy, the kind-2 path runs, so the policy always gets the
    // bakImageDomainRules that match the current config text.
    if (!settings) return;
    serverSettings_ = *settings;
    onTransferNotify(2);
}

void WHData::onTransferNotify(int kind) {
    // Only kind 2 acts, and only with an owner and an existing policy. A key missing from the
    // config text reaches the policy as an empty string.
    if (kind != 2 || !owner_) return;
    if (WHUpDownloadPolicy* policy = owner_->getUpDownloadPolicy())
        policy->setBackupDomainRules(getConfigValue(QStringLiteral("bakImageDomainRules")));
}

void WHData::setChannelInfo(const WHChannelInfo* channel) {
    if (channel) channel_ = *channel;
}

std::string WHData::iniPath() const {
    return getBusinessFolder() + "whiteboard.ini";
}

QString WHData::readIni(const std::u16string& section, const std::u16string& key,
                        const std::u16string& defaultValue) {
    // Section and key are converted to UTF-8 for the lookup, and the found value is converted back
    // to UTF-16. If the load fails, or the section or key is absent, value stays null and the
    // default is used.
    win::IniFile ini(win::kProfileRules);
    const std::string* value = nullptr;
    if (ini.load(iniPath())) value = ini.find(win::utf16ToUtf8(section), win::utf16ToUtf8(key));
    std::u16string text = value ? win::utf8ToUtf16(*value) : defaultValue;
    // The cut also applies to the default, so a 2000-character default comes back as 1023
    // characters.
    if (text.size() > kIniBufferChars - 1) text.resize(kIniBufferChars - 1);
    return stdWStringToQString(text);
}

int WHData::writeIni(const std::u16string& section, const std::u16string& key,
                     const std::u16string& value) {
    // Returns 1 when the profile write reports success and 0 otherwise. All three strings are
    // written as UTF-8.
    return win::writeProfileString(iniPath(), win::utf16ToUtf8(section), win::utf16ToUtf8(key),
                                   win::utf16ToUtf8(value))
               ? 1
               : 0;
}

bool WHData::isTeacherInClass() const {
    // Needs a lesson id. After that, any user of role 3 in the table counts, whatever its uid.
    if (lesson_.id.empty()) return false;
    for (const WHUserInfo& u : users_)
        if (u.role == 3) return true;
    return false;
}

bool WHData::isHomeworkAdded(const QString& url) const {
    const std::string wanted = url.toStdString();
    // Each question's content is compared with the URL's std::string form, using ASCII-only case
    // folding.
    for (const apiconst::HomeworkItem& q : homework_.questions)
        if (equalsIgnoringAsciiCase(q.content, wanted)) return true;
    return false;
}

bool WHData::isCoursewarePage(const QString& url) const {
    if (!pptManager_) return false;
    const QString wanted = url.toLower();
    // Compares the lowercased URL with the lowercased first element of each courseware page.
    for (const QStringTriple& page : pptManager_->pages)
        if (page.first.toLower() == wanted) return true;
    return false;
}

QString WHData::getUserPath() const {
    // For uid 42 the path is the download folder followed by "42/". createFolder runs on every
    // call, not only the first.
    const std::u16string folder =
        getDownloadFolder() + win::utf8ToUtf16(std::to_string(uid_)) + u"/";
    createFolder(folder);
    return stdWStringToQString(folder);
}

QString WHData::getConfigValue(const QString& key) const {
    std::string value;
    // When findJsonValue fails, the result is an empty QString.
    if (!findJsonValue(key.toStdString(), value, configText_.toStdString())) return {};
    return QString::fromStdString(value);
}

void WHData::trackTerminal(std::uint32_t uid, std::uint16_t terminalId) {
    // Entries on kOwnTerminalId are never recorded. The student uid is tested first, so if the
    // student and the teacher share a uid, only the student terminal changes. Any other uid
    // changes nothing.
    if (terminalId == kOwnTerminalId) return;
    if (uid == getStudentUid())
        studentTerminalId_ = terminalId;
    else if (uid == getTeacherUid())
        teacherTerminalId_ = terminalId;
}

void WHData::applyDeviceStatus(const std::string& status, WHUserInfo& user) {
    JsonValue v;
    // A text that fails to parse, or is not an object, returns here and leaves user as it was.
    if (!parseJsonText(status, v) || !v.isObject()) return;
    // Each member present counts, a status of one member too.
    const auto flag = [&](const char16_t* key, bool& field) {
        if (const JsonMember* m = v.findMember(key)) field = m->value.toBool();
    };
    // A member that is present but not a string clears the field instead of keeping it. String
    // values are converted from UTF-16 to the ANSI code page.
    const auto text = [&](const char16_t* key, std::string& field) {
        if (const JsonMember* m = v.findMember(key))
            field = m->value.isString() ? win::utf16ToAnsi(m->value.text()) : std::string();
    };
    // Members absent from the text keep their old value: {"MicOn":true} changes only micOn.
    flag(u"AudioBusy", user.audioBusy);
    flag(u"AudioPermission", user.audioPermission);
    flag(u"MediaConnected", user.mediaConnected);
    flag(u"MicOn", user.micOn);
    flag(u"Photograph", user.photograph);
    flag(u"ViewOnly", user.viewOnly);
    text(u"DeviceInfo", user.deviceInfo);
    text(u"Version", user.version);
}

void WHData::logUsers(const char* prefix) const {
    // Writes one line per user with index, uid, role, terminal and the six flags. deviceInfo and
    // version are not logged.
    for (std::size_t i = 0; i < users_.size(); ++i) {
        const WHUserInfo& u = users_[i];
        DATA_LOG("ZelDovadAvovData")
            << prefix << "  user i:" << static_cast<unsigned>(i) << ", uid:" << u.uid
            << ", role:" << static_cast<int>(u.role) << ", terminal_id:" << u.terminalId
            << ", audioBusy:" << u.audioBusy << ", audioPermission:" << u.audioPermission
            << ", mediaConnected:" << u.mediaConnected << ", micOn:" << u.micOn
            << ", photograph:" << u.photograph << ", viewOnly:" << u.viewOnly;
    }
}

void WHData::rebuildUsers(const std::vector<WHUserItem>& users, bool trackTerminals) {
    // Drops the whole table and rebuilds it in the message's order, so duplicate entries stay
    // duplicates. With trackTerminals, each entry may move the student or teacher terminal, and
    // the last matching entry wins.
    users_.clear();
    for (const WHUserItem& item : users) {
        users_.push_back(userFrom(item));
        if (trackTerminals) trackTerminal(item.uid, item.terminalId);
    }
}

void WHData::userListChange(const std::vector<WHUserItem>& users) {
    rebuildUsers(users, true);
    DATA_LOG("ZelDovadAvovData") << "userListChange usersize:"
                                 << static_cast<unsigned>(users_.size());
    logUsers("userListChange");
    emit sigUserListChanged();
}

void WHData::userInOutChange(std::uint32_t uid, std::uint16_t terminalId, std::uint8_t action,
                             const std::vector<WHUserItem>& users) {
    // Action 0 records the terminal. Action 1 resets the student or teacher terminal to 0,
    // whatever terminal was stored, unless the leaving terminal is kOwnTerminalId. Any other
    // action changes no terminal.
    if (action == 0) {
        trackTerminal(uid, terminalId);
    } else if (action == 1 && terminalId != kOwnTerminalId) {
        if (uid == getStudentUid())
            studentTerminalId_ = 0;
        else if (uid == getTeacherUid())
            teacherTerminalId_ = 0;
    }
    DATA_LOG("ZelDovadAvovData") << "userInOutChange  uid:" << uid << ", terminal_id:" << terminalId
                                 << ", action_type:" << static_cast<int>(action)
                                 << ", usersize:" << static_cast<unsigned>(users.size());
    // The rebuild does no tracking, so the decision above is the only terminal change this message
    // makes.
    rebuildUsers(users, false);
    logUsers("userInOutChange");
    emit sigUserInOutChanged(uid, terminalId, action);
}

void WHData::uerInfoChange(std::uint32_t uid, std::uint16_t terminalId, const std::string& status) {
    // Tracks the terminal first, then patches the entry that matches both uid and terminal. Both
    // paths emit sigUserInfoChanged, but the order of log and signal differs between them.
    trackTerminal(uid, terminalId);
    const auto log = [&] {
        DATA_LOG("ZelDovadAvovData")
            << "uerInfoChange  uid:" << uid << ", terminal_id:" << terminalId
            << ", usersize:" << static_cast<unsigned>(users_.size());
        logUsers("uerInfoChange");
    };
    for (WHUserInfo& u : users_) {
        if (u.uid != uid || u.terminalId != terminalId) continue;
        applyDeviceStatus(status, u);
        emit sigUserInfoChanged(uid, terminalId);
        log();
        return;
    }
    // With no match, a new entry is appended with role 0, and it keeps that role until the next
    // full list replaces it.
    WHUserInfo u;
    u.uid = uid;
    u.terminalId = terminalId;
    applyDeviceStatus(status, u);
    users_.push_back(u);
    log();
    emit sigUserInfoChanged(uid, terminalId);
}

bool WHData::getUserInfo(std::uint32_t uid, WHUserInfo& out) const {
    // wanted stays 0 for a uid that is neither student nor teacher, or when no terminal is
    // tracked; then the first entry with the uid matches.
    std::uint16_t wanted = 0;
    if (uid == getStudentUid())
        wanted = studentTerminalId_;
    else if (uid == getTeacherUid())
        wanted = teacherTerminalId_;
    for (const WHUserInfo& u : users_) {
        // Example: the student is on terminals 5 and 7, and studentTerminalId_ is 7, so the entry
        // on 7 is returned. If 7 is not in the table, the result is false; the entry on 5 is not
        // returned.
        if (u.uid != uid || (wanted != 0 && u.terminalId != wanted)) continue;
        DATA_LOG("ZelDovadAvovData") << (wanted ? "getUserInfo yes 2 uid:" : "getUserInfo yes uid:")
                                     << uid << ", terminal_id:" << u.terminalId;
        out = u;
        return true;
    }
    DATA_LOG("ZelDovadAvovData") << "getUserInfo no uid:" << uid;
    return false;
}

void WHData::setClassStatusInfo(const WHClassStatus& status) {
    classStatus_ = status;
    emit sigClassStatusChanged();
}

void WHData::setClassStatusFlags(std::uint32_t flags) {
    // Changes only flag_bit and keeps the durations, early and the rest of the status.
    classStatus_.flag_bit = flags;
    emit sigClassStatusChanged();
}

void WHData::setClassBreakInfo(const WHClassBreakInfo* info) {
    if (!info) {
        DATA_LOG("ZelBreakClass") << "WHData::setClassBreakInfo no info";
        return;
    }
    // Compared before the overwrite. The break list is always replaced and the signal always
    // emitted, carrying true only when the status differs.
    const bool statusChanged = breakInfo_.status != info->status;
    breakInfo_.status = info->status;
    breakInfo_.breaks = info->breaks;
    DATA_LOG("ZelBreakClass") << "WHData::setClassBreakInfo bStatusChanged:" << statusChanged;
    emit sigUpdateClassBreakInfo(statusChanged);
}

void WHData::resetClass() {
    // Session, class status and break info go back to their defaults, with break status 1. Users,
    // lesson values, homework and the tag count stay as they are.
    session_.clear();
    classStatus_ = WHClassStatus();
    breakInfo_ = WHClassBreakInfo();
}

std::uint32_t WHData::addTagStar(std::uint32_t count) {
    // The result is the larger of the current count plus one and count: from 4, count 2 gives 5
    // and count 9 gives 9. At the 32-bit maximum with a smaller count, next wraps to 0.
    std::uint32_t next = tagStarCount_ + 1;
    if (next < count) next = count;
    tagStarCount_ = next;
    emit sigAddTagStar(next);
    return next;
}

bool WHData::isClassNoticeSender(std::uint32_t uid) const {
    // uid 0 never counts as this client, so while uid_ is still 0 only a role-3 entry of the table
    // passes. A uid absent from the table is refused.
    if (uid != 0 && uid == uid_) return true;
    for (const WHUserInfo& u : users_)
        if (u.uid == uid && u.role == 3) return true;
    return false;
}

bool WHData::addTagStarFrom(std::uint32_t fromUid, std::uint32_t count) {
    if (!isClassNoticeSender(fromUid)) {
        DATA_LOG("ZelDovadAvovData") << "addTagStar dropped, sender uid:" << fromUid;
        return false;
    }
    addTagStar(count);
    return true;
}

bool WHData::addHomeworkQuestionFrom(std::uint32_t fromUid, std::uint32_t count,
                                     const WHHomeworkEntry& entry) {
    // On a refused sender, the homework list, the count and the signals stay untouched.
    if (!isClassNoticeSender(fromUid)) {
        DATA_LOG("ZelDovadAvovData") << "addHomeworkQuestion dropped, sender uid:" << fromUid;
        return false;
    }
    addHomeworkQuestion(count, entry);
    return true;
}

std::uint32_t WHData::addHomeworkQuestion(std::uint32_t count, const WHHomeworkEntry& entry) {
    // Appends only when count exceeds the current number of questions, so a repeated notice adds
    // nothing. It appends a single question however far ahead count is: count 5 on 2 questions
    // gives 3.
    if (static_cast<qsizetype>(count) > homework_.questions.size()) {
        apiconst::HomeworkItem item;
        item.type = static_cast<int>(entry.type);
        item.idx = static_cast<int>(entry.index);
        item.content = entry.contentUrl;
        homework_.questions.append(item);
    }
    // The signal carries the size after the call, whether or not a question was added.
    const auto size = static_cast<std::uint32_t>(homework_.questions.size());
    emit sigAddHomeWork(size);
    return size;
}
