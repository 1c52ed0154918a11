#pragma once
// WHVideoBar: the student's own video tile. The camera picture as the media
// library publishes it, a dark strip at the bottom with the name, the
// network picture and the microphone button, and an optional translucent
// strip at the top with a video-status note.
//
// Frames reach it from the media library's threads through its frame sink
// (video_frame_sink.h): onVideoFrame and the sink's media callback convert on
// the delivering thread, and the latest image comes to the UI thread, where
// sigUpdateImage passes it to on_updateImage. The owner registers the
// sink's callback with frameSink()->callbackUser() and keeps a share of the
// sink; the bar closes it when it goes. Everything else: UI thread.
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "plugins/dovadavov/window/wh_widget_base.h"

class VideoFrameSink;
class WHEventReport;

class WHVideoBar : public WHWidgetBase {
    Q_OBJECT

public:
    // Click reports go through the owner (wh_event_report.h).
    explicit WHVideoBar(QWidget* owner);
    ~WHVideoBar() override;

    // Any thread while the bar lives: one I420 frame, mirrored for kind 0.
    void onVideoFrame(int kind, const std::uint8_t* y, int yStride, const std::uint8_t* u,
                      int uStride, const std::uint8_t* v, int vStride, int width, int height);
    std::shared_ptr<VideoFrameSink> frameSink() const { return sink_; }

    void setStudent(bool online, QString name);
    void setName(QString name);
    void setUserPicture(QString path);
    void setItemVisible(QString name, bool visible);
    void setNetQuality(int quality);
    void setVolume(int level);
    void setVideoStatus(QString note, bool useNote);

    QString name() const { return name_; }
    bool isMicOn() const { return micOn_; }
    int netQuality() const { return netQuality_; }
    int volume() const { return volume_; }
    QImage frame() const { return frame_; }

    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void relayout() override;

signals:
    void sigMicOn(bool on);
    void sigUpdateImage(QImage image);

public slots:
    void on_micOn_clicked();
    void on_updateImage(QImage image);

private:
    // The frame at the video area's size, made again only when either
    // changes.
    const QImage& scaledFrame(const QSize& area);
    // The frame as premultiplied pixels when it is a converted video frame;
    // null otherwise.
    QImage opaqueView() const;

    WHEventReport* reporter_ = nullptr;
    QString name_;
    bool micOn_ = false;
    int netQuality_ = 0;
    int volume_ = 0;
    QImage frame_;
    QImage scaled_;
    qint64 scaledKey_ = 0;
    qint64 videoFrameKey_ = 0;  // of the last frame the sink handed over
    std::vector<std::uint8_t> scratch_[2];
    std::shared_ptr<VideoFrameSink> sink_;
};
