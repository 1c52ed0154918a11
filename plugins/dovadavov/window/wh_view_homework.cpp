// The view's homework and tag star roads: the two tool bar buttons, their
// prompts and answers, the web API results that become room messages, and
// the counters the room's messages move.
#include <cstdint>
#include <string>
#include <vector>

#include "base/log/zellog.h"
#include "platform/win/clock.h"
#include "plugins/dovadavov/canvas/page_id.h"
#include "plugins/dovadavov/canvas/zq_page_item.h"
#include "plugins/dovadavov/canvas/zqclass.h"
#include "plugins/dovadavov/core/wh_data.h"
#include "plugins/dovadavov/core/wh_object.h"
#include "plugins/dovadavov/core/wh_portavo.h"
#include "plugins/dovadavov/whiteboard/wh_network.h"
#include "plugins/dovadavov/window/wh_notices.h"
#include "plugins/dovadavov/window/wh_tool_bar.h"
#include "plugins/dovadavov/window/wh_view.h"
#include "webapi/apiconst.h"
#include "webapi/configinfo/configinfo.h"

// Builds a CZelLog with the given tag and function name, this file's fixed log path and the
// current line, and is used as a stream.
#define HOMEWORK_LOG(tag, fn) CZelLog(tag, 1, "private\\wh-view-homework", __LINE__, fn)

namespace {

// A zero or negative count gives empty text rather than "0": 3 gives "3" and 0 gives "".
QString countText(std::int64_t n) {
    return n > 0 ? QString::number(n) : QString();
}

}  // namespace

// Homework is added only by a teacher in a lesson and in class. Only the current page can be
// added, and only when its picture is courseware or it is an image page made by the teacher. Every
// other page gets the refusal message.
void WHView::on_homework() {
    WHData* data = owner_ ? owner_->getWHData() : nullptr;
    if (!data || !data->isTeacherInLesson() || !data->isInClass()) {
        showYeahMessage(QStringLiteral("请在上课时添加作业"), false);
        return;
    }
    ZQClass* zq = owner_->getZQClass();
    ZQPageItem* item = zq ? zq->currentPageItem() : nullptr;
    // With no current page the click does nothing and shows no message.
    if (!item) return;
    const QString pageId = item->pageId();
    // The page id carries the uid of the page's maker, which is checked against the teacher's uid
    // below.
    const quint32 creator = pageNumberFromPageId(pageId);
    const QString picture = item->jpgUrl();
    // Courseware and the teacher's pictures only: blank pages and the
    // student's own pictures are no homework.
    if (data->isCoursewarePage(picture) ||
        (isImagePageId(pageId) && creator == data->getTeacherUid())) {
        askAddHomework(picture);
        return;
    }
    showYeahMessage(QStringLiteral("本页不能添加为作业"), false);
}

// The answer handler repeats this duplicate check on the prompt's payload, so a page added while
// the prompt is up is still caught.
void WHView::askAddHomework(QString picture) {
    WHData* data = owner_ ? owner_->getWHData() : nullptr;
    if (data && data->isHomeworkAdded(picture)) {
        showYeahMessage(QStringLiteral("本页已添加为作业"), false);
        return;
    }
    // Prompt type 28 links this prompt to its answer in onHomeworkPromptAnswer, which reads the
    // picture back from payload1.
    showYeahPrompt(28, QString(), QStringLiteral("将本页添加为课后作业"), QStringLiteral("取消"),
                   QStringLiteral("确定"), QVariant(picture), QVariant(), 230, 150);
}

// Without data, or with no teacher in class, the click shows the refusal message.
void WHView::on_tagStar() {
    WHData* data = owner_ ? owner_->getWHData() : nullptr;
    if (data && data->isTeacherInClass()) {
        askAddTag();
        return;
    }
    showYeahMessage(QStringLiteral("当前没有老师上课，不支持添加重点"), false);
}

void WHView::askAddTag() {
    // The moment of the click: the answer subtracts the time the prompt was up.
    const qint64 clicked = win::wallClockMs();
    // Type 29 carries the click time in payload1, so the answer can measure from the click.
    showYeahPrompt(29, QStringLiteral("添加课堂重点"), QStringLiteral("养成好习惯，课后复习更高效"),
                   QStringLiteral("取消"), QStringLiteral("确定"), QVariant(clicked), QVariant(),
                   230, 150);
}

// Handles both prompts by type. Command 4 cancels and command 5 confirms. The log line built here
// is also passed with each click event. Any other type returns without logging.
void WHView::onHomeworkPromptAnswer(int type, int command, const QVariant& payload1,
                                    std::string& line) {
    WHData* data = owner_ ? owner_->getWHData() : nullptr;
    WHPortavo* api = owner_ ? owner_->getPortavo() : nullptr;
    // Reports a click event with the log line as it stands at that moment, and does nothing once
    // owner_ is gone.
    auto event = [this, &line](const char* name) {
        if (owner_) owner_->onZelRpt_Event(line, name, "click", "lesson");
    };
    if (type == 28) {
        line += std::to_string(command) + " ePT_AddHomeWork ";
        HOMEWORK_LOG("ZelDovadAvov", "WHView::on_yeahprompt_cmd") << line;
        if (command == 4) {
            event("AddHomework_Cancel");
        } else if (command == 5) {
            const QString picture = payload1.toString();
            line += " img:" + picture.toStdString();
            if (data && data->isHomeworkAdded(picture)) {
                showYeahMessage(QStringLiteral("本页已添加为作业"), false);
                line += " already";
                event("AddHomework_AlreadyAdd");
                return;
            }
            line += " do ";
            if (api && data) {
                WHHomeworkEntry entry;
                entry.type = 1;
                // The new entry goes after the existing ones: with 2 homework entries already, its
                // index is 2.
                entry.index = data->getHomeworkCount();
                entry.contentUrl = picture.toStdString();
                api->wh2api_addHomework(data->getLessonId(), data->getStudentUid(),
                                        data->getTeacherUid(), entry, data->getLessonSubject(), 1);
            }
            // The "DoAdd" event is reported even when no request went out because api or data was
            // missing. The result arrives in on_api2wh_AddHomeworkRes.
            event("AddHomework_DoAdd");
        }
        return;
    }
    if (type == 29) {
        line += " ePT_AddTag ";
        HOMEWORK_LOG("ZelDovadAvov", "WHView::on_yeahprompt_cmd") << line;
        // Only a confirm adds a tag. A cancel is logged but reports no event.
        if (command != 5) return;
        // Zero or minus the whole seconds the prompt was up.
        const auto clicked = static_cast<std::int64_t>(payload1.toULongLong());
        // Clicked at 1,000,000 ms and confirmed at 1,004,500 ms gives -4500 / 1000 = -4, because
        // integer division truncates toward zero.
        const std::int64_t relative = (clicked - win::wallClockMs()) / 1000;
        if (api && data) api->wh2api_addTag(data->getLessonId(), relative);
        event("AddTag_DoTag");
    }
}

// On success the tool bar shows the number of questions in the returned homework. A failure is
// only logged and leaves the tool bar as it was.
void WHView::on_api2wh_GetHomeworkRes(bool result, std::string errorCode, std::string homework) {
    HOMEWORK_LOG("ZelDovadAvov", "WHView::on_api2wh_GetHomeworkRes")
        << "on_api2wh_GetHomeworkRes success:" << result;
    if (!result) {
        HOMEWORK_LOG("ZelDovadAvov", "WHView::on_api2wh_GetHomeworkRes")
            << "on_api2wh_GetHomeworkRes fail " << errorCode;
        return;
    }
    const apiconst::Homework h = CHomework::unpackeFromJson(homework);
    const qsizetype count = h.questions.size();
    HOMEWORK_LOG("ZelDovadAvov", "WHView::on_api2wh_GetHomeworkRes")
        << "on_api2wh_GetHomeworkRes count:" << static_cast<long long>(count);
    if (toolBar_) toolBar_->setHomeworkCount(countText(count));
}

// The add counts as done only when the server's question count is greater than the count kept in
// data. The room is then told of the new count and the last question.
void WHView::on_api2wh_AddHomeworkRes(bool result, std::string errorCode, std::string homework) {
    HOMEWORK_LOG("ZelDovadAvov", "WHView::on_api2wh_AddHomeworkRes")
        << "on_api2wh_AddHomeworkRes success:" << result;
    if (!result) {
        HOMEWORK_LOG("ZelDovadAvov", "WHView::on_api2wh_AddHomeworkRes")
            << "on_api2wh_AddHomeworkRes fail " << errorCode;
        showYeahMessage(QStringLiteral("添加作业失败"), false);
        return;
    }
    const apiconst::Homework h = CHomework::unpackeFromJson(homework);
    const qsizetype n = h.questions.size();
    HOMEWORK_LOG("ZelDovadAvov", "WHView::on_api2wh_AddHomeworkRes")
        << "on_api2wh_AddHomeworkRes count:" << static_cast<long long>(n);
    WHData* data = owner_ ? owner_->getWHData() : nullptr;
    const std::uint32_t before = data ? data->getHomeworkCount() : 0;
    // With 3 known entries and 3 returned questions, nothing was added and the failure message
    // shows. The count in data is not changed here.
    if (n <= static_cast<qsizetype>(before)) {
        HOMEWORK_LOG("ZelDovadAvov", "WHView::on_api2wh_AddHomeworkRes")
            << "on_api2wh_AddHomeworkRes fail count " << static_cast<long long>(n)
            << " beforecount " << before;
        showYeahMessage(QStringLiteral("添加作业失败"), false);
        return;
    }
    // n is at least 1 here because n > before >= 0. The last question is taken as the one just
    // added.
    const apiconst::HomeworkItem& last = h.questions[n - 1];
    WHHomeworkNotice notice;
    notice.counts = static_cast<std::int32_t>(n);
    notice.content = last.content;
    notice.idx = last.idx;
    notice.type = 1;
    WHNetWork* net = owner_ ? owner_->getWHNetWork() : nullptr;
    // A missing network object or a nonzero return is only logged; the user sees no message.
    if (!net || net->c2s_userMessageReq("msg.addHomework", notice.toJson(), {}) != 0)
        HOMEWORK_LOG("ZelDovadAvov", "WHView::on_api2wh_AddHomeworkRes")
            << "on_api2wh_AddHomeworkRes msg.addHomework not sent";
}

// The tag count is sent to the room as returned, with no check against an earlier count.
void WHView::on_api2wh_AddTagRes(bool result, std::string errorCode, std::string lesson) {
    HOMEWORK_LOG("ZelDovadAvov", "WHView::on_api2wh_AddTagRes")
        << "on_api2wh_AddTagRes success:" << result;
    if (!result) {
        HOMEWORK_LOG("ZelDovadAvov", "WHView::on_api2wh_AddTagRes")
            << "on_api2wh_AddTagRes fail " << errorCode;
        showYeahMessage(QStringLiteral("添加重点失败"), false);
        return;
    }
    CLesson answer;
    answer.unpackeFromJson(lesson);
    const qsizetype n = answer.tags.size();
    HOMEWORK_LOG("ZelDovadAvov", "WHView::on_api2wh_AddTagRes")
        << "on_api2wh_AddTagRes tagCount:" << static_cast<long long>(n);
    WHTagNotice notice;
    notice.counts = static_cast<std::int32_t>(n);
    WHNetWork* net = owner_ ? owner_->getWHNetWork() : nullptr;
    if (!net || net->c2s_userMessageReq("msg.addTag", notice.toJson(), {}) != 0)
        HOMEWORK_LOG("ZelDovadAvov", "WHView::on_api2wh_AddTagRes")
            << "on_api2wh_AddTagRes msg.addTag not sent";
}

// Applies a room message: updates the tool bar's count and tells the user.
void WHView::onAddHomeWork(uint32_t count) {
    if (toolBar_) toolBar_->setHomeworkCount(countText(count));
    showYeahMessage(QStringLiteral("老师添加了作业"), false);
}

// Same as onAddHomeWork, for the tag star count.
void WHView::onAddTagStar(uint32_t count) {
    if (toolBar_) toolBar_->setTagStarCount(countText(count));
    showYeahMessage(QStringLiteral("成功添加了重点"), false);
}
