// The view's class roads: the whiteboard login and session results, the
// start of the class and of the media session, the teacher's begin and stop
// notices, the complaint, the goodbye, the student's exit and every road
// that closes the class window.
#include <QMetaObject>

#include "base/log/zellog.h"
#include "platform/drovil/app_data_path.h"
#include "platform/drovil/string_convert.h"
#include "plugins/dovadavov/canvas/zq_effects.h"
#include "plugins/dovadavov/canvas/zqclass.h"
#include "plugins/dovadavov/core/wh_data.h"
#include "plugins/dovadavov/core/wh_mediawrap.h"
#include "plugins/dovadavov/core/wh_object.h"
#include "plugins/dovadavov/core/wh_portavo.h"
#include "plugins/dovadavov/core/wh_uitransfercallback.h"
#include "plugins/dovadavov/whiteboard/wh_network.h"
#include "plugins/dovadavov/window/wh_end_class_prompt.h"
#include "plugins/dovadavov/window/wh_notices.h"
#include "plugins/dovadavov/window/wh_tool_bar.h"
#include "plugins/dovadavov/window/wh_view.h"
#include "wbcommon/istavlo.h"

// Handles the class window's lifecycle: the whiteboard login and session results that reach
// onS2CMessage's handler table, the class start and media init, the teacher's begin and stop
// notices, and the answers of the prompts. Most answers end in a retry request on WHNetWork or in
// closeClass. Failures that arrive while the view is locked wait in pendingPrompts_. Each answer
// slot that posts showPendingPrompt brings up the next one. Every road that closes the window goes
// through reportAndLeaveMedia, and closeClass adds the closed signal to the UI transfer object.
#define CLASS_LOG(tag, fn) CZelLog(tag, 1, "private\\wh-view-class", __LINE__, fn)

namespace {

// The note shown with every stop notice that has a known reason.
const char16_t kStopNote[] = u"说明：确认下课后，会以当前时间点为课程结束时间，如有问题可以投诉。";

// Puts code into the format's %1 as a decimal number with no padding, so code 7 appears as 7.
QString failureText(const char16_t* format, int code) {
    return QString::fromUtf16(format).arg(code, 0, 10, QLatin1Char(' '));
}

std::string numberText(int n) {
    return std::to_string(n);
}

}  // namespace

// Reason 0 has no reason line, so the note moves to the first slot. Known reasons put their line
// first and the note second. Any other value gives two empty strings. Reasons 4 and 6 share one
// line.
std::pair<QString, QString> WHView::stopReasonTexts(quint32 reason) {
    const QString note = QString::fromUtf16(kStopNote);
    const char16_t* line = nullptr;
    switch (reason) {
        case 0:
            return {note, QString()};
        case 1:
            line = u"理由：老师有事，提前下课";
            break;
        case 2:
            line = u"理由：学生有事，提前下课";
            break;
        case 3:
            line = u"理由：网络、软件等其他原因，提前下课";
            break;
        case 4:
        case 6:
            line = u"理由：学生有新课程即将开始";
            break;
        case 5:
            line = u"理由：老师有新课程即将开始";
            break;
        case 99:
            line = u"理由：已拖堂1小时，课程自动结束";
            break;
        default:
            return {QString(), QString()};
    }
    return {QString::fromUtf16(line), note};
}

// --- server results ---------------------------------------------------------

void WHView::onS2CMessage(int cmd, int result, int seq, QVariant first, QVariant second) {
    // Results are dispatched by command through serverHandlers_; a command with no handler is
    // ignored.
    const auto it = serverHandlers_.find(cmd);
    if (it == serverHandlers_.end()) return;
    (this->*(it->second))(result, seq, first, second);
}

void WHView::onWhiteboardLogin(int code, int, const QVariant&, const QVariant&) {
    if (code != 0) {
        const QString text = failureText(u"登录白板服务器失败[错误码:%1]", code);
        // The failure must not be lost behind another prompt: it waits for
        // that prompt's answer.
        if (locked_)
            pendingPrompts_.emplace_back(13, text);
        else
            showPrompt(13, text);
        return;
    }
    // Cleared first so that fillClassTexts runs afresh and the device prompt count restarts on
    // every successful login, a re-login included.
    classTextsFilled_ = false;
    devicePromptCount_ = 0;
    fillClassTexts();
    startClass();
    WHData* data = owner_ ? owner_->getWHData() : nullptr;
    // The video configuration is requested only when both the web API object and the data exist.
    if (WHPortavo* api = owner_ ? owner_->getPortavo() : nullptr; api && data)
        api->wh2api_getUserVideoConfig(data->getStudentUid(), data->getTeacherUid());
}

void WHView::onSessionCreated(int code, int, const QVariant&, const QVariant&) {
    if (code == 0) return;
    // Creating and restoring share the failure text but use types 26 and 27, whose answers retry
    // different requests.
    const QString text = failureText(u"创建session失败[错误码:%1]", code);
    if (locked_)
        pendingPrompts_.emplace_back(26, text);
    else
        showPrompt(26, text);
}

void WHView::onSessionRestored(int code, int, const QVariant&, const QVariant&) {
    if (code == 0) return;
    const QString text = failureText(u"创建session失败[错误码:%1]", code);
    if (locked_)
        pendingPrompts_.emplace_back(27, text);
    else
        showPrompt(27, text);
}

// A prompt that came while another was up, once that one is answered and
// nothing else took the screen.
void WHView::showPendingPrompt() {
    // Takes the oldest waiting entry, one at a time, and only while no prompt is up.
    if (locked_ || pendingPrompts_.empty()) return;
    const std::pair<int, QString> next = pendingPrompts_.front();
    pendingPrompts_.erase(pendingPrompts_.begin());
    // A queued stop notice carries no text. It is rebuilt from the stored stop fields, and dropped
    // when an answer has already reset them.
    if (next.first == 36) {
        if (stopFromUid_ != 0 || !stopReqId_.empty()) showStopNotice(stopReason_);
    } else {
        showPrompt(next.first, next.second);
    }
    // More than one may wait: the next after this one's answer.
}

namespace {

// Runs the view's pending prompt after the answering slot and the queued
// follow-ups it emitted.
void postPendingPrompt(WHView* view, void (WHView::*fn)()) {
    QMetaObject::invokeMethod(
        view, [view, fn] { (view->*fn)(); }, Qt::QueuedConnection);
}

}  // namespace

// Answers to the failure prompts: command 5 retries the failed step, and any other command closes
// the class with a reason naming the failure. Type 24 only retries.
void WHView::on_prompt_cmd(int type, int command, QVariant, QVariant) {
    hideAllPrompts();
    WHNetWork* net = owner_ ? owner_->getWHNetWork() : nullptr;
    WHData* data = owner_ ? owner_->getWHData() : nullptr;
    switch (type) {
        case 13:
            if (command == 5) {
                if (net) net->c2s_login();
            } else {
                closeClass("StopClass_LoginFail");
            }
            break;
        case 24:
            if (command == 5 && net) net->c2s_createSession();
            break;
        case 26:
            if (command == 5) {
                if (net) net->c2s_createSession();
            } else {
                closeClass("StopClass_CreateSessionFail");
            }
            break;
        case 27:
            if (command == 5) {
                if (net && data) net->c2s_restoreSession(data->getSessionId());
            } else {
                closeClass("StopClass_RestoreSessionFail");
            }
            break;
        default:
            break;
    }
    // The queue is checked after every answer, including types this switch ignores.
    postPendingPrompt(this, &WHView::showPendingPrompt);
}

// These prompt types use command 1 as the retry. Type 1 creates a session whatever the command,
// and type 2 ends the session only on command 1.
void WHView::on_prompt_cmd(int type, int command) {
    hideAllPrompts();
    WHNetWork* net = owner_ ? owner_->getWHNetWork() : nullptr;
    WHData* data = owner_ ? owner_->getWHData() : nullptr;
    switch (type) {
        case 1:
            if (net) net->c2s_createSession();
            break;
        case 9:
            if (command == 1) {
                if (net) net->c2s_login();
            } else {
                closeClass("StopClass_NotReLogin");
            }
            break;
        case 11:
            if (command == 1) {
                if (net && data) net->c2s_restoreSession(data->getSessionId());
            } else {
                closeClass("StopClass_NotRestoreSession");
            }
            break;
        case 10:
            if (command == 1) {
                if (net) net->c2s_createSession();
            } else {
                closeClass("StopClass_NotReCreateSession");
            }
            break;
        case 2:
            if (command == 1) endSession(0);
            break;
        default:
            break;
    }
}

// --- class start -------------------------------------------------------------

void WHView::on_start() {
    prepareClass();
    afterStart();
}

void WHView::prepareClass() {
    hideAllPrompts();
    WHData* data = owner_ ? owner_->getWHData() : nullptr;
    WHNetWork* net = owner_ ? owner_->getWHNetWork() : nullptr;
    ZQClass* zq = owner_ ? owner_->getZQClass() : nullptr;
    if (toolBar_ && data) {
        const std::uint32_t tags = data->getTagStarCount();
        const std::uint32_t homework = data->getHomeworkCount();
        // A zero count shows an empty badge rather than 0.
        toolBar_->setTagStarCount(tags ? QString::number(tags) : QString());
        toolBar_->setHomeworkCount(homework ? QString::number(homework) : QString());
    }
    if (data) requestHomework(static_cast<int>(data->getStudentUid()), data->getLessonId());
    if (trailEffect_) trailEffect_->setHideCursorAtOnce(true);
    // The tool bar is shown and repainted only when the canvas has a current page.
    if (toolBar_ && zq && zq->currentPageItem()) toolBar_->showAndRepaint();
    if (toolBar_) toolBar_->resetPens(data && data->getRole() == 3);
    updateUndoRedoButtons();
    if (mainWindow_) mainWindow_->setAcceptDrops(true);
    // A nonzero local mode disables the homework and tag star buttons.
    const bool local = net && net->getLocalMode() != 0;
    if (toolBar_) {
        toolBar_->setHomeworkEnabled(!local);
        toolBar_->setTagStarEnabled(!local);
    }
    update();
}

void WHView::startClass() {
    const std::string path = ws2s(AppDataPath::GetLogPath());
    WHData* data = owner_ ? owner_->getWHData() : nullptr;
    const std::uint32_t teacher = data ? data->getTeacherUid() : 0;
    CLASS_LOG("ZelElk", "WHView::startClass")
        << " startClass medialog path " << path << " teacheruid " << teacher;
    // Media starts with the student's id and the log folder; without the media wrapper or the
    // data, nothing starts.
    if (mediaWrap_ && data) mediaWrap_->init(data->getStudentUid(), path.c_str());
}

// --- the teacher's notices ---------------------------------------------------

void WHView::on_beginclass(quint32 uid, std::string text) {
    showYeahMessage(QStringLiteral("老师开始上课啦～"), false);
    // The begin notice is acknowledged with the sender's uid and request text.
    if (WHNetWork* net = owner_ ? owner_->getWHNetWork() : nullptr)
        net->c2s_beginClassAckReq(uid, std::move(text));
}

void WHView::showStopNotice(quint32 reason) {
    const std::pair<QString, QString> lines = stopReasonTexts(reason);
    // Type 36 answers come back through on_yeahprompt2_cmd.
    showYeahPrompt2(36, QStringLiteral("老师发起下课通知"), lines.first, lines.second,
                    QStringLiteral("投诉"), QStringLiteral("确定下课"), QVariant(), QVariant(), 320,
                    150);
}

void WHView::on_stopClass(quint32 uid, std::string text, quint32 reason) {
    // Stored first so that the later acknowledgement and any queued notice use this request; a
    // second notice overwrites the first.
    stopFromUid_ = uid;
    stopReqId_ = std::move(text);
    stopReason_ = reason;
    if (locked_) {
        // The teacher waits for an answer: the notice comes after the
        // prompt that is up.
        bool queued = false;
        // At most one type 36 entry waits, and it shows whichever notice is stored when it comes
        // up.
        for (const auto& p : pendingPrompts_) queued = queued || p.first == 36;
        if (!queued) pendingPrompts_.emplace_back(36, QString());
        return;
    }
    showStopNotice(reason);
}

void WHView::on_yeahprompt2_cmd(int type, int command, QVariant, QVariant) {
    hideAllPrompts();
    CLASS_LOG("yeah", "WHView::on_yeahprompt2_cmd")
        << "WHView::on_yeahprompt2_cmd type " << type << " cmd " << command;
    // The answer leaves as sigStopClass, true for command 4, instead of being acted on here.
    if (type == 36) emit sigStopClass(command == 4);
    postPendingPrompt(this, &WHView::showPendingPrompt);
}

void WHView::onStopClass(bool ok) {
    if (ok) {
        // A true answer asks to confirm a complaint (type 37) and keeps the stored request, so the
        // acknowledgement waits for that answer.
        showYeahPrompt(
            37, QStringLiteral("下课投诉"), QStringLiteral("确认投诉后，我们会有工作人员联系您。"),
            QStringLiteral("取消"), QStringLiteral("确认投诉"), QVariant(), QVariant(), 230, 150);
        return;
    }
    // Otherwise the stop is acknowledged without a complaint. The stored request is cleared, so a
    // queued notice is dropped, and the goodbye prompt follows.
    if (WHNetWork* net = owner_ ? owner_->getWHNetWork() : nullptr)
        net->c2s_stopClassAckReq(stopFromUid_, stopReqId_, false);
    stopFromUid_ = 0;
    stopReason_ = 0;
    stopReqId_.clear();
    on_byeBye();
}

void WHView::onComplaint(bool ok) {
    if (!ok) {
        // Declining the complaint brings back the stop notice with the stored reason.
        showStopNotice(stopReason_);
        return;
    }
    // Confirming acknowledges with the complaint flag set, then clears the request and says
    // goodbye as onStopClass does.
    if (WHNetWork* net = owner_ ? owner_->getWHNetWork() : nullptr)
        net->c2s_stopClassAckReq(stopFromUid_, stopReqId_, true);
    stopFromUid_ = 0;
    stopReason_ = 0;
    stopReqId_.clear();
    on_byeBye();
}

void WHView::on_byeBye() {
    // The goodbye prompt is built once and sized to the view at that moment; later calls reuse it
    // at that size.
    if (!goodByePrompt_) {
        goodByePrompt_ = new WHGoodByePrompt(this);
        goodByePrompt_->setGeometryAndRelayout(QRect(0, 0, width(), height()));
        connect(goodByePrompt_.data(), SIGNAL(sigCmd(int, int)), this,
                SLOT(on_goodbyeprompt_cmd(int, int)));
    }
    setLocked(true);
    goodByePrompt_->showPrompt();
}

void WHView::on_goodbyeprompt_cmd(int command, int) {
    hideAllPrompts();
    // Commands 3 and 4 close the class; any other command only hides the prompt.
    if (command == 3 || command == 4) closeClass("Goodbye");
}

// --- the student's exit and the yes/no answers -------------------------------

void WHView::on_exitClassPage() {
    WHNetWork* net = owner_ ? owner_->getWHNetWork() : nullptr;
    // In local mode the window closes at once, without asking, reporting or leaving media.
    if (net && net->getLocalMode() != 0) {
        if (WHUiTransferCallback* link = owner_->getUiTransferObject()) link->sendClosed();
        return;
    }
    showYeahPrompt(35, QString(), QStringLiteral("       确定要离开教室吗？       "),
                   QStringLiteral("取消"), QStringLiteral("确定"), QVariant(), QVariant(), 230,
                   150);
}

void WHView::on_yeahprompt_cmd(int type, int command, QVariant payload1, QVariant) {
    hideAllPrompts();
    // The log line grows as each case adds its tag. event appends the type tag, logs the line and
    // reports it to the owner with a suffix.
    std::string text =
        "WHView::on_yeahprompt_cmd type " + numberText(type) + " cmd " + numberText(command);
    CLASS_LOG("ZelDovadAvov", "WHView::on_yeahprompt_cmd") << text;
    auto event = [this, &text](const char* name, const char* typeName, const char* suffix) {
        text += typeName;
        CLASS_LOG("ZelDovadAvov", "WHView::on_yeahprompt_cmd") << text;
        if (owner_) owner_->onZelRpt_Event(text + suffix, name, "click", "lesson");
    };
    switch (type) {
        case 30:
            if (command == 5) {
                text += " ePT_Clear ";
                CLASS_LOG("ZelDovadAvov", "WHView::on_yeahprompt_cmd") << text;
                // Type 30, command 5, clears the current page of the canvas.
                if (ZQClass* zq = owner_ ? owner_->getZQClass() : nullptr) zq->clearCurrentPage();
            }
            break;
        case 35:
            // Type 35 is the exit confirmation. The class closes before the event is reported, and
            // closeClass empties the pending queue.
            if (command == 5) {
                closeClass("StudentExitClass");
                event("StudentExit", " ePT_StudentExitClass ", " no c2s_stopClass");
            }
            break;
        case 31:
            // Type 31: command 5 leaves media and sends stopClass with reason 0 but keeps the
            // window open; command 4 closes without telling the server.
            if (command == 5) {
                reportAndLeaveMedia("QuitClass_Normal");
                if (WHNetWork* net = owner_ ? owner_->getWHNetWork() : nullptr)
                    net->c2s_stopClass(0, "exit as usual");
                event("QuitClass_Normal", " ePT_NormalExitClass ", " stopClass and c2s_stopClass");
            } else if (command == 4) {
                closeClass("LeaveClass_Normal");
                event("LeaveClass_Normal", " ePT_NormalExitClass ", " stopClass");
            }
            break;
        case 32:
            if (command == 5) {
                // Type 32, command 5, only emits sigEndClass; command 4 closes the class.
                emit sigEndClass();
                event("QuitClass_Abnormal_Entry", " ePT_EarlyTryExitClass ", " and sigEndClass");
            } else if (command == 4) {
                closeClass("LeaveClass_Abnormal");
                event("LeaveClass_Abnormal", " ePT_EarlyTryExitClass ", " stopClass");
            }
            break;
        case 34:
            if (command == 4) {
                closeClass("LeaveClass_WaitStudent");
                event("LeaveClass_WaitStudent ", " ePT_WaittingStudent", " no c2s_stopClass");
            }
            break;
        case 37:
            // Type 37 is the complaint confirmation; only command 5 counts as yes.
            emit sigComplaint(command == 5);
            break;
        case 28:
        case 29:
            // text goes by reference so that the helper's suffixes land on the same log line.
            onHomeworkPromptAnswer(type, command, payload1, text);
            break;
        default:
            break;
    }
    postPendingPrompt(this, &WHView::showPendingPrompt);
}

void WHView::onEndClass() {
    showEndClassPrompt();
}

void WHView::on_endclassprompt_cmd(int command, int reason) {
    CLASS_LOG("ZelWhiteboard", "WHView::on_endclassprompt_cmd")
        << " on_endclassprompt_cmd " << command << " " << reason;
    hideAllPrompts();
    // Command 5 stops the class with the chosen reason. Reasons 0 to 3 get a sentence; any other
    // reason is sent with its number and an empty sentence.
    if (command == 5) {
        const char* sentence = "";
        switch (reason) {
            case 0:
                sentence = "exit as usual";
                break;
            case 1:
                sentence = "exit because the teacher is busy with his trouble";
                break;
            case 2:
                sentence = "exit because the student is busy with his trouble";
                break;
            case 3:
                sentence = "exit because the network is bad";
                break;
            default:
                break;
        }
        // The log, the media leave and the stop request all carry the same sentence.
        reportAndLeaveMedia(std::string("QuitClass_ABNormal_DoWithReason ") + sentence);
        if (WHNetWork* net = owner_ ? owner_->getWHNetWork() : nullptr)
            net->c2s_stopClass(static_cast<std::uint32_t>(reason), sentence);
        if (owner_)
            owner_->onZelRpt_Event(std::string("on_endclassprompt_cmd ") + sentence,
                                   "QuitClass_ABNormal_DoWithReason", "click", "lesson");
    } else if (command == 4) {
        // Command 4 only reports the cancel; nothing is sent to the server.
        if (owner_)
            owner_->onZelRpt_Event("on_endclassprompt_cmd cancel", "QuitClass_ABNormal_CANCEL",
                                   "click", "lesson");
    }
    postPendingPrompt(this, &WHView::showPendingPrompt);
}

// --- closing -----------------------------------------------------------------

void WHView::closeClass(std::string reason) {
    // Nothing that waited for the screen matters once the window closes.
    pendingPrompts_.clear();
    // The report and the media leave come before the closed signal.
    reportAndLeaveMedia(std::move(reason));
    if (WHUiTransferCallback* link = owner_ ? owner_->getUiTransferObject() : nullptr)
        link->sendClosed();
}

void WHView::reportAndLeaveMedia(std::string reason) {
    // The reason is copied into the report before it is moved into leaveMedia.
    reportUpLog(reason);
    leaveMedia(std::move(reason));
}

void WHView::reportUpLog(std::string reason) {
    WHData* data = owner_ ? owner_->getWHData() : nullptr;
    // The uid follows the reason with no separator: reason Goodbye and uid 42 give "stopClass
    // Goodbye42".
    const std::string desc = "stopClass " + reason + std::to_string(data ? data->getUid() : 0u);
    WHReportContext context;
    context.type = 22;
    context.lessonId = data ? data->getLessonId() : std::string();
    context.desc = desc;
    CLASS_LOG("WbView", "WHView::reportUpLog") << desc;
    comptr<IStavlo> stavlo = getReportComponent();
    // Without the report component, only the local log line remains.
    if (stavlo) stavlo->ZelRpt_UpLog(context);
}
