/*
 * Tests ConfigManager's default video, camera, mirror and dump settings, the log lines its setters
 * write under the [MedioraConf] tag, ZQConig's count of preview changes, and the mapping from
 * error codes to texts. LogCapture gathers log lines for the life of each test so they can be
 * counted by tag and exact text or by substring. The setters are expected to log only the fields
 * whose value changed, and some changes are stored without any line.
 */
#include "media/config/config_manager.h"

#include <gtest/gtest.h>

#include "media/core/error_codes.h"
#include "media/core/mediora_types.h"
#include "media/tests/media_test_util.h"

namespace {

using mediatest::LogCapture;

TEST(VideoConfig, AFreshConfigurationHoldsTheDefaults) {
    ZelMedia::ConfigManager c;
    // Index 0 is written by the ZQ setters and index 1 by the AGO ones; both start with a zero
    // push size and a 640x480 remote description with no mirroring.
    for (int e = 0; e < 2; ++e) {
        EXPECT_EQ(c.pushVideoProperty(e).width, 0);
        EXPECT_EQ(c.pushVideoProperty(e).height, 0);
        const ZelRemoteVideoProperty r = c.remoteVideo(e);
        EXPECT_EQ(r.toString(),
                  " ZelRemoteVideoProperty w640 h480 ystride 640 ustride 320 vstride320 \n");
        EXPECT_FALSE(r.mirror);
    }
    const ZelMedia::ZelCameraProperty cam = c.cameraProperty();
    // The wanted camera values start at height 480, width 640 and 15 fps, while the real ones stay
    // zero until SetCameraRealCapProperty reports them.
    EXPECT_EQ((std::vector<int>{cam.wantedHeight, cam.wantedWidth, cam.wantedFrameRate,
                                cam.realHeight, cam.realWidth, cam.realFrameRate}),
              (std::vector<int>{480, 640, 15, 0, 0, 0}));
    const ZelMedia::ConfigData& base = c.baseConfig();
    EXPECT_EQ((std::vector<int>{base.frameRate, base.width, base.height, base.bitrate}),
              (std::vector<int>{15, 640, 480, 500}));
    const auto zq = c.getZQConfig();
    EXPECT_EQ(
        (std::vector<int>{zq->frameRate, zq->width, zq->height, zq->bitrate, zq->encoderSetting,
                          zq->previewWidth, zq->previewHeight, zq->previewChanges}),
        (std::vector<int>{15, 640, 480, 500, 2, 0, 0, 0}));
    const auto m = c.getMirrorInfo();
    // Of the four mirror flags, only mirrorLocal starts true.
    EXPECT_EQ((std::vector<bool>{m->reserved, m->localMirror, m->mirrorLocal, m->remoteMirror}),
              (std::vector<bool>{false, false, true, false}));
    const auto cv = c.getCVConfig();
    // Every dump switch starts off; being atomics, they are read through pointers rather than
    // copied into the list.
    for (const std::atomic<bool>* s :
         {&cv->dumpCameraCapture, &cv->dumpZQCapture, &cv->dumpZQExternal, &cv->dumpZQRender,
          &cv->dumpAgoLocal, &cv->dumpAgoRemote, &cv->dumpAgoExternal})
        EXPECT_FALSE(*s);
    EXPECT_EQ(c.pushVideoProperty(2).width, 0);  // out of range: defaults
    // instance returns the same object on each call.
    EXPECT_EQ(SingleTon<ZelMedia::ConfigManager>::instance(),
              SingleTon<ZelMedia::ConfigManager>::instance());
}

TEST(VideoConfig, SettersLogOnlyWhatChanged) {
    LogCapture log;
    ZelMedia::ConfigManager c;
    // The width argument 0 equals the start value, so no width line appears, while height moves
    // from 0 to 720 and is logged; the frame rate is stored as given.
    c.SetCameraRealCapProperty(0, 720, 30);  // width unchanged
    EXPECT_EQ(
        log.count("[MedioraConf]",
                  "SetCameraRealCapProperty camera real capture height changed from 0 to 720"),
        1);
    EXPECT_EQ(log.countContaining("real capture width"), 0);
    EXPECT_EQ(c.cameraProperty().realFrameRate, 30);

    // A zero height leaves the ZQ height as it was, so only the width line is logged; the AGO
    // setter logs its height change and stores width 320 at index 1.
    c.SetZQPushVideoProperty(640, 0);
    c.SetAgoPushVideoProperty(320, 240);
    EXPECT_EQ(log.count("[MedioraConf]",
                        "SetZQPushVideoProperty push to ZQ video width changed from 0 to 640"),
              1);
    EXPECT_EQ(log.countContaining("push to ZQ video height"), 0);
    EXPECT_EQ(log.count("[MedioraConf]",
                        "SetAgoPushVideoProperty push to AGO video height changed from 0 to 240"),
              1);
    EXPECT_EQ(c.pushVideoProperty(1).width, 320);

    log.clear();
    // Identical values log nothing, and a change of the V stride alone also logs no Changed line
    // yet is stored; a change of size logs the full before and after descriptions, the before text
    // already showing vstride336.
    c.SetZQRemoteVideo(ZelRemoteVideoProperty(640, 480, 640, 320, 320));  // unchanged
    c.SetZQRemoteVideo(ZelRemoteVideoProperty(640, 480, 640, 320, 336));  // V stride only
    EXPECT_EQ(log.countContaining("Changed"), 0);
    EXPECT_EQ(c.remoteVideo(0).vStride, 336);
    c.SetZQRemoteVideo(ZelRemoteVideoProperty(1280, 720, 1280, 640, 640));
    EXPECT_EQ(log.count("[MedioraConf]",
                        "===>SetZQRemoteVideo Changed ! from  ZelRemoteVideoProperty w640 h480 "
                        "ystride 640 ustride 320 vstride336 \n to  ZelRemoteVideoProperty w1280 "
                        "h720 ystride 1280 ustride 640 vstride640 \n"),
              1);

    // The vendor's description takes its mirror flag from the join's flags.
    c.getMirrorInfo()->setFromJoin(false, true);
    // The frame's five size fields become the AGO remote description at index 1, and its mirror
    // flag comes out true after setFromJoin(false, true).
    dUvodVideoFrame f;
    f.width = 320;
    f.height = 240;
    f.yStride = 320;
    f.uStride = 160;
    f.vStride = 160;
    c.SetAgoRemoteVideo(f);
    EXPECT_TRUE(c.remoteVideo(1).mirror);
    EXPECT_EQ(c.remoteVideo(1).width, 320);
    EXPECT_EQ(log.countContaining("===>SetAgoRemoteVideo Changed ! from "), 1);
}

TEST(VideoConfig, PreviewChangesAreCounted) {
    LogCapture log;
    ZelMedia::ConfigData base;
    // SetPreview(0, 0) and repeating the current size leave previewChanges alone, while each new
    // non-zero size counts: 640x360 is the first change and 320x180 the second, and that second
    // change logs both sizes with the count 2.
    ZelMedia::ZQConig zq(base);
    zq.SetPreview(0, 0);
    EXPECT_EQ(zq.previewChanges, 0);
    zq.SetPreview(640, 360);
    zq.SetPreview(640, 360);
    zq.SetPreview(320, 180);
    EXPECT_EQ(zq.previewChanges, 2);
    EXPECT_EQ(log.count("[MedioraConf]",
                        "SetPreview preview changed ! preview from 640 * 360 to cur 320 * 180 "
                        "illegal_count 2"),
              1);
}

TEST(ErrorTexts, TheTableAndTheUnknownText) {
    // Each known code maps to its own text; codes outside the table, including gaps such as -75
    // and -78, positive values, -101 and -1, give the unknown text.
    const std::pair<int, const char*> table[] = {
        {-100, "无效值"},           {-99, "取消"},       {-98, "失败"},
        {-97, "参数错误"},          {-96, "api不支持"},  {-95, "设备被占用"},
        {-94, "设备不存在"},        {-93, "设备不支持"}, {-92, "相同流名称重复开播"},
        {-91, "鉴权失败"},          {-90, "未初始化"},   {-89, "没有权限"},
        {-88, "仍在初始化中"},      {-87, "仍在切换中"}, {-86, "已经是此状态"},
        {-85, "调用互斥"},          {-84, "初始化出错"}, {-83, "没有设备"},
        {-82, "请求超时"},          {-81, "未有开播"},   {-80, "json解析出错"},
        {-79, "调用出错,时机不对"}, {0, "成功"},
    };
    for (const auto& [code, text] : table) EXPECT_STREQ(medioraErrorText(code), text) << code;
    for (int code : {1, -75, -78, -101, -1})
        EXPECT_STREQ(medioraErrorText(code), "未知错误") << code;
}

}  // namespace
