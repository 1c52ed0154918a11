// The class break: whether the student may ask for one, and the message
// bar's countdown from the class-break record.
#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstdint>

#include "base/log/zellog.h"
#include "plugins/dovadavov/core/wh_data.h"
#include "plugins/dovadavov/core/wh_object.h"
#include "plugins/dovadavov/whiteboard/wh_network.h"
#include "plugins/dovadavov/window/wh_message_bar.h"
#include "plugins/dovadavov/window/wh_view.h"

// Decides whether a student in a lesson whose lessonFrom is 1 may start a class break. It also
// drives the message bar's break countdown from the class-break record in WHData. on_gotoBreakPage
// compares the breaks earned by class time with the breaks allowed by lesson length, and sends the
// start request to the network object. showClassBreakMessage, also reached through
// onUpdateClassBreakInfo, compares the last break's begin with server time to show the countdown,
// show it at zero, or hide it.
#define BREAK_LOG(tag, fn) CZelLog(tag, 1, "private\\wh-view-break", __LINE__, fn)

namespace {

// Length of the countdown window after a break begins, in seconds: a break that began 150 s ago
// shows 450.
constexpr std::int64_t kShowSeconds = 600;
// How many seconds before a break's recorded begin the bar already shows, at zero.
constexpr std::int64_t kStartTolerance = 120;

}  // namespace

void WHView::on_gotoBreakPage() {
    BREAK_LOG("ZelDovadAvov", "WHView::on_gotoBreakPage") << "on_gotoBreakPage ";
    WHData* data = owner_ ? owner_->getWHData() : nullptr;
    if (!data || data->getLessonFrom() != 1) return;
    const WHClassBreakInfo* info = data->getClassBreakInfo();
    const WHClassStatus status = data->getClassStatusInfo();
    // Lesson length in whole minutes, taking the times as seconds and subtracting in 64 bits so
    // that an end before the begin gives a negative count; 0 to 6000 gives 100.
    const std::int64_t minutes = (static_cast<std::int64_t>(data->getEndTime()) -
                                  static_cast<std::int64_t>(data->getBeginTime())) /
                                 60;
    // A marker file beside the program shortens the limits for testing.
    const bool testMode =
        QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/test.classbreak"));
    const std::int64_t interval = testMode ? 3 : 40;
    // Breaks allowed: none under 90 minutes, one under 140, two from 140 on; test mode lifts the
    // cap to 1000. A 100-minute lesson allows one.
    const std::int64_t allowed = testMode ? 1000 : minutes < 90 ? 0 : minutes < 140 ? 1 : 2;

    // Without a record the student cannot take a break.
    if (!info || info->status != 1) {
        BREAK_LOG("ZelBreakClass", "WHView::on_gotoBreakPage")
            << "WHView::on_gotoBreakPage 非上课状态";
    } else {
        // One break is earned per full interval of class time: with the 40-minute interval, a
        // duration of 2500 gives 2500 / 2400 = 1.
        const std::int64_t earned = static_cast<std::int64_t>(status.duration) / (interval * 60);
        const std::int64_t used = static_cast<std::int64_t>(info->breaks.size());
        BREAK_LOG("ZelBreakClass", "WHView::on_gotoBreakPage")
            << "WHView::on_gotoBreakPage 上课状态 canBreakTime=" << static_cast<long long>(earned)
            << " canTotalBreakTime=" << static_cast<long long>(allowed)
            << " hasBreakTime=" << static_cast<long long>(used);
        // The request goes out only while fewer breaks were used than both earned and allowed: one
        // earned, one allowed and none used gives 1 > 0.
        if (std::min(earned, allowed) > used) {
            if (WHNetWork* net = owner_->getWHNetWork()) net->c2s_startClassBreakReq();
            return;
        }
    }
    // Reached for a missing record, a record not in status 1, or no break left.
    showYeahMessage(QStringLiteral("课节未上满时长或休息次数用完，暂无法休息"), false);
}

void WHView::onUpdateClassBreakInfo(bool) {
    showClassBreakMessage();
}

void WHView::showClassBreakMessage() {
    BREAK_LOG("ZelBreakClass", "WHView::showClassBreakMessage") << "WHView::showClassBreakMessage";
    WHData* data = owner_ ? owner_->getWHData() : nullptr;
    if (!data || !messageBar_) return;
    const long long from = data->getLessonFrom();
    if (from != 1) {
        BREAK_LOG("ZelBreakClass", "WHView::showClassBreakMessage")
            << "WHView::showClassBreakMessage 旧课 lessonFrom:" << from;
        messageBar_->hideBar();
        return;
    }
    BREAK_LOG("ZelBreakClass", "WHView::showClassBreakMessage")
        << "WHView::showClassBreakMessage 40分钟课 lessonFrom:" << from;
    const WHClassBreakInfo* info = data->getClassBreakInfo();
    // A missing record, and below a status other than 0 or 1, leave the bar as it is.
    if (!info) return;
    if (info->status == 1) {
        BREAK_LOG("ZelBreakClass", "WHView::showClassBreakMessage")
            << "WHView::showClassBreakMessage hideMessage 上课状态";
        messageBar_->hideBar();
        return;
    }
    if (info->status != 0) return;
    BREAK_LOG("ZelBreakClass", "WHView::showClassBreakMessage")
        << "WHView::showClassBreakMessage 休息状态,休息次数:"
        << static_cast<unsigned long long>(info->breaks.size());
    if (info->breaks.empty()) {
        BREAK_LOG("ZelBreakClass", "WHView::showClassBreakMessage")
            << "WHView::showClassBreakMessage 休息状态 hideMessage 没有休息时间表";
        messageBar_->hideBar();
        return;
    }
    // Only the last break counts; its begin and the server time are compared in whole seconds.
    const long long begin = static_cast<long long>(info->breaks.back().begin);
    const long long now = static_cast<long long>(getServerTimeMs() / 1000);
    if (now >= begin) {
        const long long elapsed = now - begin;
        BREAK_LOG("ZelBreakClass", "WHView::showClassBreakMessage")
            << "WHView::showClassBreakMessage 休息状态 currentTime:" << now
            << "beginBreakTime:" << begin << "breakTime:" << elapsed
            << "showTime: " << static_cast<long long>(kShowSeconds);
        if (elapsed < kShowSeconds) {
            BREAK_LOG("ZelBreakClass", "WHView::showClassBreakMessage")
                << "WHView::showClassBreakMessage 休息状态 showTime:" << kShowSeconds - elapsed;
            messageBar_->showBreak(kShowSeconds - elapsed);
        } else {
            BREAK_LOG("ZelBreakClass", "WHView::showClassBreakMessage")
                << "WHView::showClassBreakMessage 休息状态 hideMessage 休息时间大于10分";
            messageBar_->hideBar();
        }
        return;
    }
    // A break that has not begun yet shows at zero when it is less than kStartTolerance seconds
    // away: begin 1100 and now 1000 gives 100, so showBreak(0); a begin of 1200 would hide the
    // bar.
    if (begin - now < kStartTolerance) {
        BREAK_LOG("ZelBreakClass", "WHView::showClassBreakMessage")
            << "WHView::showClassBreakMessage 休息状态 " << now - begin;
        messageBar_->showBreak(0);
    } else {
        BREAK_LOG("ZelBreakClass", "WHView::showClassBreakMessage")
            << "WHView::showClassBreakMessage 休息状态 hideMessage beginBreakTime:" << begin
            << " currentTime:" << now;
        messageBar_->hideBar();
    }
}
