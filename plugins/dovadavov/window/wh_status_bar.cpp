/*
 * Builds and updates the two classroom bars. WHStatusBar lays its items out in a column centred
 * from the bar's size. It keeps the lesson and clock texts both in fields and in their items. It
 * pops the notice menu, a sibling widget, up beside its announcement button from the last stored
 * WHBarInfo, and a repeating 5000 ms CounterTimer rewrites the clock text. WHTopStatusBar pins the
 * teacher's avatar, name, microphone or volume button and network picture to its right edge. It
 * swaps their pictures as teacher state, volume and network quality change. Both bars paint a flat
 * fill and then their items.
 */
#include "plugins/dovadavov/window/wh_status_bar.h"

#include <QPainter>
#include <QTime>

#include "base/log/zellog.h"
#include "plugins/dovadavov/window/string_connect.h"
#include "plugins/dovadavov/window/wh_yeah_menus.h"
#include "wbcommon/counter_timer.h"

namespace {

// The dark grey shared by the status bar's announcement button and its texts.
const QColor kStatusText(51, 51, 51, 255);

// Local hours and minutes only, e.g. "09:05". Since the clock fires every five seconds, the shown
// minute can trail the real one by up to five seconds.
QString localTimeText() {
    return QTime::currentTime().toString(QStringLiteral("hh:mm"));
}

}  // namespace

QFont barFont(int pixels) {
    QFont f(QStringLiteral("Microsoft YaHei"));
    f.setPixelSize(pixels);
    f.setBold(false);
    return f;
}

QString volumePicture(int level) {
    // Checked from the lowest bound up: 45 fails < 30 and passes < 60, giving vol_2. A level of
    // 120 or more gives vol_4, and negative levels give vol_1.
    if (level < 30) return QStringLiteral(":/theme/whiteboard/vol_1.png");
    if (level < 60) return QStringLiteral(":/theme/whiteboard/vol_2.png");
    if (level < 120) return QStringLiteral(":/theme/whiteboard/vol_3.png");
    return QStringLiteral(":/theme/whiteboard/vol_4.png");
}

QString netQualityPicture(int quality) {
    // The file number runs opposite to the quality: quality n in 1..4 gives net_(5 - n), so 1
    // gives net_4 and 4 gives net_1. A value of 0 or anything outside that range gives
    // net_disable.
    switch (quality) {
        case 1:
            return QStringLiteral(":/theme/whiteboard/net_4.png");
        case 2:
            return QStringLiteral(":/theme/whiteboard/net_3.png");
        case 3:
            return QStringLiteral(":/theme/whiteboard/net_2.png");
        case 4:
            return QStringLiteral(":/theme/whiteboard/net_1.png");
        default:
            return QStringLiteral(":/theme/whiteboard/net_disable.png");
    }
}

// ----------------------------------------------------------------- WHStatusBar

WHStatusBar::WHStatusBar(QWidget* parent)
    : WHWidgetBase(parent),
      clockTimer_(new CounterTimer(this)),
      lessonTime_(QStringLiteral("00:00")),
      currentTime_(localTimeText()) {
    setFocusPolicy(Qt::StrongFocus);
    ensureToolContainer();
    ZQToolWidgetContainer* items = toolContainer();

    // Every user slot starts unchecked and hidden; no method in this file shows them.
    auto userSlot = [&](const char* name, const char* picture) {
        ZQUserButton* b = items->addUserButton(QString::fromLatin1(name), QString(),
                                               QString::fromLatin1(picture), QColor(), 0, 0, 0, 0);
        b->setChecked(false);
        b->setVisible(false);
        return b;
    };
    auto text = [&](const char* name, int pixels, int flags, const QString& value, bool visible) {
        ZQToolText* t =
            items->addText(QString::fromLatin1(name), QString(), barFont(pixels), flags);
        t->setTextColor(kStatusText);
        t->setText(value, true);
        t->setVisible(visible);
        return t;
    };
    const char* const student = ":/theme/whiteboard/default-student-portrai.png";
    user1_ = userSlot("user1", student);
    user2_ = userSlot("user2", student);
    user3_ = userSlot("user3", student);

    announcement_ = items->addPromptButton(QStringLiteral("announcement"), QString(), QString(),
                                           QColor(), 0, 0, 0, 0);
    announcement_->setText(QStringLiteral("课堂公告"));
    announcement_->setTextColor(kStatusText);
    announcement_->setFont(barFont(18));
    announcement_->setAlignment(0x84);

    // The name texts copy the name fields while those fields are still empty, and no method here
    // rewrites them.
    text("user1name", 12, 0x84, user1Name_, false);
    text("user2name", 12, 0x84, user2Name_, false);
    text("user3name", 12, 0x84, user3Name_, false);
    // Only these two texts start visible. "currenttime" is kept current by the clock yet starts
    // hidden.
    text("lablelessontime", 18, 0xC4, QStringLiteral("上课时长"), true);
    text("lessontime", 18, 0xA4, lessonTime_, true);
    myself_ = userSlot("myself", ":/theme/whiteboard/default-teacher-portrai.png");
    text("myselfname", 12, 0x84, ownName_, false);
    text("currenttime", 15, 0x84, currentTime_, false);

    // As a child of the bar's parent rather than of the bar, the menu is not clipped to the bar's
    // rectangle. This is why setBarInfo adds the bar's geometry to item coordinates.
    noticeMenu_ = new WHYeahNoticeMenu(parentWidget());
    noticeMenu_->setObjectName(QStringLiteral("whYeahNoticeMenu"));
    noticeMenu_->hideAndRepaint();

    connectToolButton("user1", "2clicked()", "1on_user1_clicked()");
    connectToolButton("user2", "2clicked()", "1on_user2_clicked()");
    connectToolButton("user3", "2clicked()", "1on_user3_clicked()");
    connectToolButton("myself", "2clicked()", "1on_myself_clicked()");
    connectToolButton("announcement", "2clicked()", "1on_announcement_clicked()");
    connectBySignature(noticeMenu_, "2sigCallCmd()", this, "1on_call()");
    connectBySignature(clockTimer_, "2timeout()", this, "1on_timeout_to_synctime()");

    // The timer repeats, so the clock text is rewritten every five seconds until the destructor
    // stops it.
    clockTimer_->setSingleShot(false);
    clockTimer_->setInterval(5000);
    clockTimer_->start();
}

WHStatusBar::~WHStatusBar() {
    clockTimer_->stop();
    user1_ = nullptr;
    user2_ = nullptr;
    user3_ = nullptr;
    myself_ = nullptr;
}

void WHStatusBar::setBarInfo(WHBarInfo info) {
    // The info is stored before the menu check, so barInfo_ updates even without a menu.
    // lessonState, noticeBlocked and consultantNick are never passed to the menu.
    barInfo_ = info;
    if (!noticeMenu_) return;
    noticeMenu_->setNoticeInfo(barInfo_.lessonName, barInfo_.lessonTime, barInfo_.lessonStatus,
                               barInfo_.nextLessonNotice, barInfo_.consultantMobile,
                               barInfo_.consultantWechat, false);
    // The position is in the coordinates of the bar's parent: bar origin plus item rectangle. A
    // bar at (0, 60) with the announcement at (35, 74, 100, 20) gives x = 0 + 35 + 100 - 1 = 134
    // (the item's right edge) and y = 60 + 74 + 10 - 80 = 64. Without the button, the empty
    // rectangle gives the bar's x - 1 and y - 80.
    const QRect item = announcement_ ? announcement_->geometry() : QRect();
    const int x = geometry().x() + item.x() + item.width() - 1;
    const int y = geometry().y() + item.y() + item.height() / 2 - 80;
    noticeMenu_->showAt(x, y);
}

void WHStatusBar::setLessonTime(QString text) {
    // The field is set even when no "lessontime" item exists, so lessonTime() returns the last
    // value given here.
    lessonTime_ = text;
    if (ZQToolText* t = qobject_cast<ZQToolText*>(toolButton("lessontime")))
        t->setText(lessonTime_, true);
}

void WHStatusBar::setCurrentTime(QString text) {
    currentTime_ = text;
    if (ZQToolText* t = qobject_cast<ZQToolText*>(toolButton("currenttime")))
        t->setText(currentTime_, true);
}

void WHStatusBar::setMyselfMicEnabled(bool enabled) {
    if (myself_) myself_->setMicEnabled(enabled);
}

void WHStatusBar::on_user1_clicked() {}
void WHStatusBar::on_user2_clicked() {}
void WHStatusBar::on_user3_clicked() {}
void WHStatusBar::on_myself_clicked() {}

void WHStatusBar::on_announcement_clicked() {
    // Re-sends the stored info, which pops the menu up again at the button's current position.
    setBarInfo(barInfo_);
}

void WHStatusBar::on_call() {}

void WHStatusBar::on_timeout_to_synctime() {
    setCurrentTime(localTimeText());
}

void WHStatusBar::drawBackground(QPainter* painter, const QRectF& rect) {
    if (!painter) return;
    // The grey fill comes first and the items are painted over it.
    painter->fillRect(rect, QColor(233, 233, 233, 255));
    if (toolContainer()) toolContainer()->paint(painter);
}

void WHStatusBar::relayout() {
    // Everything hangs off a column 70 wide starting at c and three vertical anchors. u is the top
    // of a usersAreaHeight_-high area centred vertically, m is the middle, and k lies 20 above
    // that area's bottom. For w 170, h 800: c = 50, u = 135, m = 400, k = 645. So user1 sits at
    // (60, 135), user2 at y 216, user3 at y 297, myself at y 580 and the clock at y 645.
    const int w = width();
    const int h = height();
    const int c = (w - 70) / 2;
    const int u = (h - usersAreaHeight_) / 2;
    const int m = h / 2;
    const int k = m + usersAreaHeight_ / 2 - 20;
    // Centred and 100 wide when the bar is wider than 100, otherwise full width: w 170 gives x 35,
    // while w 80 gives x 0 and width 80.
    setToolButtonGeometry("announcement",
                          w > 100 ? QRect((w - 100) / 2, 74, 100, 20) : QRect(0, 74, w, 20));
    setToolButtonGeometry("user1", QRect(c + 10, u, 50, 50));
    setToolButtonGeometry("user1name", QRect(c, u + 53, 70, 20));
    setToolButtonGeometry("user2", QRect(c + 10, u + 81, 50, 50));
    setToolButtonGeometry("user2name", QRect(c, u + 134, 70, 20));
    setToolButtonGeometry("user3", QRect(c + 10, u + 162, 50, 50));
    setToolButtonGeometry("user3name", QRect(c, u + 215, 70, 20));
    setToolButtonGeometry("lablelessontime", QRect(c, m - 28, 70, 20));
    setToolButtonGeometry("lessontime", QRect(c, m, 70, 20));
    setToolButtonGeometry("currenttime", QRect(c, k, 70, 20));
    setToolButtonGeometry("myself", QRect(c + 10, k - 65, 50, 50));
}

// -------------------------------------------------------------- WHTopStatusBar

WHTopStatusBar::WHTopStatusBar(QWidget* owner)
    : WHWidgetBase(owner), teacherName_(QStringLiteral("老师")) {
    // As in the message bar, a null owner is only logged and construction continues.
    if (!owner) {
        CZelLog("ZelElk", 1, "wh-statusbar", __LINE__, "WHTopStatusBar::WHTopStatusBar")
            << "bug !!! WHTopStatusBar::WHVideoBar owner is null";
    }
    setFocusPolicy(Qt::StrongFocus);
    ensureToolContainer();
    ZQToolWidgetContainer* items = toolContainer();

    // All four items start hidden. setTeacher is the only method here that sets their visibility,
    // and with online false it hides them again.
    nameItem_ = items->addText(QStringLiteral("name"), QString(), barFont(18), 0x84);
    nameItem_->setTextColor(QColor(255, 255, 255, 255));
    nameItem_->setText(teacherName_, true);
    nameItem_->setVisible(false);
    vol_ = items->addButton(QStringLiteral("vol"), QString(),
                            QStringLiteral(":/theme/whiteboard/vol_disable2.png"), QColor(), 0, 0,
                            0, 0);
    vol_->setVisible(false);
    net_ =
        items->addImage(QStringLiteral("net"), QStringLiteral(":/theme/whiteboard/net_disable.png"),
                        QColor(), 0, 0, 0, 0);
    net_->setVisible(false);
    avatar_ = items->addImage(QStringLiteral("myself"),
                              QStringLiteral(":/theme/whiteboard/default-teacher-portrai.png"),
                              QColor(), 0, 0, 0, 0);
    avatar_->setVisible(false);

    connectToolButton("vol", "2clicked()", "1on_micOn_clicked()");
}

void WHTopStatusBar::setTeacher(bool online, QString name, QString picture) {
    // The avatar and name are set whether or not the teacher is online. online picks the picture
    // and enables the button, and the loop matches all four items' visibility to it. mic_normal
    // ignores volume_ until setVolume or setTeacherMicOn replaces it.
    if (avatar_) avatar_->setPicture(picture);
    setName(name);
    if (vol_) {
        vol_->setPixmaps(online ? QStringLiteral(":/theme/whiteboard/mic_normal.png")
                                : QStringLiteral(":/theme/whiteboard/mic_disable.png"));
        vol_->setEnabled(online);
    }
    for (const char* item : {"name", "vol", "net", "myself"})
        if (ZQToolWidget* w = toolButton(item)) w->setVisible(online);
    update();
}

void WHTopStatusBar::setName(QString name) {
    teacherName_ = name;
    if (nameItem_) nameItem_->setText(teacherName_, true);
}

void WHTopStatusBar::setTeacherPicture(QString picture) {
    if (avatar_) avatar_->setPicture(picture);
    update();
}

void WHTopStatusBar::setTeacherMicOn(bool on) {
    // Turning the microphone on shows the picture for the last stored volume (volume_ 45 gives
    // vol_2), not a fixed microphone picture.
    if (vol_)
        vol_->setPixmaps(on ? volumePicture(volume_)
                            : QStringLiteral(":/theme/whiteboard/mic_disable.png"));
    update();
}

void WHTopStatusBar::setVolume(int level) {
    // Equal values return early, so with volume_ starting at 0 a first setVolume(0) keeps
    // setTeacher's picture. Any other level replaces the picture even while the microphone is
    // shown as off.
    if (level == volume_) return;
    volume_ = level;
    if (vol_) vol_->setPixmaps(volumePicture(level));
    update();
}

void WHTopStatusBar::setNetQuality(int quality) {
    // The same early return applies: a first setNetQuality(0) keeps the constructor's net_disable
    // picture, which 0 would pick anyway.
    if (quality == netQuality_) return;
    netQuality_ = quality;
    if (net_) net_->setPicture(netQualityPicture(quality));
    update();
}

void WHTopStatusBar::on_micOn_clicked() {}

void WHTopStatusBar::drawBackground(QPainter* painter, const QRectF& rect) {
    if (!painter) return;
    painter->fillRect(rect, QColor(112, 112, 112, 255));
    if (toolContainer()) toolContainer()->paint(painter);
}

void WHTopStatusBar::relayout() {
    // Positions are anchored to the right edge with fixed offsets. For w 1000 the avatar starts at
    // x 674, the name at 709, the network picture at 916 and the volume button at 950, so resizing
    // moves all four together.
    const int w = width();
    setToolButtonGeometry("myself", QRect(w - 326, 4, 26, 26));
    setToolButtonGeometry("name", QRect(w - 291, 6, 200, 20));
    setToolButtonGeometry("net", QRect(w - 84, 8, 18, 16));
    setToolButtonGeometry("vol", QRect(w - 50, 7, 18, 20));
}
