#pragma once
// WHView: the classroom view, the one child of the main window. It builds
// every visible part of the classroom window, joins the core objects of the
// plug-in object to its slots through one table of connections, owns the
// media wrapper and receives the results of page and avatar transfers.
//
// Threads: the view and its children live on the UI thread. The media
// library's callbacks do not reach the view by address: their user pointer
// is the view's number, looked up under a lock that the destructor takes
// before it undoes the registrations, so a late callback finds nothing.
// Camera frames go to the media wrapper on the delivering thread; local
// video converts in the video bar's frame sink; voice status and quality
// that come on another thread are posted to the UI thread.
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/commgr/unk.h"
#include "media/core/mediora_types.h"
#include "plugins/dovadavov/window/wh_event_report.h"
#include "plugins/dovadavov/window/wh_message_bar.h"
#include "wbcommon/json_value.h"
#include "webapi/configinfo/configinfo.h"
#include "webapi/userinfo.h"

class QLabel;
class QPropertyAnimation;
class PPTList;
class VideoFrameSink;
class WHItem;
class WHMedidaWrap;
class WHObject;
class WHStatusBar;
class WHTestEquipmentPrompt;
class WHToolBar;
class WHTopStatusBar;
class WHVideoBar;
class WHWidgetBase;
class WHEndClassPrompt;
class WHGoodByePrompt;
class WHYeahMessage;
class WHYeahPrompt;
class WHYeahPrompt2;
class YeahButton;
class ZQEffectOfToolBar;
class ZQEffectOfTrail;
struct IBrenlo;
struct IZQMain;

class WHView : public QWidget, public WHEventReport {
    Q_OBJECT
public:
    using ServerHandler = void (WHView::*)(int, int, const QVariant&, const QVariant&);

    WHView(QWidget* mainWindow, WHObject* owner);
    ~WHView() override;
    WHView(const WHView&) = delete;
    WHView& operator=(const WHView&) = delete;

    // Lays every child out in rect's size.
    void relayout(const QRect& rect);

    // The upload component and the main-frame service of the host's component
    // manager; null when the component or its interface is missing.
    comptr<IBrenlo> getBrenlo();
    comptr<IZQMain> getMainFrame();

    // Whether the current page's text editor is open.
    bool isEditingText() const;
    // Media thread: one camera frame to the media library; 0 without a media
    // wrapper.
    int forwardCameraFrame(const dUvodCameraFrame* frame);

    // The canvas factory calls it (by name) when a text editor opens or
    // closes; the argument is not used.
    Q_INVOKABLE void refreshPptButtons(bool);
    void updateUndoRedoButtons();
    void refreshPageNumbers();

    // Ctrl+V in the main window; the argument has no effect.
    void pasteFromClipboard(int);

    void showYeahPrompt(int type, QString title, QString content, QString btn1Text,
                        QString btn2Text, const QVariant& payload1, const QVariant& payload2,
                        int maxTextWidth, int minTextWidth);

    // The transfer policy's results (its receiver). Virtual so that a test
    // can watch them go by.
    virtual void onAvatarDownloaded(const QString& id, const QString& path, int status);
    virtual bool addImagePageFromUpload(const QString& pageId, const QString& path, int status);
    virtual bool onUploadImageCallback(const QString& id, const QString& result, int status);

    // WHEventReport: the bars' click reports.
    void onZelRpt_Event(std::string text, std::string object, std::string action,
                        std::string module) override;

    // The children, for the window's owner and tests.
    WHItem* pageHost() const;
    WHToolBar* toolBar() const;
    WHVideoBar* videoBar() const;
    WHStatusBar* statusBar() const;
    WHTopStatusBar* topStatusBar() const;
    WHMessageBar* messageBar() const;
    PPTList* pptList() const;
    QPropertyAnimation* pptListAnimation() const;
    WHMedidaWrap* mediaWrap() const;
    YeahButton* button(int index) const;
    WHYeahPrompt* yeahPrompt() const;
    WHYeahPrompt* prompt() const;
    WHYeahPrompt2* yeahPrompt2() const;
    WHEndClassPrompt* endClassPrompt() const;
    WHGoodByePrompt* goodByePrompt() const;
    WHYeahMessage* yeahMessage() const;
    bool isLocked() const { return locked_; }
    // True while a modal prompt is up.
    void setLocked(bool locked);

signals:
    void sigEndClass();
    void sigShowDevicesStatus(bool micOn, bool speakerOn, bool show, bool startChecking);
    void sigNetQuality(quint32 uid, int first, int second);
    void sigVolume(qint32 kind, qint32 volume);
    void signalUploadImageResult(bool result, std::string text);
    void sigStopClass(bool ok);
    void sigComplaint(bool ok);

public slots:
    void onEndClass();
    void onShowDevicesStatus(bool micOn, bool speakerOn, bool show, bool startChecking);
    void slotUploadImageResult(bool result, std::string text);
    void onStopClass(bool ok);
    void onComplaint(bool ok);
    void on_prev();
    void on_next();
    void on_gotoFrame(QString pageId);
    void on_delete();
    void on_Volume(qint32 kind, qint32 volume);
    void on_NetQuality(quint32 uid, int first, int second);
    void on_mediaInitSuccess();
    void on_mediaDeInitSuccess();
    void on_mediaJoinGroupSuccess();
    void on_mediaLeaveGroupSuccess();
    void on_mediaMuteMediaSuccess();
    void on_mediaInitFail();
    void on_mediaJoinGroupFail();
    void on_mediaMuteMediaFail();
    void on_mediaLeaveGroupFail();
    void on_start();
    void on_beginclass(quint32 uid, std::string text);
    void on_stopClass(quint32 uid, std::string text, quint32 reason);
    void on_byeBye();
    void on_testEquipment();
    void on_doTestEquipmentCmd();
    void on_prompt_cmd(int type, int command);
    void on_prompt_cmd(int type, int command, QVariant payload1, QVariant payload2);
    void on_yeahprompt_cmd(int type, int command, QVariant payload1, QVariant payload2);
    void on_yeahprompt2_cmd(int type, int command, QVariant payload1, QVariant payload2);
    void on_endclassprompt_cmd(int type, int command);
    void on_goodbyeprompt_cmd(int type, int command);
    void on_canvasMode(int drawType);
    void on_resetCursor();
    void on_undoPage();
    void on_redoPage();
    void on_clearPage();
    void on_newPage();
    void on_newImagePage();
    void on_exitClassPage();
    void on_homework();
    void on_tagStar();
    void on_showPptList(bool show);
    void on_toggleMyMicStatus(bool on);
    void on_toggleStudentMicStatus(bool on);
    void on_micOnClicked();
    void on_gotoClassPage();
    void on_gotoBreakPage();
    void onAliUploadImage(std::string path, std::string ext);
    void on_close();
    void on_pageItemChanged(int kind);
    void on_paintDataChanged();
    void on_undo_fromzqclass();
    void on_redo_fromzqclass();
    void on_clear_fromzqclass();
    void on_Destroy();
    void on_GotoPage(QString pageId);
    void on_AddPage(QString pageId, bool downloading);
    void on_UpdatePageImage(QString pageId, QPixmap picture);
    void on_UpdatePageImageByPath(QString pageId, QString path);
    void on_clickedItem();
    void on_pageItemEffectFinished();
    void on_api2wh_GetUserVideoConfigRes(bool result, std::string errorCode,
                                         std::string userconfig);
    void on_api2wh_GetUserInfoRes(bool result, std::string errorCode, std::string userinfo);
    void on_api2wh_GetServiceInfoRes(bool result, std::string errorCode,
                                     std::u16string serviceinfo);
    void on_api2wh_GetHomeworkRes(bool result, std::string errorCode, std::string homework);
    void on_api2wh_AddHomeworkRes(bool result, std::string errorCode, std::string homework);
    void on_api2wh_AddTagRes(bool result, std::string errorCode, std::string lesson);
    void on_api2wh_GetAuthorizationRes(bool result, std::string url, std::string authorization);
    void on_api2wh_getAllLessonsRes(JsonParser reader);
    void onShowNotice();
    void onAddTagStar(uint32_t count);
    void onAddHomeWork(uint32_t count);
    void onUpdateClassBreakInfo(bool statusChanged);
    void onUserListChanged();
    void onClassStatusChanged();
    void onUserInfoChanged(uint32_t uid, uint16_t terminalId);
    void onUserInOutChanged(uint32_t uid, uint16_t terminalId, uint8_t action);
    void onS2CMessage(int cmd, int result, int seq, QVariant first, QVariant second);
    void onS2CPushMessage(int kind, QString text);
    void onHandleData(QString text);
    void on_trailPoints(std::vector<QPoint> points, int kind, int state, QString text);
    void on_shiningPoints(std::vector<QPoint> points, int kind, int state, QString text);
    void on_animationIndex_changed(int index);
    void on_pptListEffectFinished();
    void stopPptListEffect();

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

public:
    // Prompts: while the view is locked a request is dropped.
    void showPrompt(int type, const QString& content);
    void showYeahPrompt2(int type, QString title, QString content, QString content2,
                         QString btn1Text, QString btn2Text, const QVariant& payload1,
                         const QVariant& payload2, int maxTextWidth, int minTextWidth);
    void showEndClassPrompt();
    void showYeahMessage(const QString& text, bool centred);
    void hideAllPrompts();

    void leaveMedia(std::string reason);
    void fillClassTexts();
    const WHBarInfo& barInfo() const { return barInfo_; }
    static QString formatClock(std::int64_t seconds);
    static QString subjectName(int code);
    void requestServiceInfo(std::string lessonId);
    void requestHomework(int studentUid, std::string lessonId);
    // The homework prompt for the page picture, or the message that it is
    // homework already; the tag star prompt.
    void askAddHomework(QString picture);
    void askAddTag();
    void endSession(int reason);
    void afterStart();
    // The picture as "image_N.jpg" in the user folder; "" when the name is
    // taken or the save fails.
    QString saveClipboardImage(const QImage& image);

    void startClass();
    void prepareClass();
    void closeClass(std::string reason);
    void reportAndLeaveMedia(std::string reason);
    void reportUpLog(std::string reason);
    // The reason line and the note line of a stop-class notice.
    static std::pair<QString, QString> stopReasonTexts(quint32 reason);
    void showClassBreakMessage();
    void sendUserStatus(bool photograph, bool micOn);
    // The taking-a-photo flag of the last user status.
    bool isTakingPhoto() const { return takingPhoto_; }
    void updateExitButton();
    WHTestEquipmentPrompt* testEquipmentPrompt() const;

private:
    class MediaLink;

    void onWhiteboardLogin(int code, int, const QVariant&, const QVariant&);
    void onSessionCreated(int code, int, const QVariant&, const QVariant&);
    void onSessionRestored(int code, int, const QVariant&, const QVariant&);
    void showStopNotice(quint32 reason);
    void updateStudent();
    void updateTeacher();
    void applyAvatar(const QString& id, const QString& path, int status);
    void setLessonState(int state);
    void showPendingPrompt();
    // The yes/no answers of the homework (28) and tag star (29) prompts;
    // line is the answer's log line, which gets their suffixes.
    void onHomeworkPromptAnswer(int type, int command, const QVariant& payload1, std::string& line);

    void connectRows(int first, int last);
    void disconnectRows(int first, int last);
    QObject* rowSender(int sender) const;
    QObject* rowReceiver(int receiver) const;
    void refreshPageArrows();
    void registerMediaCallbacks(bool on);

    static void onVoiceStatus(EMedioraDeviceType kind, int volume, void* user);
    static void onQualityParam(dUvodQualityParam quality, void* user);
    static void onCameraFrame(const dUvodCameraFrame* frame, void* user);
    void applyVolume(int kind, int volume);
    void applyQuality(quint32 uid, int first, int second);

    std::map<int, ServerHandler> serverHandlers_;
    bool locked_ = false;
    QWidget* mainWindow_;
    WHObject* owner_;
    QPointer<WHItem> item_;
    QPointer<WHToolBar> toolBar_;
    QPointer<WHVideoBar> videoBar_;
    QPointer<WHStatusBar> statusBar_;
    QPointer<WHTopStatusBar> topStatusBar_;
    QPointer<WHMessageBar> messageBar_;
    WHMedidaWrap* mediaWrap_ = nullptr;
    int micCount_ = 0;
    int speakerCount_ = 0;
    int cameraCount_ = 0;
    bool mediaInitialised_ = false;
    bool mediaGroupJoined_ = false;
    QPointer<WHWidgetBase> trailMarker_;
    QPointer<WHWidgetBase> trailDot_;
    QPointer<QLabel> trailPointer_;
    QPointer<ZQEffectOfToolBar> toolBarEffect_;
    QPointer<ZQEffectOfTrail> trailEffect_;
    QPointer<WHYeahPrompt> yeahPrompt_;
    QPointer<WHYeahPrompt> prompt_;
    QPointer<WHYeahPrompt2> yeahPrompt2_;
    QPointer<WHEndClassPrompt> endClassPrompt_;
    QPointer<WHGoodByePrompt> goodByePrompt_;
    QPointer<WHYeahMessage> yeahMessage_;
    // The last stop-class notice, until it is answered.
    quint32 stopFromUid_ = 0;
    quint32 stopReason_ = 0;
    std::string stopReqId_;
    int devicePromptCount_ = 0;
    // The user's video configuration, from the web API.
    CUserConfig userConfig_;
    void applyUserConfig();
    // Per user id: display name, avatar URL, local picture path.
    std::map<uint, std::array<QString, 3>> userTexts_;
    QPointer<WHTestEquipmentPrompt> testEquipmentPrompt_;
    // Media figures waiting for their next report, and the tick of the last
    // report of each road (set by the road's first event).
    struct MediaSample {
        std::string engine;
        std::uint64_t time = 0;
        int first = 0;
        int second = 0;
    };
    std::vector<MediaSample> qualitySamples_;
    std::vector<MediaSample> volumeSamples_;
    bool qualityTickSet_ = false;
    bool volumeTickSet_ = false;
    std::uint32_t lastQualityTick_ = 0;
    std::uint32_t lastVolumeTick_ = 0;
    // Failures of the login and the session that came while another prompt
    // was up: shown, in order, once that prompt is answered.
    std::vector<std::pair<int, QString>> pendingPrompts_;
    QPointer<YeahButton> buttons_[8];
    QPointer<PPTList> pptList_;
    QPointer<QPropertyAnimation> pptListAnimation_;
    WHBarInfo barInfo_;
    // The view's two lesson lists; nothing fills them, the class stop
    // empties them.
    QList<CLesson> lessons_;
    QList<CLesson> lessons2_;
    bool classTextsFilled_ = false;
    bool micOn_ = true;
    bool takingPhoto_ = false;

    // The media library's user pointer of the callbacks, and the video bar's
    // frame sink, shared with the media library's local video registration.
    std::uintptr_t mediaId_ = 0;
    std::shared_ptr<VideoFrameSink> videoSink_;
};
