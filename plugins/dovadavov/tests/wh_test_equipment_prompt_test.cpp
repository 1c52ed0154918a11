// Device test prompt: the rows for each on/off pair, a check that gets no
// answer, and the help pages opened from the settings (web addresses only).
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/drovil/open_url.h"
#include "platform/win/settings.h"
#include "plugins/dovadavov/tests/support/classroom_test.h"
#include "plugins/dovadavov/tests/support/widget_events.h"
#include "plugins/dovadavov/window/wh_test_equipment_prompt.h"

namespace {

using dovadavov_test::ClassroomTest;

// Fixture with an activated 800 by 600 window holding the prompt. The open-address hook records
// each address and reports success instead of opening anything.
class DevicePrompt : public ClassroomTest {
protected:
    void SetUp() override {
        window_ = std::make_unique<QWidget>();
        window_->resize(800, 600);
        dovadavov_test::activate(window_.get());
        prompt_ = new WHTestEquipmentPrompt(window_.get());
        prompt_->setGeometryAndRelayout(QRect(0, 0, 800, 600));
        setOpenUrlHook([this](const std::u16string& url) {
            opened_.push_back(url);
            return true;
        });
    }
    // Removes the hook, drops the scratch root and reloads settings, so later tests do not read
    // this test's settings file. The prompt, as a child, goes with the window.
    void TearDown() override {
        setOpenUrlHook(nullptr);
        unsetenv("APPLICATION_ROOT_PATH");
        win::reloadSettings();
        window_.reset();
        ClassroomTest::TearDown();
    }
    // Writes both help addresses under [classroom] in a scratch settings.ini and points
    // APPLICATION_ROOT_PATH at it before reloading. Each call overwrites the file.
    void settings(const std::string& mic, const std::string& speaker) {
        const std::string root = dovadavov_test::scratchPath("");
        std::ofstream(root + "settings.ini")
            << "[classroom]\nMicHelpUrl=" << mic << "\nSpeakerHelpUrl=" << speaker << "\n";
        setenv("APPLICATION_ROOT_PATH", root.c_str(), 1);
        win::reloadSettings();
    }
    // qobject_cast returns null when the item has a different type, so a wrong type makes the test
    // fail at the dereference.
    template <class T>
    T* item(const char* name) {
        return qobject_cast<T*>(prompt_->toolButton(name));
    }
    // Looks the check timer up by its object name, so it depends on the prompt naming it
    // "checkTimer".
    QTimer* timer() { return prompt_->findChild<QTimer*>(QStringLiteral("checkTimer")); }

    std::unique_ptr<QWidget> window_;
    WHTestEquipmentPrompt* prompt_ = nullptr;
    std::vector<std::u16string> opened_;
};

// For every on/off pair, an enabled device gets state 0, the enable icon, the orange text colour
// and a visible yes mark. A disabled one gets state 3, the disable icon and grey text.
TEST_F(DevicePrompt, RowsForEachDevicePair) {
    const QColor on(254, 146, 42, 255), off(102, 102, 102, 255);
    for (const bool mic : {true, false}) {
        for (const bool speaker : {true, false}) {
            SCOPED_TRACE(testing::Message() << mic << speaker);
            // Hiding first means each setDevices must show the prompt again itself.
            prompt_->hideAndRepaint();
            prompt_->setDevices(mic, speaker);
            EXPECT_TRUE(prompt_->isVisible());
            EXPECT_EQ(prompt_->microphoneState(), mic ? 0 : 3);
            EXPECT_EQ(prompt_->speakerState(), speaker ? 0 : 3);
            EXPECT_EQ(item<ZQToolImage>("micImage")->picture(),
                      mic ? QStringLiteral(":/theme/whiteboard/icon_mic_enable.png")
                          : QStringLiteral(":/theme/whiteboard/icon_mic_disable.png"));
            EXPECT_EQ(item<ZQToolImage>("volImage")->picture(),
                      speaker ? QStringLiteral(":/theme/whiteboard/icon_vol_enable.png")
                              : QStringLiteral(":/theme/whiteboard/icon_vol_disable.png"));
            EXPECT_EQ(item<ZQToolText>("micText")->textColor(), mic ? on : off);
            EXPECT_EQ(item<ZQToolText>("volText")->textColor(), speaker ? on : off);
            EXPECT_EQ(item<ZQToolImage>("micYesImage")->isVisible(), mic);
            EXPECT_EQ(item<ZQToolImage>("volYesImage")->isVisible(), speaker);
            // The texts stay as built.
            EXPECT_EQ(item<ZQToolText>("text1")->text(), QStringLiteral("检测到您未打开以下设备"));
            EXPECT_EQ(item<ZQToolText>("micText")->text(), QStringLiteral("麦克风"));
            EXPECT_EQ(item<ZQToolText>("volText")->text(), QStringLiteral("扬声器"));
        }
    }
    // Each row's background is the fragment of its state.
    prompt_->setDevices(true, false);
    const QImage shot = dovadavov_test::grabPaint(prompt_);
    const QImage row = QPixmap(QStringLiteral(":/theme/whiteboard/base_btn2.png")).toImage();
    const QRect card = prompt_->cardRect();
    EXPECT_EQ(shot.pixel(card.left() + 76 + 40, card.top() + 119 + 26), row.pixel(17, 26));
    EXPECT_EQ(shot.pixel(card.left() + 76 + 40, card.top() + 159 + 26), row.pixel(105 + 17, 26));
}

// A check changes the button text, disables both help buttons and starts a 2000 ms timer. A second
// start leaves the timer running.
TEST_F(DevicePrompt, CheckWithoutAnswerFails) {
    auto* check = item<ZQPromptButton>("checkbtn");
    EXPECT_EQ(check->text(), QStringLiteral("已打开，请检测"));
    prompt_->setDevices(false, false);
    prompt_->startChecking();
    EXPECT_EQ(check->text(), QStringLiteral("检测中..."));
    EXPECT_FALSE(prompt_->toolButton("micSetBtn")->isEnabled());
    EXPECT_FALSE(prompt_->toolButton("volSetBtn")->isEnabled());
    ASSERT_TRUE(timer());
    EXPECT_EQ(timer()->interval(), 2000);
    EXPECT_TRUE(timer()->isActive());
    prompt_->startChecking();  // restarts the wait
    EXPECT_TRUE(timer()->isActive());

    // With no answer, the timeout shows the failure text, re-enables the help buttons and stops
    // the timer. The prompt stays open.
    ASSERT_TRUE(QMetaObject::invokeMethod(timer(), "timeout"));
    EXPECT_EQ(check->text(), QStringLiteral("检测失败，请重新检测"));
    EXPECT_TRUE(prompt_->toolButton("micSetBtn")->isEnabled());
    EXPECT_TRUE(prompt_->toolButton("volSetBtn")->isEnabled());
    EXPECT_FALSE(timer()->isActive());
    EXPECT_TRUE(prompt_->isVisible());

    // After the failure, clicking the check button emits sigTestCmd exactly once.
    QSignalSpy spy(prompt_, SIGNAL(sigTestCmd()));
    ASSERT_TRUE(dovadavov_test::clickItem(prompt_, "checkbtn"));
    EXPECT_EQ(spy.count(), 1);
}

// Both http and https addresses from settings are handed to the hook as written, query included.
TEST_F(DevicePrompt, HelpPagesOpenOnlyWebAddresses) {
    prompt_->setDevices(true, true);
    settings("https://help.example/mic?id=1", "http://help.example/speaker");
    ASSERT_TRUE(dovadavov_test::clickItem(prompt_, "micSetBtn"));
    ASSERT_TRUE(dovadavov_test::clickItem(prompt_, "volSetBtn"));
    ASSERT_EQ(opened_.size(), 2u);
    EXPECT_EQ(opened_[0], u"https://help.example/mic?id=1");
    EXPECT_EQ(opened_[1], u"http://help.example/speaker");

    // Disabled while a check runs.
    prompt_->startChecking();
    ASSERT_TRUE(dovadavov_test::clickItem(prompt_, "micSetBtn"));
    EXPECT_EQ(opened_.size(), 2u);
    // Ends the check so the help buttons are enabled again for the rejected cases below.
    QMetaObject::invokeMethod(timer(), "timeout");

    // Empty, non-web schemes, a scheme without a host, a bare path and an address without a scheme
    // are all refused. The count stays at the two earlier openings.
    for (const char* bad : {"", "file:///etc/passwd", "javascript:alert(1)", "ftp://help.example/",
                            "https://", "/usr/bin/xterm", "help.example/mic"}) {
        SCOPED_TRACE(bad);
        settings(bad, bad);
        dovadavov_test::clickItem(prompt_, "micSetBtn");
        dovadavov_test::clickItem(prompt_, "volSetBtn");
        EXPECT_EQ(opened_.size(), 2u);
    }
    // Without a settings file nothing is configured.
    unsetenv("APPLICATION_ROOT_PATH");
    win::reloadSettings();
    dovadavov_test::clickItem(prompt_, "micSetBtn");
    EXPECT_EQ(opened_.size(), 2u);
}

// The card is centred in the 800 by 600 prompt: (800-352)/2 gives 224, and (600-321)/2 gives 139
// after integer division. Each row rect is relative to the card's top-left corner.
TEST_F(DevicePrompt, CardLayout) {
    EXPECT_EQ(prompt_->objectName(), QStringLiteral("whGoodByePrompt"));
    const QRect card = prompt_->cardRect();
    EXPECT_EQ(card, QRect(224, 139, 352, 321));
    const struct {
        const char* name;
        QRect rect;
    } rows[] = {
        {"text1", {60, 48, 232, 30}},        {"text2", {144, 73, 90, 20}},
        {"image2", {127, 77, 14, 14}},       {"micImage", {146, 128, 13, 16}},
        {"micYesImage", {242, 128, 14, 10}}, {"micText", {164, 124, 50, 18}},
        {"volImage", {146, 168, 13, 14}},    {"volYesImage", {242, 169, 14, 10}},
        {"volText", {164, 164, 50, 18}},     {"checkbtn", {76, 219, 200, 30}},
        {"micSetBtn", {100, 258, 80, 20}},   {"volSetBtn", {351 - 180, 258, 80, 20}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(prompt_->toolButton(row.name)->geometry(), row.rect.translated(card.topLeft()))
            << row.name;
}

}  // namespace
