/*
 * Tests CameraSource against a scripted camera backend. vistrel::setScript chooses camera names,
 * reported size, output format, start results and thrown errors, and deliverFrames pushes frames
 * unless the script is paced. Each test starts capture on a fresh source, optionally with a Frames
 * recorder, then checks the recorder, the log lines, the config manager's camera property and the
 * backend's counters. TearDown clears the script so no camera setup carries over, and the
 * frame-log test must stay first because its counter is process-wide.
 */
#include "media/device/camera_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "media/config/config_manager.h"
#include "media/tests/media_test_util.h"

namespace {

using mediatest::LogCapture;

vistrel::CameraScript cameras(std::vector<std::string> names) {
    vistrel::CameraScript s;
    s.cameras = std::move(names);
    // Unpaced, so frames arrive only when a test calls deliverFrames.
    s.paced = false;
    return s;
}

struct Frames {
    std::mutex m;
    // Width and height come from the most recent frame only.
    std::vector<std::pair<EMedioraPixelFormat, std::uint32_t>> got;  // format, length
    std::uint32_t width = 0, height = 0;
    CameraCaptureCallback callback() {
        // Captures this, so a Frames must outlive every source it is registered with; the paced
        // test declares it before the source's block for that reason.
        return [this](const std::uint8_t*, std::uint32_t length, std::uint32_t, std::uint32_t, bool,
                      EMedioraPixelFormat format, std::uint32_t w, std::uint32_t h) {
            std::lock_guard<std::mutex> g(m);
            got.emplace_back(format, length);
            width = w;
            height = h;
        };
    }
    std::size_t size() {
        std::lock_guard<std::mutex> g(m);
        return got.size();
    }
};

class CameraSourceTest : public ::testing::Test {
protected:
    void TearDown() override { vistrel::setScript({}); }
};

// First in the file: the frame log counter is process-wide.
TEST_F(CameraSourceTest, FrameHandOverAndItsLogLines) {
    vistrel::setScript(cameras({"Cam A"}));
    LogCapture log;
    CameraSource source;
    Frames frames;
    source.setCaptureCallback(frames.callback());
    int w = 0, h = 0;
    ASSERT_TRUE(source.startCapture(0, 640, 480, 15, &w, &h));
    EXPECT_EQ(vistrel::deliverFrames(500), 500);
    // The begin line appears once per source. The count line appears on frame 501 and again on
    // frame 1001, not at frame 500.
    EXPECT_EQ(log.count("[MedioraMgr]", "OnCaptureFrame begin"), 1);
    EXPECT_EQ(log.count("[MedioraMgr]", "OnCaptureFrame count:500"), 0);
    EXPECT_EQ(vistrel::deliverFrames(1), 1);  // the 501st
    EXPECT_EQ(log.count("[MedioraMgr]", "OnCaptureFrame count:500"), 1);
    EXPECT_EQ(vistrel::deliverFrames(500), 500);
    EXPECT_EQ(log.count("[MedioraMgr]", "OnCaptureFrame count:500"), 2);
    EXPECT_EQ(log.count("[MedioraMgr]", "OnCaptureFrame begin"), 1);
    EXPECT_EQ(source.getFrameCount(), 1001u);
    ASSERT_EQ(frames.size(), 1001u);
    // A BGR24 frame of 640 x 480 carries 640 * 480 * 3 = 921600 bytes.
    EXPECT_EQ(frames.got[0], std::make_pair(eMedioraPixelFormat_BGR24, 640u * 480u * 3u));
    EXPECT_EQ(frames.width, 640u);
    EXPECT_EQ(frames.height, 480u);
    EXPECT_TRUE(source.stopCapture());
    // stopCapture zeroes the frame count, and later deliveries reach no open device.
    EXPECT_EQ(source.getFrameCount(), 0u);
    EXPECT_FALSE(source.isStarted());
    EXPECT_EQ(vistrel::deliverFrames(1), 0);
}

TEST_F(CameraSourceTest, TheOpenReportsTheWantedSizeAndEachFrameItsOwn) {
    auto config = SingleTon<ZelMedia::ConfigManager>::instance();
    vistrel::CameraScript s = cameras({"Cam A"});
    s.width = 320;
    s.height = 240;
    vistrel::setScript(s);
    CameraSource source;
    int w = 0, h = 0;
    ASSERT_TRUE(source.startCapture(0, 1280, 720, 30, &w, &h));
    ZelMedia::ZelCameraProperty p = config->cameraProperty();
    // At open, the property reports the requested 1280 x 720 but a frame rate of 15, not the 30
    // asked for. The first frame then overwrites the size with its own 320 x 240.
    EXPECT_EQ(std::make_tuple(p.realWidth, p.realHeight, p.realFrameRate),
              std::make_tuple(1280, 720, 15));
    ASSERT_EQ(vistrel::deliverFrames(1), 1);
    p = config->cameraProperty();
    EXPECT_EQ(std::make_tuple(p.realWidth, p.realHeight, p.realFrameRate),
              std::make_tuple(320, 240, 15));
    EXPECT_TRUE(source.stopCapture());
}

TEST_F(CameraSourceTest, FormatCodes) {
    struct Case {
        int code;
        bool delivered;
        EMedioraPixelFormat format;
    };
    // Format code 1 maps to BGR24 and 2 to ABGR32; code 7 is unsupported, so its frame is dropped
    // and logged.
    for (const Case& c :
         {Case{1, true, eMedioraPixelFormat_BGR24}, Case{2, true, eMedioraPixelFormat_ABGR32},
          Case{7, false, eMedioraPixelFormat_BGR24}}) {
        auto s = cameras({"Cam"});
        s.outputFormat = c.code;
        vistrel::setScript(s);
        LogCapture log;
        CameraSource source;
        Frames frames;
        source.setCaptureCallback(frames.callback());
        int w, h;
        ASSERT_TRUE(source.startCapture(0, 320, 240, 15, &w, &h));
        vistrel::deliverFrames(1);
        ASSERT_EQ(frames.size(), c.delivered ? 1u : 0u) << c.code;
        if (c.delivered)
            EXPECT_EQ(frames.got[0].first, c.format);
        else
            EXPECT_EQ(log.count("[MedioraMgr]", "not support VI format:7"), 1);
        // Removing the callback makes the next frame log the null-callback line instead of
        // crashing.
        source.setCaptureCallback(nullptr);
        if (c.delivered) {
            vistrel::deliverFrames(1);
            EXPECT_EQ(log.count("[MedioraMgr]", "m_pSDKCaptureClk is null"), 1);
        }
        source.stopCapture();
    }
}

TEST_F(CameraSourceTest, Listing) {
    CameraSource source;
    // A sentinel value shows that an empty list leaves the caller's pointer unwritten.
    MedioraDeviceInfo* table = reinterpret_cast<MedioraDeviceInfo*>(0x1);
    vistrel::setScript(cameras({}));
    EXPECT_EQ(source.getCameraList(&table), 0);
    EXPECT_EQ(table, reinterpret_cast<MedioraDeviceInfo*>(0x1));  // untouched

    vistrel::setScript(cameras({"Front", "Back"}));
    ASSERT_EQ(source.getCameraList(&table), 2);
    // Two cameras still get a table of 7 entries; later calls hand back the same buffer.
    EXPECT_EQ(source.tableCapacity(), 7);
    EXPECT_EQ(table[1].index, 1);
    EXPECT_STREQ(table[1].name, "Back");

    // More cameras than the table holds: the entries written.
    std::vector<std::string> many;
    for (int i = 0; i < 9; ++i) many.push_back("Cam " + std::to_string(i));
    // The over-long name sits at index 8, past the 7 entries, so it is never copied.
    many[8] = std::string(600, 'x');  // longer than the name field
    vistrel::setScript(cameras(many));
    MedioraDeviceInfo* again = nullptr;
    EXPECT_EQ(source.getCameraList(&again), 7);
    EXPECT_EQ(again, table);
    EXPECT_STREQ(again[6].name, "Cam 6");
}

TEST_F(CameraSourceTest, OpeningFailures) {
    struct Case {
        std::vector<std::string> cameras;
        int index;
        std::string line;
    };
    // Covers no camera at all and an index past either end of a one-camera list; each fails, logs
    // its line and leaves the source stopped.
    for (const Case& c : {Case{{}, 0, "there is no camera"},
                          Case{{"A"}, 1, "camera index err:1, can not checkCamera"},
                          Case{{"A"}, -1, "camera index err:-1, can not checkCamera"}}) {
        vistrel::setScript(cameras(c.cameras));
        LogCapture log;
        CameraSource source;
        int w = -1, h = -1;
        EXPECT_FALSE(source.startCapture(c.index, 640, 480, 15, &w, &h));
        EXPECT_EQ(log.count("[MedioraMgr]", c.line), 1) << c.line;
        EXPECT_FALSE(source.isStarted());
    }

    auto s = cameras({"A"});
    // A nonzero start result fails the open and logs the code, and the device is not left open.
    s.startResult = 5;
    vistrel::setScript(s);
    {
        LogCapture log;
        CameraSource source;
        int w, h;
        EXPECT_FALSE(source.startCapture(0, 640, 480, 15, &w, &h));
        EXPECT_EQ(log.count("[MedioraMgr]", "startVI error:5 cameraIndex:0"), 1);
        unsigned tid;
        EXPECT_FALSE(GetVideoInput()->IsDeviceOpened(&tid));
    }

    s.startResult = 0;
    // A throwing start is logged by the library, never reaches the success line, and the device is
    // stopped again.
    s.startThrows = "driver fell over";
    vistrel::setScript(s);
    {
        LogCapture log;
        CameraSource source;
        int w, h;
        EXPECT_FALSE(source.startCapture(0, 640, 480, 15, &w, &h));
        EXPECT_EQ(log.count("VideoInputError", "StartCapDevice exception: driver fell over"), 1);
        EXPECT_EQ(log.countContaining("startVI successfully"), 0);
        unsigned tid;
        EXPECT_FALSE(GetVideoInput()->IsDeviceOpened(&tid));  // stopped again
    }
}

TEST_F(CameraSourceTest, AlreadyOpenAndWantedSizes) {
    vistrel::setScript(cameras({"A"}));
    LogCapture log;
    CameraSource source;
    int w = 0, h = 0;
    // A zero wanted width makes the backend be asked for 640 x 480; lastWanted returns the wanted
    // size, the frame size and the frame rate.
    ASSERT_TRUE(source.startCapture(0, 0, 480, 30, &w, &h));  // zero wanted: 640 x 480
    int ww, wh, fw, fh, fps;
    vistrel::lastWanted(&ww, &wh, &fw, &fh, &fps);
    EXPECT_EQ(std::vector<int>({ww, wh, fw, fh, fps}), std::vector<int>({640, 480, 640, 480, 30}));
    EXPECT_EQ(log.count("[MedioraMgr]", "startCapture got real camera w 640 h480"), 1);
    EXPECT_EQ(log.count("[MedioraMgr]", "camera 0 opened 640x480"), 1);  // the library's log hook
    const int starts = vistrel::startCount();

    int w2 = 0, h2 = 0;
    // A second start while open returns the current 640 x 480 without starting the device again.
    EXPECT_TRUE(source.startCapture(0, 1280, 720, 15, &w2, &h2));
    EXPECT_EQ(w2, 640);
    EXPECT_EQ(h2, 480);
    EXPECT_EQ(vistrel::startCount(), starts);  // no second start
    EXPECT_EQ(log.countContaining("camera already opened, openedThreadId="), 1);

    source.stopCapture();
    ASSERT_TRUE(source.startCapture(0, 1280, 720, 15, &w, &h));
    vistrel::lastWanted(&ww, &wh, &fw, &fh, &fps);
    // After a stop the new wanted 1280 x 720 is passed through, while the frame size stays 640 x
    // 480.
    EXPECT_EQ(std::vector<int>({ww, wh, fw, fh}), std::vector<int>({1280, 720, 640, 480}));
}

TEST_F(CameraSourceTest, PacedFramesAndDestructionWithThrowingStops) {
    auto s = cameras({"A"});
    // Paced frames arrive on their own, and the stop and release steps both throw.
    s.paced = true;
    s.stopThrows = "stuck";
    s.releaseThrows = "busy";
    vistrel::setScript(s);
    LogCapture log;
    Frames frames;
    {
        CameraSource source;
        source.setCaptureCallback(frames.callback());
        int w, h;
        ASSERT_TRUE(source.startCapture(0, 640, 480, 60, &w, &h));
        EXPECT_TRUE(mediatest::pumpUntil([&] { return frames.size() >= 3; }));
    }
    // Destroying the source logs both exceptions, since stop may run more than once, and the
    // device still ends up closed.
    EXPECT_GE(log.count("VideoInputError", "StopCapDevice exception: stuck"), 1);
    EXPECT_EQ(log.count("VideoInputError", "ReleaseVideoInput exception: busy"), 1);
    EXPECT_EQ(log.count("[MedioraMgr]", "CameraSource deInit"), 1);
    unsigned tid;
    EXPECT_FALSE(GetVideoInput()->IsDeviceOpened(&tid));
}

}  // namespace
