// The view's participants and class status line: the student's video tile,
// the teacher in the top status bar, the lesson state with its sentence and
// notice, the exit button, and the server's push message.
#include "base/log/zellog.h"
#include "plugins/dovadavov/core/wh_data.h"
#include "plugins/dovadavov/core/wh_object.h"
#include "plugins/dovadavov/core/wh_updownload_policy.h"
#include "plugins/dovadavov/window/wh_status_bar.h"
#include "plugins/dovadavov/window/wh_tool_bar.h"
#include "plugins/dovadavov/window/wh_video_bar.h"
#include "plugins/dovadavov/window/wh_view.h"
#include "wbcommon/jvlog.h"

namespace {

// This picture is passed with every setTeacher call. applyAvatar replaces it once the teacher's
// avatar has been downloaded.
const char kTeacherPicture[] = ":/theme/whiteboard/default-teacher-portrai.png";

// A user counts as present only when the data exists and holds info for that uid.
bool present(WHData* data, std::uint32_t uid) {
    WHUserInfo info;
    return data && data->getUserInfo(uid, info);
}

}  // namespace

// State 0 is waiting, 1 is in class and any other value means the teacher has left. The sentence
// uses the teacher's name, which is empty without data. Only barInfo_ changes here; onShowNotice
// pushes it to the status bar.
void WHView::setLessonState(int state) {
    WHData* data = owner_ ? owner_->getWHData() : nullptr;
    const QString teacher =
        data ? QString::fromStdU16String(data->getTeacherDisplayName()) : QString();
    barInfo_.lessonState = state;
    if (state == 0)
        barInfo_.lessonStatus = teacher + QStringLiteral("暂时未到，请耐心等待");
    else if (state == 1)
        barInfo_.lessonStatus = QStringLiteral("上课中...");
    else
        barInfo_.lessonStatus =
            QStringLiteral("课程还在继续，但") + teacher + QStringLiteral("已经离开");
}

// userTexts_ holds the name at [0], the avatar address at [1] and the downloaded picture path at
// [2]. An existing entry only gets its name refreshed. The tile shows the stored picture, which
// stays empty until applyAvatar fills it. The download is keyed by the uid as a decimal string.
void WHView::updateStudent() {
    WHData* data = owner_ ? owner_->getWHData() : nullptr;
    if (!data) return;
    const uint uid = data->getStudentUid();
    const QString name = QString::fromStdU16String(data->getStudentDisplayName());
    const QString avatar = QString::fromStdString(data->getStudentAvatar());
    auto it = userTexts_.find(uid);
    if (it != userTexts_.end())
        it->second[0] = name;
    else
        it = userTexts_.emplace(uid, std::array<QString, 3>{name, avatar, QString()}).first;
    if (videoBar_) {
        videoBar_->setStudent(true, it->second[0]);
        videoBar_->setUserPicture(it->second[2]);
    }
    if (WHUpDownloadPolicy* policy = owner_->getUpDownloadPolicy())
        policy->downloadFile(QStringLiteral("downloadAvatar"), QString::number(uid), avatar);
}

void WHView::updateTeacher() {
    WHData* data = owner_ ? owner_->getWHData() : nullptr;
    if (!data) return;
    const std::uint32_t uid = data->getTeacherUid();
    // Presence sets the teacher's online look. The avatar is downloaded only while the teacher is
    // present.
    const bool online = present(data, uid);
    if (topStatusBar_)
        topStatusBar_->setTeacher(online, QString::fromStdU16String(data->getTeacherDisplayName()),
                                  QString::fromUtf8(kTeacherPicture));
    if (!online) return;
    if (WHUpDownloadPolicy* policy = owner_->getUpDownloadPolicy())
        policy->downloadFile(QStringLiteral("downloadAvatar"), QString::number(uid),
                             QString::fromStdString(data->getTeacherAvatar()));
}

void WHView::updateExitButton() {
    WHData* data = owner_ ? owner_->getWHData() : nullptr;
    if (!toolBar_ || !data) return;
    toolBar_->setExitClassVisible(!present(data, data->getTeacherUid()));
}

// State moves to 1 when the teacher is found while not in state 1, and to 2 when the teacher is
// gone while in state 1. Otherwise it stays put, so 0 stays 0 until the teacher arrives. The
// notice is pushed only on these changes.
void WHView::onUserListChanged() {
    WHData* data = owner_ ? owner_->getWHData() : nullptr;
    if (!data) return;
    updateStudent();
    updateTeacher();
    const bool teacherIn = present(data, data->getTeacherUid());
    if (teacherIn && barInfo_.lessonState != 1) {
        setLessonState(1);
        onShowNotice();
    } else if (!teacherIn && barInfo_.lessonState == 1) {
        setLessonState(2);
        onShowNotice();
    }
    updateExitButton();
}

// For the teacher, inOut 0 sets state 1, inOut 1 sets state 2, and any other value keeps the state
// but still pushes the notice. For the student, 0 with stored info refreshes the tile and
// microphone, while 0 without info, or 1, clears the tile. Every event ends by refreshing the exit
// button and sending this user's status.
void WHView::onUserInOutChanged(uint32_t uid, uint16_t, uint8_t inOut) {
    WHData* data = owner_ ? owner_->getWHData() : nullptr;
    if (!data) return;
    if (uid == data->getStudentUid()) {
        WHUserInfo info;
        if (inOut == 0 && data->getUserInfo(uid, info)) {
            updateStudent();
            if (statusBar_) statusBar_->setMyselfMicEnabled(info.micOn);
        } else if ((inOut == 0 || inOut == 1) && videoBar_) {
            videoBar_->setStudent(false, QString());
        }
    } else if (uid == data->getTeacherUid()) {
        updateTeacher();
        if (inOut == 0) setLessonState(1);
        if (inOut == 1) setLessonState(2);
        onShowNotice();
    }
    updateExitButton();
    sendUserStatus(takingPhoto_, micOn_);
}

void WHView::onUserInfoChanged(uint32_t uid, uint16_t) {
    WHData* data = owner_ ? owner_->getWHData() : nullptr;
    WHUserInfo info;
    if (!data || uid != data->getTeacherUid() || !data->getUserInfo(uid, info)) return;
    // Because showYeahMessage toggles, this call hides a message that is already up instead of
    // showing this one.
    if (info.photograph) showYeahMessage(QStringLiteral("老师正在上传图片"), false);
    if (topStatusBar_) topStatusBar_->setTeacherMicOn(info.micOn);
}

void WHView::onClassStatusChanged() {
    WHData* data = owner_ ? owner_->getWHData() : nullptr;
    if (!data) return;
    const WHClassStatus status = data->getClassStatusInfo();
    // The duration is in seconds and is shown as H:MM with only the minutes padded. For example,
    // 3725 gives "1:02".
    const std::uint32_t hours = status.duration / 3600;
    const std::uint32_t minutes = (status.duration / 60) % 60;
    if (statusBar_)
        statusBar_->setLessonTime(QString::number(hours) + QStringLiteral(":") +
                                  (minutes < 10 ? QStringLiteral("0") : QString()) +
                                  QString::number(minutes));
    const int old = barInfo_.lessonState;
    const bool running = data->isInClass();
    // State 1 always stays 1 here, and 0 becomes 1 while the class runs. A running class without
    // flag bit 6 gives 2. In every other case the state becomes 0, for example 2 after the class
    // stops.
    if ((running && barInfo_.lessonState == 0) || barInfo_.lessonState == 1)
        setLessonState(1);
    else if (running && !data->isFlagBit6Set())
        setLessonState(2);
    else if (barInfo_.lessonState != 1)
        setLessonState(0);
    const int shown = statusBar_ ? statusBar_->barInfo().lessonState : barInfo_.lessonState;
    // The notice is pushed when the state changed or the status bar still shows a different one.
    if (shown != barInfo_.lessonState || old != barInfo_.lessonState) onShowNotice();
}

void WHView::onShowNotice() {
    // A nonzero noticeBlocked leaves the status bar as it is; on_api2wh_GetServiceInfoRes resets
    // it to 0.
    if (barInfo_.noticeBlocked == 0 && statusBar_) statusBar_->setBarInfo(barInfo_);
}

void WHView::applyAvatar(const QString& id, const QString& path, int status) {
    // Status 1 is ignored. The id must be a decimal uid, the same form the download requests use.
    if (status == 1) return;
    bool ok = false;
    const uint uid = id.toUInt(&ok, 10);
    if (!ok) return;
    auto it = userTexts_.find(uid);
    // The path is stored even for a user who is neither teacher nor student, and a later
    // updateStudent shows it from [2].
    if (it == userTexts_.end())
        it = userTexts_.emplace(uid, std::array<QString, 3>{QString(), QString(), path}).first;
    else
        it->second[2] = path;
    WHData* data = owner_ ? owner_->getWHData() : nullptr;
    if (!data) return;
    if (uid == data->getTeacherUid()) {
        if (topStatusBar_) topStatusBar_->setTeacherPicture(path);
    } else if (uid == data->getStudentUid()) {
        if (videoBar_) videoBar_->setUserPicture(path);
    }
}

void WHView::onS2CPushMessage(int kind, QString text) {
    // Only kind 0 is shown, as prompt type 18, and even that is dropped while a prompt holds the
    // lock.
    if (kind == 0) showPrompt(18, text);
}

void WHView::onHandleData(QString text) {
    jvloginfo("ZelWhiteboardJV", u"handleControlData:%s", text.toStdU16String().c_str());
}
