/*
 * Shows one remote student's video above a 44 px strip that holds the name, network and volume
 * pictures. Raw planes from onVideoFrame go to a VideoFrameSink; its callback records the
 * converted image's cache key and emits sigUpdateImage, and on_updateImage stores that image in
 * frame_ and repaints. drawBackground paints frame_ as it is when its size matches the area, else
 * a scaled copy cached by size and cache key. The portrait picture loaded at construction is shown
 * until the first frame arrives. Painting and relayout both tell the sink the video area's size
 * whenever it changes.
 */
#include "plugins/dovadavov/window/wh_video_bar.h"

#include <QPainter>

#include <libyuv/scale_argb.h>

#include "base/log/zellog.h"
#include "plugins/dovadavov/window/string_connect.h"
#include "plugins/dovadavov/window/video_frame_sink.h"
#include "plugins/dovadavov/window/wh_event_report.h"
#include "plugins/dovadavov/window/wh_status_bar.h"

namespace {

const QColor kWhite(255, 255, 255, 255);

// Smooth down-scaling of 32-bit pixels: exact 2:1 box averages while a side
// is at least twice its target, then bilinear for the rest (less than 2:1),
// so that every source pixel counts, as in an area-averaging scale. The
// halves go to the two scratch buffers, kept between frames.
void smoothScaleArgb(const QImage& src, QImage& out, std::vector<std::uint8_t> scratch[2]) {
    const std::uint8_t* cur = src.constBits();
    int stride = static_cast<int>(src.bytesPerLine());
    int w = src.width();
    int h = src.height();
    const int dw = out.width();
    const int dh = out.height();
    // Each pass halves a side only while that side is at least twice its target, and the loop
    // stops when neither side halves. Example: 1280x720 into 400x300 halves once to 640x360 (640 <
    // 800, 360 < 600), and the bilinear step does the rest.
    for (int step = 0;; ++step) {
        const int iw = w >= 2 * dw ? w / 2 : w;
        const int ih = h >= 2 * dh ? h / 2 : h;
        if (iw == w && ih == h) break;
        // Passes alternate between the two buffers, so a pass never writes into the buffer it
        // reads; the first pass reads the source image itself.
        std::vector<std::uint8_t>& next = scratch[step % 2];
        next.resize(static_cast<std::size_t>(iw) * ih * 4);
        libyuv::ARGBScale(cur, stride, w, h, next.data(), iw * 4, iw, ih, libyuv::kFilterBox);
        cur = next.data();
        stride = iw * 4;
        w = iw;
        h = ih;
    }
    // When no halving was needed, this single bilinear pass reads the source directly.
    libyuv::ARGBScale(cur, stride, w, h, out.bits(), static_cast<int>(out.bytesPerLine()), dw, dh,
                      libyuv::kFilterBilinear);
}

}  // namespace

WHVideoBar::WHVideoBar(QWidget* owner)
    : WHWidgetBase(owner), reporter_(eventReportOf(owner)), name_(QStringLiteral("同学")) {
    // A null owner is logged but not refused. The event reporter is taken once at construction,
    // and later click reports are skipped while it is null.
    if (!owner) {
        CZelLog("ZelElk", 1, "wh-videobar", __LINE__, "WHVideoBar::WHVideoBar")
            << "bug !!! WHVideoBar::WHVideoBar owner is null";
    }
    setFocusPolicy(Qt::StrongFocus);
    ensureToolContainer();
    ZQToolWidgetContainer* items = toolContainer();

    // Items are found again by these names through toolButton, so the names must match relayout
    // and the setters; online, videostatus and user start hidden.
    ZQToolText* name = items->addText(QStringLiteral("name"), QString(), barFont(18), 0x81);
    name->setTextColor(kWhite);
    name->setText(name_, true);
    ZQToolText* online = items->addText(QStringLiteral("online"), QString(), barFont(18), 0x84);
    online->setTextColor(kWhite);
    online->setText(QStringLiteral("不在线"), true);
    online->setVisible(false);
    ZQToolText* status =
        items->addText(QStringLiteral("videostatus"), QString(), barFont(14), 0x81);
    status->setTextColor(kWhite);
    status->setText(QString(), true);
    status->setVisible(false);
    items->addButton(QStringLiteral("vol"), QString(),
                     QStringLiteral(":/theme/whiteboard/vol_enable.png"), QColor(), 0, 0, 0, 0);
    connectToolButton("vol", "2clicked()", "1on_micOn_clicked()");
    items->addImage(QStringLiteral("net"), QStringLiteral(":/theme/whiteboard/net_disable.png"),
                    QColor(), 0, 0, 0, 0);
    ZQToolImage* user =
        items->addImage(QStringLiteral("user"), QStringLiteral(":/theme/whiteboard/user_off.png"),
                        QColor(), 0, 0, 0, 0);
    user->setVisible(false);

    frame_ = QImage(QStringLiteral(":/theme/whiteboard/default-portrai.png"));
    // With AutoConnection, a signal emitted from another thread is queued to this object's thread,
    // so frame_ is only replaced there; a signal emitted from the same thread runs at once.
    connectBySignature(this, "2sigUpdateImage(QImage)", this, "1on_updateImage(QImage)",
                       Qt::AutoConnection);
    sink_ = VideoFrameSink::create(this, [this](const QImage& image) {
        // The cache key is stored before emitting; this is how opaqueView tells a converted frame
        // from the portrait or any other image in frame_.
        videoFrameKey_ = image.cacheKey();
        emit sigUpdateImage(image);
    });
}

WHVideoBar::~WHVideoBar() {
    // Frames still on their way convert into nothing from here on.
    sink_->close();
    disconnect(this, SIGNAL(sigUpdateImage(QImage)), this, SLOT(on_updateImage(QImage)));
    frame_ = QImage();
    scaled_ = QImage();
}

void WHVideoBar::onVideoFrame(int kind, const std::uint8_t* y, int yStride, const std::uint8_t* u,
                              int uStride, const std::uint8_t* v, int vStride, int width,
                              int height) {
    sink_->deliver(kind, y, yStride, u, uStride, v, vStride, width, height);
}

void WHVideoBar::setStudent(bool online, QString name) {
    setName(name);
    ZQToolButton* vol = qobject_cast<ZQToolButton*>(toolButton("vol"));
    ZQToolImage* user = qobject_cast<ZQToolImage*>(toolButton("user"));
    ZQToolText* onlineText = qobject_cast<ZQToolText*>(toolButton("online"));
    // Online with a volume above 0 shows vol_1.png, online at 0 shows mic_normal.png, and offline
    // shows mic_disable.png.
    if (online) {
        if (user) user->setPicture(QStringLiteral(":/theme/whiteboard/user_on.png"));
        if (vol)
            vol->setPixmaps(volume_ > 0 ? QStringLiteral(":/theme/whiteboard/vol_1.png")
                                        : QStringLiteral(":/theme/whiteboard/mic_normal.png"));
        if (onlineText) onlineText->setText(QStringLiteral("在线"), true);
    } else {
        if (user) user->setPicture(QStringLiteral(":/theme/whiteboard/user_off.png"));
        if (vol) vol->setPixmaps(QStringLiteral(":/theme/whiteboard/mic_disable.png"));
        if (onlineText) onlineText->setText(QStringLiteral("不在线"), true);
    }
    // micOn_ follows online, and the volume button ends up disabled in every case.
    micOn_ = online;
    if (vol) vol->setEnabled(false);
}

void WHVideoBar::setName(QString name) {
    name_ = name;
    if (ZQToolText* item = qobject_cast<ZQToolText*>(toolButton("name")))
        item->setText(name_, true);
}

void WHVideoBar::setUserPicture(QString path) {
    if (ZQToolImage* user = qobject_cast<ZQToolImage*>(toolButton("user"))) user->setPicture(path);
}

void WHVideoBar::setItemVisible(QString name, bool visible) {
    if (ZQToolWidget* item = toolButton(name.toUtf8().constData())) item->setVisible(visible);
}

void WHVideoBar::setNetQuality(int quality) {
    // Both setters return early on an unchanged value, so the picture is only reloaded when the
    // quality or the level changes.
    if (quality == netQuality_) return;
    netQuality_ = quality;
    if (ZQToolImage* net = qobject_cast<ZQToolImage*>(toolButton("net")))
        net->setPicture(netQualityPicture(quality));
}

void WHVideoBar::setVolume(int level) {
    if (level == volume_) return;
    volume_ = level;
    if (ZQToolButton* vol = qobject_cast<ZQToolButton*>(toolButton("vol")))
        vol->setPixmaps(volumePicture(level));
}

void WHVideoBar::setVideoStatus(QString note, bool useNote) {
    if (ZQToolText* status = qobject_cast<ZQToolText*>(toolButton("videostatus"))) {
        // A false useNote replaces the note with the fixed text. The item is shown either way, and
        // drawBackground tints the top 30 px while its text is not empty.
        status->setText(useNote ? note : QStringLiteral("开视频请找规划师"), true);
        status->setVisible(true);
    }
    update();
}

void WHVideoBar::on_micOn_clicked() {
    // The text ends in the new state, so turning a microphone that is on off gives 0 and reports
    // Mic_Off_VideoBar. State, picture and signal change before the report is sent.
    const std::string text =
        std::string("WHVideoBar::on_micOn_clicked emit sigMicOn ") + (micOn_ ? "0" : "1");
    ZQToolButton* vol = qobject_cast<ZQToolButton*>(toolButton("vol"));
    if (micOn_) {
        micOn_ = false;
        if (vol) vol->setPixmaps(QStringLiteral(":/theme/whiteboard/mic_disable.png"));
        emit sigMicOn(false);
        if (reporter_) reporter_->onZelRpt_Event(text, "Mic_Off_VideoBar", "click", "lesson");
    } else {
        micOn_ = true;
        if (vol) vol->setPixmaps(QStringLiteral(":/theme/whiteboard/mic_normal.png"));
        emit sigMicOn(true);
        if (reporter_) reporter_->onZelRpt_Event(text, "Mic_On_VideoBar", "click", "lesson");
    }
}

void WHVideoBar::on_updateImage(QImage image) {
    frame_ = image;
    update();
}

QImage WHVideoBar::opaqueView() const {
    // A converted video frame is opaque: its ARGB pixels read the same as
    // premultiplied ones, which paint and filter without a conversion.
    if (frame_.cacheKey() != videoFrameKey_ || frame_.format() != QImage::Format_ARGB32)
        return QImage();
    // The result wraps frame_'s pixels without copying them, so it is only valid while frame_
    // keeps that buffer; callers use it at once.
    return QImage(frame_.constBits(), frame_.width(), frame_.height(), frame_.bytesPerLine(),
                  QImage::Format_ARGB32_Premultiplied);
}

const QImage& WHVideoBar::scaledFrame(const QSize& area) {
    const qint64 key = frame_.cacheKey();
    // scaled_ is reused while both the target size and the frame's cache key are unchanged, so
    // repeated paints of one frame at one size do no scaling.
    if (scaled_.size() == area && scaledKey_ == key) return scaled_;
    scaledKey_ = key;
    // Smooth when shrinking (or keeping) the width, fast when widening.
    const bool smooth = area.width() <= frame_.width();
    const QImage video = opaqueView();
    // Only a converted video frame takes the libyuv path; the portrait, or any widening, goes
    // through QImage::scaled. If the output image cannot be allocated, scaled_ is left null.
    if (smooth && !video.isNull()) {
        QImage out(area, QImage::Format_ARGB32_Premultiplied);
        if (!out.isNull()) smoothScaleArgb(video, out, scratch_);
        scaled_ = out;
        return scaled_;
    }
    scaled_ = frame_.scaled(area, Qt::IgnoreAspectRatio,
                            smooth ? Qt::SmoothTransformation : Qt::FastTransformation);
    return scaled_;
}

void WHVideoBar::publishShownSize() {
    // The video area leaves out the 44 px strip, and the sink is told only when the size differs
    // from the last one sent.
    const QSize area(width(), height() - 44);
    if (!sink_ || area == shownSize_) return;
    shownSize_ = area;
    sink_->setShownSize(area);
}

void WHVideoBar::drawBackground(QPainter* painter, const QRectF&) {
    if (!painter) return;
    publishShownSize();
    const int w = width();
    const int h = height();
    painter->fillRect(QRect(0, h - 44, w, 44), QColor(102, 102, 102, 255));
    const QRect area(0, 0, w, h - 44);
    if (!frame_.isNull() && !area.isEmpty()) {
        // An equal size is drawn as it is, through the premultiplied view when frame_ is a
        // converted frame. A null frame or an empty area skips the picture, but the strip and the
        // items are still drawn.
        if (frame_.size() == area.size()) {
            const QImage video = opaqueView();
            painter->drawImage(area.topLeft(), video.isNull() ? frame_ : video);
        } else {
            painter->drawImage(area.topLeft(), scaledFrame(area.size()));
        }
    }
    ZQToolText* status = qobject_cast<ZQToolText*>(toolButton("videostatus"));
    if (status && !status->text().isEmpty())
        painter->fillRect(QRect(0, 0, w, 30), QColor(102, 102, 102, 100));
    if (toolContainer()) toolContainer()->paint(painter);
}

void WHVideoBar::relayout() {
    // Only the strip's name, network and volume items and the status line get geometry here; the
    // online text and the user picture are not placed.
    publishShownSize();
    const int w = width();
    const int h = height();
    setToolButtonGeometry("name", QRect(13, h - 31, w - 100, 20));
    setToolButtonGeometry("net", QRect(w - 69, h - 27, 18, 16));
    setToolButtonGeometry("vol", QRect(w - 34, h - 29, 18, 20));
    setToolButtonGeometry("videostatus", QRect(10, 2, w - 10, 25));
}
