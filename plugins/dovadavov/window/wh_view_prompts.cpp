// The view's shared operations: its prompts and the lock, the short
// message, leaving the media group, the lesson texts of the bars and a few
// requests its slots share.
#include <QDir>
#include <QFile>

#include <ctime>

#include "plugins/dovadavov/canvas/ppt_list.h"
#include "plugins/dovadavov/canvas/zqclass.h"
#include "plugins/dovadavov/core/wh_data.h"
#include "plugins/dovadavov/core/wh_mediawrap.h"
#include "plugins/dovadavov/core/wh_object.h"
#include "plugins/dovadavov/core/wh_portavo.h"
#include "plugins/dovadavov/whiteboard/wh_network.h"
#include "plugins/dovadavov/window/wh_end_class_prompt.h"
#include "plugins/dovadavov/window/wh_status_bar.h"
#include "plugins/dovadavov/window/wh_tool_bar.h"
#include "plugins/dovadavov/window/wh_view.h"
#include "plugins/dovadavov/window/wh_yeah_prompt.h"

namespace {

// Each entry pairs a subject code from the lesson data with the name shown when a lesson has no
// title.
struct Subject {
    int code;
    const char* name;
};

// Codes 1 to 11, each listed once. subjectName scans them in order and returns an empty string for
// any other code.
const Subject kSubjects[] = {
    {1, "语文"}, {2, "数学"}, {3, "英语"}, {4, "物理"},  {5, "化学"},  {6, "生物"},
    {7, "地理"}, {8, "政治"}, {9, "历史"}, {10, "奥数"}, {11, "科学"},
};

}  // namespace

// Each accessor returns null until the matching show method has created its widget.
WHYeahPrompt* WHView::prompt() const {
    return prompt_.data();
}
WHYeahPrompt2* WHView::yeahPrompt2() const {
    return yeahPrompt2_.data();
}
WHEndClassPrompt* WHView::endClassPrompt() const {
    return endClassPrompt_.data();
}
WHGoodByePrompt* WHView::goodByePrompt() const {
    return goodByePrompt_.data();
}
WHYeahMessage* WHView::yeahMessage() const {
    return yeahMessage_.data();
}

// The lock disables the tool bar, the slide list and the status bar, and blocks canvas input.
// Every prompt method below sets it and hideAllPrompts clears it.
void WHView::setLocked(bool locked) {
    locked_ = locked;
    if (toolBar_) toolBar_->setEnabled(!locked);
    if (pptList_) pptList_->setEnabled(!locked);
    if (statusBar_) statusBar_->setEnabled(!locked);
    if (ZQClass* zq = owner_ ? owner_->getZQClass() : nullptr) zq->setInputBlocked(locked);
}

void WHView::showPrompt(int type, const QString& content) {
    // A prompt already on screen wins. Any further prompt request while locked is dropped, not
    // queued.
    if (locked_) return;
    if (!prompt_) {
        // The prompt is parented to the main window when one is known, so it covers that window.
        // It is sized to the parent only at creation; later resizes are not followed here.
        QWidget* parent = mainWindow_ ? mainWindow_ : this;
        prompt_ = new WHYeahPrompt(parent);
        prompt_->setObjectName(QStringLiteral("whYeahPrompt"));
        prompt_->setGeometryAndRelayout(QRect(0, 0, parent->width(), parent->height()));
        connect(prompt_.data(), SIGNAL(sigCmd(int, int, const QVariant&, const QVariant&)), this,
                SLOT(on_prompt_cmd(int, int, QVariant, QVariant)));
    }
    setLocked(true);
    // Types 10 to 13, 24 and 26 get "重试" on the second button and every other type gets "确定". For
    // example, the paste handler's type 19 gets "确定". The first button is always "取消", the title
    // is empty and both payloads are empty.
    const bool retry =
        type == 10 || type == 11 || type == 12 || type == 13 || type == 24 || type == 26;
    prompt_->setPrompt(type, QString(), content, QStringLiteral("取消"),
                       retry ? QStringLiteral("重试") : QStringLiteral("确定"), QVariant(),
                       QVariant());
    prompt_->showAndRepaint();
}

// Unlike showPrompt, this prompt is parented to the view. The caller supplies every text, both
// payloads and the text width range. Its answers arrive in on_yeahprompt_cmd.
void WHView::showYeahPrompt(int type, QString title, QString content, QString btn1Text,
                            QString btn2Text, const QVariant& payload1, const QVariant& payload2,
                            int maxTextWidth, int minTextWidth) {
    if (locked_) return;
    if (!yeahPrompt_) {
        yeahPrompt_ = new WHYeahPrompt(this);
        yeahPrompt_->setObjectName(QStringLiteral("whYeahPrompt"));
        yeahPrompt_->setGeometryAndRelayout(QRect(0, 0, width(), height()));
        connect(yeahPrompt_.data(), SIGNAL(sigCmd(int, int, const QVariant&, const QVariant&)),
                this, SLOT(on_yeahprompt_cmd(int, int, QVariant, QVariant)));
    }
    setLocked(true);
    yeahPrompt_->setPrompt(type, title, content, btn1Text, btn2Text, payload1, payload2);
    yeahPrompt_->setWidthRange(maxTextWidth, minTextWidth);
    yeahPrompt_->showAndRepaint();
}

// Works the same way as showYeahPrompt, with a second content line; its answers go to
// on_yeahprompt2_cmd.
void WHView::showYeahPrompt2(int type, QString title, QString content, QString content2,
                             QString btn1Text, QString btn2Text, const QVariant& payload1,
                             const QVariant& payload2, int maxTextWidth, int minTextWidth) {
    if (locked_) return;
    if (!yeahPrompt2_) {
        yeahPrompt2_ = new WHYeahPrompt2(this);
        yeahPrompt2_->setObjectName(QStringLiteral("whYeahPrompt2"));
        yeahPrompt2_->setGeometryAndRelayout(QRect(0, 0, width(), height()));
        connect(yeahPrompt2_.data(), SIGNAL(sigCmd(int, int, const QVariant&, const QVariant&)),
                this, SLOT(on_yeahprompt2_cmd(int, int, QVariant, QVariant)));
    }
    setLocked(true);
    yeahPrompt2_->setPrompt(type, title, content, content2, btn1Text, btn2Text, payload1, payload2);
    yeahPrompt2_->setWidthRange(maxTextWidth, minTextWidth);
    yeahPrompt2_->showAndRepaint();
}

// Its commands arrive as two ints in on_endclassprompt_cmd.
void WHView::showEndClassPrompt() {
    if (locked_) return;
    if (!endClassPrompt_) {
        endClassPrompt_ = new WHEndClassPrompt(this);
        endClassPrompt_->setGeometryAndRelayout(QRect(0, 0, width(), height()));
        connect(endClassPrompt_.data(), SIGNAL(sigCmd(int, int)), this,
                SLOT(on_endclassprompt_cmd(int, int)));
    }
    setLocked(true);
    endClassPrompt_->showPrompt();
}

// The short message neither checks nor sets the lock, so it can appear over a prompt.
void WHView::showYeahMessage(const QString& text, bool centred) {
    // A second message while one is up only hides the first.
    if (yeahMessage_ && yeahMessage_->isVisible()) {
        // The new text is not shown. Calls made while a message is up therefore alternate between
        // hiding and showing.
        yeahMessage_->hideAndRepaint();
        return;
    }
    if (!yeahMessage_) {
        yeahMessage_ = new WHYeahMessage(this);
        yeahMessage_->setObjectName(QStringLiteral("whYeahMessage"));
        yeahMessage_->setGeometryAndRelayout(QRect(0, 0, width(), height()));
    }
    yeahMessage_->showMessage(text, centred);
    yeahMessage_->showAndRepaint();
}

// The lock is cleared before anything is hidden. Then each prompt widget that exists is hidden,
// whichever one was actually up.
void WHView::hideAllPrompts() {
    setLocked(false);
    if (prompt_) prompt_->hideAndRepaint();
    if (yeahPrompt_) yeahPrompt_->hideAndRepaint();
    if (yeahPrompt2_) yeahPrompt2_->hideAndRepaint();
    if (endClassPrompt_) endClassPrompt_->hideAndRepaint();
    if (goodByePrompt_) goodByePrompt_->hideAndRepaint();
    if (yeahMessage_) yeahMessage_->hideAndRepaint();
}

// The group is left before deInit. Both flags are cleared so that on_api2wh_GetUserVideoConfigRes
// stops applying the configuration to the media object.
void WHView::leaveMedia(std::string reason) {
    if (!mediaWrap_) return;
    mediaWrap_->leaveGroup(std::move(reason));
    mediaGroupJoined_ = false;
    mediaWrap_->deInit();
    mediaInitialised_ = false;
}

void WHView::fillClassTexts() {
    // Runs once. The flag is set only after the student's display name is known, so a call made
    // before the lesson data arrives returns early and can be repeated. The lesson name is the
    // title, or the subject name when the title is empty. The service-info request's answer later
    // fills the consultant fields.
    if (classTextsFilled_) return;
    WHData* data = owner_ ? owner_->getWHData() : nullptr;
    if (!data || data->getStudentDisplayName().empty()) return;
    classTextsFilled_ = true;
    const std::string title = data->getLessonTitle();
    barInfo_.lessonName =
        title.empty() ? subjectName(data->getLessonSubject()) : QString::fromStdString(title);
    barInfo_.lessonTime =
        QStringLiteral("时间：") + formatClock(static_cast<std::int64_t>(data->getBeginTime())) +
        QStringLiteral("-") + formatClock(static_cast<std::int64_t>(data->getEndTime()));
    requestServiceInfo(data->getLessonId());
}

// Converts epoch seconds to local hours and minutes. For example, a time that falls at 9:05 local
// gives "09:05". If the conversion fails, the result is "--:--".
QString WHView::formatClock(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&t, &local)) return QStringLiteral("--:--");
    char buffer[64];
    const std::size_t n = std::strftime(buffer, sizeof buffer, "%H:%M", &local);
    return QString::fromLocal8Bit(buffer, static_cast<int>(n));
}

QString WHView::subjectName(int code) {
    for (const Subject& s : kSubjects) {
        if (s.code == code) return QString::fromUtf8(s.name);
    }
    return QString();
}

// Without an owner or a web API object this does nothing. The answer arrives in
// on_api2wh_GetServiceInfoRes.
void WHView::requestServiceInfo(std::string lessonId) {
    if (WHPortavo* api = owner_ ? owner_->getPortavo() : nullptr)
        api->wh2api_getServiceInfo(lessonId);
}

void WHView::requestHomework(int studentUid, std::string lessonId) {
    if (WHPortavo* api = owner_ ? owner_->getPortavo() : nullptr)
        api->wh2api_getHomework(static_cast<std::uint32_t>(studentUid), lessonId);
}

// The reason is cut to 8 bits, so 300 is sent as 44.
void WHView::endSession(int reason) {
    if (WHNetWork* net = owner_ ? owner_->getWHNetWork() : nullptr)
        net->c2s_endSession(static_cast<std::uint8_t>(reason));
}

// Participants are refreshed first, so the lesson state derived from the teacher's presence is in
// place before the class status is applied.
void WHView::afterStart() {
    onUserListChanged();
    onClassStatusChanged();
}

QString WHView::saveClipboardImage(const QImage& image) {
    // The counter is shared by every view. It starts at 1 and advances even when saving fails, so
    // the next paste tries the next number.
    static int counter = 1;
    WHData* data = owner_ ? owner_->getWHData() : nullptr;
    const QString folder = data ? data->getUserPath() : QString();
    // The folder is joined without a separator, so the user path must already end with one.
    const QString path = folder + QStringLiteral("image_%1.jpg").arg(counter);
    ++counter;
    // An existing file is never overwritten. An empty result tells the paste handler to send
    // nothing.
    if (QFile::exists(path)) return QString();
    if (!image.save(path)) return QString();
    return QDir::toNativeSeparators(path);
}
