/*
 * Shows a dimmed overlay over the whole widget with a centred card asking for the microphone and
 * speaker to be turned on. setDevices sets each device's icon, text colour, tick and row state,
 * then shows the prompt. The check button only emits sigTestCmd. startChecking shows a busy
 * caption, disables both settings buttons and arms a 2000 ms timer whose timeout shows a failure
 * caption and re-enables them. The settings buttons open help pages whose addresses are read from
 * settings. Item places and the painted card both come from cardRect, so they follow the widget's
 * size together.
 */
#include "plugins/dovadavov/window/wh_test_equipment_prompt.h"

#include <QPainter>
#include <QTimer>
#include <QUrl>

#include <string>

#include "platform/drovil/open_url.h"
#include "platform/win/settings.h"
#include "plugins/dovadavov/window/nine_patch.h"
#include "plugins/dovadavov/window/string_connect.h"

namespace {

// The on and off looks of each device, used by the constructor and setDevices; kOffColor also
// colours the settings buttons.
const QString kMicOn = QStringLiteral(":/theme/whiteboard/icon_mic_enable.png");
const QString kMicOff = QStringLiteral(":/theme/whiteboard/icon_mic_disable.png");
const QString kVolOn = QStringLiteral(":/theme/whiteboard/icon_vol_enable.png");
const QString kVolOff = QStringLiteral(":/theme/whiteboard/icon_vol_disable.png");
const QString kYes = QStringLiteral(":/theme/whiteboard/icon_equipment_yes.png");
const QColor kOnColor(254, 146, 42, 255);
const QColor kOffColor(102, 102, 102, 255);

QFont pixelFont(int pixels) {
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(pixels);
    font.setBold(false);
    return font;
}

// The help page of a settings key; the address comes from a file anyone may
// edit, so only web addresses reach the desktop's opener.
void openHelpPage(const char* key) {
    // The key is read from the "classroom" section with an empty default, so a missing key returns
    // before any check.
    const QString text =
        QString::fromStdString(win::settingString("classroom", key, std::string())).trimmed();
    if (text.isEmpty()) return;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return;
    // What is opened is the trimmed text that passed the checks, converted to UTF-16.
    openUrl(text.toStdU16String());
}

}  // namespace

WHTestEquipmentPrompt::WHTestEquipmentPrompt(QWidget* parent)
    : WHWidgetBase(parent), checkTimer_(new QTimer(this)) {
    // The goodbye prompt's name, as the window has always called it.
    setObjectName(QStringLiteral("whGoodByePrompt"));
    checkTimer_->setObjectName(QStringLiteral("checkTimer"));
    // With tracking on, move events arrive even with no mouse button held.
    setMouseTracking(true);
    ensureToolContainer();
    ZQToolWidgetContainer* items = toolContainer();

    auto text = [&](const char* name, const QString& content, int pixels, int flags,
                    const QColor& color) {
        ZQToolText* item =
            items->addText(QString::fromLatin1(name), QString(), pixelFont(pixels), flags);
        item->setTextColor(color);
        item->setText(content, false);
        return item;
    };
    auto image = [&](const char* name, const QString& picture) {
        return items->addImage(QString::fromLatin1(name), picture, QColor(), 0, 0, 0, 0);
    };
    auto button = [&](const char* name, const QString& caption, int flags, const QColor& color) {
        ZQPromptButton* item = items->addPromptButton(QString::fromLatin1(name), QString(),
                                                      QString(), QColor(), 0, 0, 0, 0);
        item->setText(caption);
        item->setFont(pixelFont(14));
        item->setAlignment(flags);
        item->setTextColor(color);
        return item;
    };

    text1_ =
        text("text1", QStringLiteral("检测到您未打开以下设备"), 18, 0x24, QColor(51, 51, 51, 255));
    text2_ = text("text2", QStringLiteral("请您务必打开"), 14, 0x21, QColor(102, 102, 102, 255));
    image2_ = image("image2", QStringLiteral(":/theme/whiteboard/icon_about.png"));
    micImage_ = image("micImage", kMicOn);
    // The ticks start shown; setDevices hides the tick of each device that is off.
    micYesImage_ = image("micYesImage", kYes);
    micText_ = text("micText", QStringLiteral("麦克风"), 14, 0x21, kOnColor);
    volImage_ = image("volImage", kVolOn);
    volYesImage_ = image("volYesImage", kYes);
    volText_ = text("volText", QStringLiteral("扬声器"), 14, 0x21, kOnColor);
    checkBtn_ =
        button("checkbtn", QStringLiteral("已打开，请检测"), 0x84, QColor(255, 255, 255, 255));
    checkBtn_->setBackground(QStringLiteral(":/theme/whiteboard/base_btn.png"));
    micSetBtn_ = button("micSetBtn", QStringLiteral("麦克风设置"), 0x21, kOffColor);
    volSetBtn_ = button("volSetBtn", QStringLiteral("扬声器设置"), 0x22, kOffColor);

    connectToolButton("checkbtn", "2clicked()", "1on_checkbtn_clicked()");
    connectToolButton("micSetBtn", "2clicked()", "1on_micsetbtn_clicked()");
    connectToolButton("volSetBtn", "2clicked()", "1on_volsetbtn_clicked()");
    connectBySignature(checkTimer_, "2timeout()", this, "1on_timeout_close()");
    // Places the items against the widget's size at construction; setDevices calls relayout again
    // before showing.
    relayout();
}

WHTestEquipmentPrompt::~WHTestEquipmentPrompt() {
    if (checkTimer_->isActive()) checkTimer_->stop();
}

// Centred in the widget: a 400-wide card in a 1000-wide widget starts at x 300. A widget smaller
// than the card gives negative offsets.
QRect WHTestEquipmentPrompt::cardRect() const {
    return QRect((width() - cardSize_.width()) / 2, (height() - cardSize_.height()) / 2,
                 cardSize_.width(), cardSize_.height());
}

void WHTestEquipmentPrompt::relayout() {
    // All places are relative to the card, so the items move with the card paintEvent draws. r is
    // l + 351, which puts volSetBtn at l + 171.
    const QRect card = cardRect();
    const int l = card.left();
    const int t = card.top();
    const int r = l + 351;
    const struct {
        ZQToolWidget* item;
        QRect rect;
    } places[] = {
        {text1_, QRect(l + 60, t + 48, 232, 30)},
        {text2_, QRect(l + 144, t + 73, 90, 20)},
        {image2_, QRect(l + 127, t + 77, 14, 14)},
        {micImage_, QRect(l + 146, t + 128, 13, 16)},
        {micYesImage_, QRect(l + 242, t + 128, 14, 10)},
        {micText_, QRect(l + 164, t + 124, 50, 18)},
        {volImage_, QRect(l + 146, t + 168, 13, 14)},
        {volYesImage_, QRect(l + 242, t + 169, 14, 10)},
        {volText_, QRect(l + 164, t + 164, 50, 18)},
        {checkBtn_, QRect(l + 76, t + 219, 200, 30)},
        {micSetBtn_, QRect(l + 100, t + 258, 80, 20)},
        {volSetBtn_, QRect(r - 180, t + 258, 80, 20)},
    };
    // Items already destroyed are skipped, because a QPointer becomes null when its object is
    // deleted.
    for (const auto& place : places)
        if (place.item) place.item->setGeometry(place.rect);
}

void WHTestEquipmentPrompt::setDevices(bool microphoneOn, bool speakerOn) {
    // Each state is 0 when the device is on and 3 when it is off; paintEvent uses it as the
    // fragment index of that device's row. The method ends by showing and repainting, so it also
    // serves to show the prompt.
    micState_ = microphoneOn ? 0 : 3;
    if (micImage_) micImage_->setPicture(microphoneOn ? kMicOn : kMicOff);
    if (micText_) micText_->setTextColor(microphoneOn ? kOnColor : kOffColor);
    if (micYesImage_) micYesImage_->setVisible(microphoneOn);
    speakerState_ = speakerOn ? 0 : 3;
    if (volImage_) volImage_->setPicture(speakerOn ? kVolOn : kVolOff);
    if (volText_) volText_->setTextColor(speakerOn ? kOnColor : kOffColor);
    if (volYesImage_) volYesImage_->setVisible(speakerOn);
    relayout();
    update();
    showAndRepaint();
}

void WHTestEquipmentPrompt::startChecking() {
    if (checkBtn_) checkBtn_->setText(QStringLiteral("检测中..."));
    setToolButtonDisabled("micSetBtn", true);
    setToolButtonDisabled("volSetBtn", true);
    // Calling this again while the timer runs restarts the 2000 ms wait, as QTimer::start does.
    checkTimer_->start(2000);
}

// QTimer repeats by default, so the stop at the end limits the failure handling to one run per
// startChecking.
void WHTestEquipmentPrompt::on_timeout_close() {
    if (checkBtn_) checkBtn_->setText(QStringLiteral("检测失败，请重新检测"));
    setToolButtonDisabled("micSetBtn", false);
    setToolButtonDisabled("volSetBtn", false);
    update();
    showAndRepaint();
    if (checkTimer_->isActive()) checkTimer_->stop();
}

void WHTestEquipmentPrompt::on_checkbtn_clicked() {
    // Only emits the signal; the busy caption and the timer come only from startChecking.
    emit sigTestCmd();
}

void WHTestEquipmentPrompt::on_micsetbtn_clicked() {
    openHelpPage("MicHelpUrl");
}

void WHTestEquipmentPrompt::on_volsetbtn_clicked() {
    openHelpPage("SpeakerHelpUrl");
}

// Painting order is: a black veil at alpha 153 of 255 over the whole widget, the white card with
// 5-pixel corners, the two row backgrounds, then drawBackground. Whatever drawBackground paints
// therefore lies over the rows.
void WHTestEquipmentPrompt::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setPen(Qt::NoPen);
    painter.fillRect(rect(), QColor(0, 0, 0, 153));
    const QRect card = cardRect();
    painter.setBrush(QColor(255, 255, 255, 255));
    painter.drawRoundedRect(card, 5.0, 5.0);
    // The row picture is loaded on every paint. If isFragmentPixmap accepts it, each row draws the
    // fragment its state picks. Otherwise the whole picture is stretched to 200 x 30 for both
    // states, and a picture that failed to load draws nothing.
    const QPixmap row(QStringLiteral(":/theme/whiteboard/base_btn2.png"));
    const bool fragments = isFragmentPixmap(row, nullptr);
    const struct {
        int top;
        int state;
    } rows[] = {{119, micState_}, {159, speakerState_}};
    for (const auto& r : rows) {
        const QRect target(card.left() + 76, card.top() + r.top, 200, 30);
        if (fragments)
            drawPixmapFragment(&painter, target, row, r.state);
        else if (!row.isNull())
            painter.drawPixmap(target, row, row.rect());
    }
    drawBackground(&painter, QRectF(rect()));
}
