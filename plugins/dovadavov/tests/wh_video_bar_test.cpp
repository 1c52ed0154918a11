// The video tile: frames from the media library's thread (the fake's) to the
// picture, against ffmpeg's conversion of the same I420 bytes; the latest
// frame wins while the UI thread is blocked; the bar goes mid-stream; its
// indicators and microphone button.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "media/mediora_api.h"
#include "plugins/dovadavov/tests/support/classroom_test.h"
#include "plugins/dovadavov/tests/support/recording_owner.h"
#include "plugins/dovadavov/tests/support/widget_events.h"
#include "plugins/dovadavov/window/video_frame_sink.h"
#include "plugins/dovadavov/window/wh_video_bar.h"
#include "testing/fake_zelmedia.h"
#include "testing/log_capture.h"

namespace {

using dovadavov_test::ClassroomTest;
using dovadavov_test::RecordingBarOwner;
using orvtest::FakeZelMedia;
using orvtest::I420Frame;

// ffmpeg's BGRA of the same planes: B, G, R, A in memory, which is
// QImage::Format_ARGB32 here. Exact rounding and chroma taken as it stands
// (no interpolation, as the conversion under test takes it); even sizes only,
// where ffmpeg's conversion holds.
QImage ffmpegArgb(const I420Frame& f) {
    // ffmpeg reads the packed planes from stdin and writes raw bgra to stdout, so a good run gives
    // exactly width * height * 4 bytes; for 640x480 that is 1,228,800.
    const dovadavov_test::ProgramResult r = dovadavov_test::runProgram(
        {"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt",
         "yuv420p", "-s", std::to_string(f.width) + "x" + std::to_string(f.height), "-i", "pipe:0",
         "-sws_flags", "bitexact+accurate_rnd+full_chroma_int+neighbor", "-f", "rawvideo",
         "-pix_fmt", "bgra", "pipe:1"},
        f.packed());
    const std::size_t size = static_cast<std::size_t>(f.width) * f.height * 4;
    // A failed run records a failure and returns a null image; maxDifference then returns 256 for
    // the size mismatch, so the caller's check fails as well.
    if (r.exitCode != 0 || r.out.size() != size) {
        ADD_FAILURE() << "ffmpeg: " << r.exitCode << " " << r.err;
        return {};
    }
    QImage image(f.width, f.height, QImage::Format_ARGB32);
    // The copy goes scanline by scanline, so it does not depend on QImage's row stride matching
    // the packed width * 4.
    for (int y = 0; y < f.height; ++y)
        std::memcpy(image.scanLine(y), r.out.data() + static_cast<std::size_t>(y) * f.width * 4,
                    static_cast<std::size_t>(f.width) * 4);
    return image;
}

// BT.601 limited range, in floating point.
QImage bt601Argb(const I420Frame& f) {
    // Every pixel reads its chroma at (x / 2, y / 2), so each 2x2 block shares one U and V pair
    // and odd sizes such as 161x121 round the last index down; reading through the strides skips
    // any padding. For example, Y = 235 gives 1.164 * 219 ≈ 254.9, which becomes 255.
    QImage image(f.width, f.height, QImage::Format_ARGB32);
    // Rounds to the nearest integer, then clamps to 0..255.
    auto channel = [](double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); };
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const double l = 1.164 * (f.y[static_cast<std::size_t>(y) * f.yStride + x] - 16);
            const double u = f.u[static_cast<std::size_t>(y / 2) * f.uStride + x / 2] - 128;
            const double v = f.v[static_cast<std::size_t>(y / 2) * f.vStride + x / 2] - 128;
            image.setPixel(x, y,
                           qRgba(channel(l + 1.596 * v), channel(l - 0.392 * u - 0.813 * v),
                                 channel(l + 2.017 * u), 255));
        }
    return image;
}

// The largest channel difference, with `mirrored` comparing a's column x to
// b's column width - 1 - x.
int maxDifference(const QImage& a, const QImage& b, bool mirrored) {
    // 256 is larger than any channel difference can be, so differing sizes fail every tolerance
    // check.
    if (a.size() != b.size()) return 256;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = pa[x];
            const QRgb q = pb[mirrored ? a.width() - 1 - x : x];
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return worst;
}

// The FakeZelMedia singleton is reset before and after each test, so queued frames and the
// registered function do not carry over from test to test; the bar is 290x246.
class VideoBar : public ClassroomTest {
protected:
    void SetUp() override {
        FakeZelMedia::get().reset();
        owner_ = std::make_unique<RecordingBarOwner>();
        owner_->resize(1188, 832);
        bar_ = new WHVideoBar(owner_.get());
        bar_->setGeometry(898, 72, 290, 246);
        owner_->show();
    }
    void TearDown() override {
        FakeZelMedia::get().reset();
        owner_.reset();
        ClassroomTest::TearDown();
    }
    // Registers the bar's sink as the library's local video function, as
    // the view does.
    void registerSink() {
        // Frames pushed into the fake then arrive on its thread at onMediaFrame, with the sink's
        // callbackUser as the user pointer.
        ZelMedia_SetLocalVideoCallBack(&VideoFrameSink::onMediaFrame,
                                       bar_->frameSink()->callbackUser());
    }
    // What the media thread delivered, once the UI thread runs again.
    QImage shown(int kind, const I420Frame& frame) {
        // drain lets the fake's thread deliver the frame; sendPostedEvents then runs the bar's
        // queued hand-over on this thread, and until that runs the image stays pending in the
        // sink.
        FakeZelMedia::get().pushFrame(kind, frame);
        FakeZelMedia::get().drain();
        QCoreApplication::sendPostedEvents(bar_);
        return bar_->frame();
    }
    QString picture(const char* item) const {
        // Tool buttons answer with pixmap(0); any other item is read as a ZQToolImage.
        if (auto* b = qobject_cast<ZQToolButton*>(bar_->toolButton(item))) return b->pixmap(0);
        return qobject_cast<ZQToolImage*>(bar_->toolButton(item))->picture();
    }
    QString text(const char* item) const {
        return qobject_cast<ZQToolText*>(bar_->toolButton(item))->text();
    }
    // The painted video area.
    QImage paintedArea() {
        // The top 290x202 of the 246-high bar is the video area; the strip below it is sampled at
        // y 240. The conversion puts both sides into the same format for maxDifference.
        return dovadavov_test::grabPaint(bar_)
            .copy(0, 0, 290, 202)
            .convertToFormat(QImage::Format_ARGB32);
    }

    std::unique_ptr<RecordingBarOwner> owner_;
    WHVideoBar* bar_ = nullptr;
};

TEST_F(VideoBar, ItemsAndLayout) {
    EXPECT_EQ(bar_->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(text("name"), QStringLiteral("同学"));
    EXPECT_EQ(text("online"), QStringLiteral("不在线"));
    EXPECT_EQ(picture("vol"), QStringLiteral(":/theme/whiteboard/vol_enable.png"));
    EXPECT_EQ(picture("net"), QStringLiteral(":/theme/whiteboard/net_disable.png"));
    EXPECT_EQ(picture("user"), QStringLiteral(":/theme/whiteboard/user_off.png"));
    const struct {
        const char* item;
        bool visible;
        QRect rect;
    } items[] = {{"name", true, {13, 215, 190, 20}},
                 {"net", true, {221, 219, 18, 16}},
                 {"vol", true, {256, 217, 18, 20}},
                 {"videostatus", false, {10, 2, 280, 25}},
                 {"online", false, {}},
                 {"user", false, {}}};
    for (const auto& i : items) {
        EXPECT_EQ(bar_->toolButton(i.item)->isVisible(), i.visible) << i.item;
        EXPECT_EQ(bar_->toolButton(i.item)->geometry(), i.rect) << i.item;
    }
    // Before any frame: the default picture scaled to the video area, the
    // dark strip below.
    ASSERT_FALSE(bar_->frame().isNull());
    // The expected image is the default picture scaled fast, with no smoothing, so the comparison
    // demands an exact match.
    const QImage expected = bar_->frame()
                                .scaled(290, 202, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                                .convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(maxDifference(paintedArea(), expected, false), 0);
    EXPECT_EQ(dovadavov_test::grabPaint(bar_).pixelColor(150, 240), QColor(102, 102, 102));
}

// Three sizes, each shown as kinds 1, 0 and 7, give nine updates and nine deliveries. The ffmpeg
// reference is used only for the even sizes; 161x121 is checked against the formula alone, within
// 2 per channel.
TEST_F(VideoBar, FramesFromTheMediaThreadMatchFfmpeg) {
    registerSink();
    QSignalSpy updates(bar_, &WHVideoBar::sigUpdateImage);
    const struct {
        int width, height, pad;
    } sizes[] = {{640, 480, 0}, {320, 240, 24}, {161, 121, 3}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        const I420Frame frame = I420Frame::pattern(s.width, s.height, 17, s.pad);
        const QImage formula = bt601Argb(frame);
        const QImage plain = shown(1, frame);
        EXPECT_EQ(plain.format(), QImage::Format_ARGB32);
        EXPECT_LE(maxDifference(plain, formula, false), 2);
        if (s.width % 2 == 0 && s.height % 2 == 0) {
            const QImage reference = ffmpegArgb(frame);
            EXPECT_LE(maxDifference(plain, reference, false), 2);
        }
        // Kind 0 is the left-right mirror; other kinds need no mirroring.
        EXPECT_LE(maxDifference(shown(0, frame), formula, true), 2);
        EXPECT_LE(maxDifference(shown(7, frame), formula, false), 2);
    }
    EXPECT_EQ(updates.count(), 9);
    EXPECT_EQ(FakeZelMedia::get().delivered(), 9u);
    // The buffer follows the size changes only.
    EXPECT_EQ(bar_->frameSink()->bufferAllocations(), 3);
}

TEST_F(VideoBar, ScalingModeFollowsTheAreaWidth) {
    registerSink();
    // One-pixel black and white columns: a smooth scaling greys them, a fast
    // one keeps whole columns.
    auto stripes = [](int width, int height) {
        I420Frame f = I420Frame::pattern(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                f.y[static_cast<std::size_t>(y) * f.yStride + x] = x % 2 ? 235 : 16;
        std::fill(f.u.begin(), f.u.end(), 128);
        std::fill(f.v.begin(), f.v.end(), 128);
        return f;
    };
    // A wider frame than the area: smooth. The stripes average out to an
    // even grey, and smooth content agrees with Qt's smooth scaling.
    QImage painted = (shown(1, stripes(640, 480)), paintedArea());
    int lo = 255, hi = 0;
    for (int y = 0; y < painted.height(); ++y)
        for (int x = 0; x < painted.width(); ++x) {
            lo = std::min(lo, qGray(painted.pixel(x, y)));
            hi = std::max(hi, qGray(painted.pixel(x, y)));
        }
    // Smooth scaling from 640 down to 290 averages the stripes to about 127, so every grey must
    // lie within 122..133.
    EXPECT_GE(lo, 122);
    EXPECT_LE(hi, 133);
    // A non-stripe pattern is compared with Qt's smooth scaling, allowing a difference of 4 per
    // channel.
    QImage frame = shown(1, I420Frame::pattern(640, 480));
    EXPECT_LE(maxDifference(paintedArea(),
                            frame.scaled(290, 202, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_ARGB32),
                            false),
              4);
    // A narrower one: fast, exactly.
    frame = shown(1, stripes(160, 120));
    EXPECT_EQ(maxDifference(paintedArea(),
                            frame.scaled(290, 202, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                                .convertToFormat(QImage::Format_ARGB32),
                            false),
              0);
    // The area's own size: as it is.
    frame = shown(1, stripes(290, 202));
    // At exactly 290x202, the painted area must equal the frame itself.
    EXPECT_EQ(maxDifference(paintedArea(), frame, false), 0);
}

TEST_F(VideoBar, LatestFrameWinsWhileTheUiThreadIsBlocked) {
    registerSink();
    QSignalSpy updates(bar_, &WHVideoBar::sigUpdateImage);
    FakeZelMedia& media = FakeZelMedia::get();
    // 299 identical frames are followed by one with a different pattern argument, so the picture
    // shown can only be the last one.
    media.pushFrames(1, I420Frame::pattern(320, 240, 0), 299);
    const I420Frame last = I420Frame::pattern(320, 240, 90);
    media.pushFrame(1, last);
    media.drain();
    EXPECT_EQ(media.delivered(), 300u);
    // This thread ran nothing meanwhile: one image waits, one hand-over is
    // queued.
    std::shared_ptr<VideoFrameSink> sink = bar_->frameSink();
    EXPECT_TRUE(sink->hasPending());
    EXPECT_TRUE(sink->handOverQueued());
    // All 300 frames have the same size, so the sink allocates its buffer once.
    EXPECT_EQ(sink->bufferAllocations(), 1);
    QCoreApplication::sendPostedEvents(bar_);
    // The 300 frames collapse into one hand-over, which makes one update.
    EXPECT_EQ(updates.count(), 1);
    EXPECT_FALSE(sink->hasPending());
    EXPECT_LE(maxDifference(bar_->frame(), ffmpegArgb(last), false), 2);
}

// The test keeps its own share of the sink; once the bar is deleted, the sink is closed. Of 40 +
// 40 + 20 = 100 delivered frames, none is left pending.
TEST_F(VideoBar, DestroyedMidStreamConvertsLateFramesIntoNothing) {
    FakeZelMedia& media = FakeZelMedia::get();
    // The view's share of the sink, kept past the bar as the view keeps it.
    std::shared_ptr<VideoFrameSink> sink = bar_->frameSink();
    registerSink();
    const I420Frame frame = I420Frame::pattern(320, 240, 3);
    media.pushFrames(0, frame, 40);
    // The UI thread takes hand-overs while frames keep coming.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    media.pushFrames(0, frame, 40);
    // Deleting a QObject child removes it from its parent, so resetting the owner in TearDown does
    // not reach this bar again.
    delete bar_;
    bar_ = nullptr;
    EXPECT_FALSE(sink->isOpen());
    // Late frames, then the registration goes (the view closes first).
    media.pushFrames(0, frame, 20);
    media.drain();
    ZelMedia_SetLocalVideoCallBack(nullptr, nullptr);
    EXPECT_EQ(media.delivered(), 100u);
    EXPECT_FALSE(sink->hasPending());
    QCoreApplication::processEvents();

    // Once the last share is gone, the number finds nothing.
    void* user = sink->callbackUser();
    sink.reset();
    // Once the last share is released, find no longer resolves the user pointer; the test then
    // requires the direct call below to return without effect.
    EXPECT_EQ(VideoFrameSink::find(user), nullptr);
    const dUvodVideoFrame record = frame.record(0);
    VideoFrameSink::onMediaFrame(&record, user);
}

TEST_F(VideoBar, DirectFramesAndDroppedOnes) {
    QSignalSpy updates(bar_, &WHVideoBar::sigUpdateImage);
    const I420Frame frame = I420Frame::pattern(64, 48, 1);
    // Frames with zero or negative width or height are dropped before any buffer is allocated.
    for (const QSize size : {QSize(0, 48), QSize(64, 0), QSize(-1, 10)})
        bar_->onVideoFrame(1, frame.y.data(), frame.yStride, frame.u.data(), frame.uStride,
                           frame.v.data(), frame.vStride, size.width(), size.height());
    EXPECT_FALSE(bar_->frameSink()->hasPending());
    EXPECT_EQ(bar_->frameSink()->bufferAllocations(), 0);

    // Alternating sizes allocate the buffer each time.
    const I420Frame other = I420Frame::pattern(32, 24, 1);
    // Sizes alternate 64x48, 32x24, 64x48, 32x24, so each frame allocates again: four allocations,
    // ending at 32x24.
    for (int i = 0; i < 4; ++i) {
        const I420Frame& f = i % 2 ? other : frame;
        bar_->onVideoFrame(1, f.y.data(), f.yStride, f.u.data(), f.uStride, f.v.data(), f.vStride,
                           f.width, f.height);
    }
    EXPECT_EQ(bar_->frameSink()->bufferAllocations(), 4);
    EXPECT_EQ(bar_->frameSink()->bufferSize(), QSize(32, 24));
    QCoreApplication::sendPostedEvents(bar_);
    // The four frames make a single update, and that update carries the last size.
    EXPECT_EQ(updates.count(), 1);
    EXPECT_EQ(bar_->frame().size(), QSize(32, 24));

    // A closed sink's queued hand-over passes nothing on.
    bar_->onVideoFrame(1, frame.y.data(), frame.yStride, frame.u.data(), frame.uStride,
                       frame.v.data(), frame.vStride, 64, 48);
    // Closing the sink before the posted hand-over runs means the hand-over passes nothing on, so
    // the update count stays at 1.
    bar_->frameSink()->close();
    QCoreApplication::sendPostedEvents(bar_);
    EXPECT_EQ(updates.count(), 1);
}

// setStudent(true, name) shows the name, the online text and the user_on picture; at volume 0 it
// shows the normal microphone with the microphone on and the button disabled.
TEST_F(VideoBar, StudentVolumeAndNetwork) {
    bar_->setStudent(true, QStringLiteral("小明"));
    EXPECT_EQ(text("name"), QStringLiteral("小明"));
    EXPECT_EQ(text("online"), QStringLiteral("在线"));
    EXPECT_EQ(picture("user"), QStringLiteral(":/theme/whiteboard/user_on.png"));
    // Volume 0: the normal microphone.
    EXPECT_EQ(picture("vol"), QStringLiteral(":/theme/whiteboard/mic_normal.png"));
    EXPECT_TRUE(bar_->isMicOn());
    EXPECT_FALSE(bar_->toolButton("vol")->isEnabled());
    // setVolume(45) shows vol_2; calling setStudent again changes the volume picture to vol_1.
    bar_->setVolume(45);
    EXPECT_EQ(picture("vol"), QStringLiteral(":/theme/whiteboard/vol_2.png"));
    bar_->setStudent(true, QStringLiteral("小明"));
    EXPECT_EQ(picture("vol"), QStringLiteral(":/theme/whiteboard/vol_1.png"));

    bar_->setStudent(false, QString());
    EXPECT_EQ(text("online"), QStringLiteral("不在线"));
    EXPECT_EQ(picture("user"), QStringLiteral(":/theme/whiteboard/user_off.png"));
    EXPECT_EQ(picture("vol"), QStringLiteral(":/theme/whiteboard/mic_disable.png"));
    EXPECT_FALSE(bar_->isMicOn());

    // Disabled after setStudent: a click does nothing.
    QSignalSpy mic(bar_, &WHVideoBar::sigMicOn);
    // clickItem still reaches the disabled button, but no sigMicOn is emitted.
    ASSERT_TRUE(dovadavov_test::clickItem(bar_, "vol"));
    EXPECT_EQ(mic.count(), 0);

    // Quality 4 shows net_1, and quality 0 shows the disabled network picture.
    bar_->setNetQuality(4);
    EXPECT_EQ(picture("net"), QStringLiteral(":/theme/whiteboard/net_1.png"));
    bar_->setNetQuality(0);
    EXPECT_EQ(picture("net"), QStringLiteral(":/theme/whiteboard/net_disable.png"));
    bar_->setUserPicture(QStringLiteral("/tmp/u.png"));
    EXPECT_EQ(picture("user"), QStringLiteral("/tmp/u.png"));
}

TEST_F(VideoBar, MicrophoneButtonTogglesAndReports) {
    QSignalSpy mic(bar_, &WHVideoBar::sigMicOn);
    // The first click emits true and the second emits false; each report's text ends in 1 or 0,
    // and its object name says On or Off.
    ASSERT_TRUE(dovadavov_test::clickItem(bar_, "vol"));
    ASSERT_TRUE(dovadavov_test::clickItem(bar_, "vol"));
    ASSERT_EQ(mic.count(), 2);
    EXPECT_TRUE(mic[0][0].toBool());
    EXPECT_FALSE(mic[1][0].toBool());
    EXPECT_EQ(picture("vol"), QStringLiteral(":/theme/whiteboard/mic_disable.png"));
    ASSERT_EQ(owner_->reports.size(), 2u);
    EXPECT_EQ(owner_->reports[0].text, "WHVideoBar::on_micOn_clicked emit sigMicOn 1");
    EXPECT_EQ(owner_->reports[0].object, "Mic_On_VideoBar");
    EXPECT_EQ(owner_->reports[1].text, "WHVideoBar::on_micOn_clicked emit sigMicOn 0");
    EXPECT_EQ(owner_->reports[1].object, "Mic_Off_VideoBar");
    EXPECT_EQ(owner_->reports[1].action, "click");
    EXPECT_EQ(owner_->reports[1].module, "lesson");
}

TEST_F(VideoBar, VideoStatusAndItemVisibility) {
    // When the flag is true, the given text is shown; when it is false, a fixed text replaces it,
    // whatever text was passed.
    bar_->setVideoStatus(QStringLiteral("老师开播"), true);
    EXPECT_EQ(text("videostatus"), QStringLiteral("老师开播"));
    bar_->setVideoStatus(QStringLiteral("老师开播"), false);
    EXPECT_EQ(text("videostatus"), QStringLiteral("开视频请找规划师"));
    EXPECT_TRUE(bar_->toolButton("videostatus")->isVisible());
    // The translucent strip over the picture's top.
    const QImage before = bar_->frame()
                              .scaled(290, 202, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                              .convertToFormat(QImage::Format_ARGB32);
    const QColor under = before.pixelColor(2, 28);
    const QColor strip = dovadavov_test::grabPaint(bar_).pixelColor(2, 28);
    // The strip blends grey 102 at alpha 100/255 over the picture; an underlying red of 0, for
    // example, would give about 40. The check allows a difference of 2.
    const double a = 100.0 / 255.0;
    EXPECT_NEAR(strip.red(), 102 * a + under.red() * (1 - a), 2);

    bar_->setItemVisible(QStringLiteral("online"), true);
    EXPECT_TRUE(bar_->toolButton("online")->isVisible());
    // An unknown item name is ignored, and the online item keeps its visibility.
    bar_->setItemVisible(QStringLiteral("nothing"), false);
    EXPECT_TRUE(bar_->toolButton("online")->isVisible());
}

TEST(VideoBarWithoutOwner, LogsAndSkipsTheReport) {
    orvtest::LogCapture log;
    // With no owner, the constructor logs exactly one message; a click then still emits sigMicOn,
    // and no report is sent.
    WHVideoBar bar(nullptr);
    EXPECT_EQ(log.count(u"bug !!! WHVideoBar::WHVideoBar owner is null"), 1u);
    QSignalSpy mic(&bar, &WHVideoBar::sigMicOn);
    bar.on_micOn_clicked();
    EXPECT_EQ(mic.count(), 1);
}

}  // namespace
