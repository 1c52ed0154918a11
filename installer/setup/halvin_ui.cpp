#include "installer/setup/halvin_ui.h"

#include <memory>
#include <mutex>

#include "installer/setup/setup_log.h"

namespace {

std::mutex g_mutex;
std::unique_ptr<HalvinUI> g_instance;

}  // namespace

HalvinUI* HalvinUI::instance() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_instance) g_instance = std::make_unique<HalvinUI>();
    return g_instance.get();
}

void HalvinUI::destroyInstance() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_instance.reset();
}

void HalvinUI::showCheckWindow() {}

void HalvinUI::showSetupMainUI(const std::u16string& path) {
    SetupLog::write(u"HalvinUI::showSetupMainUI, setup path is %s", path.c_str());
}

void HalvinUI::onShowRetryUI() {
    SetupLog::write(u"HalvinUI::onShowRetryUI, post message MSG_RETRY_DECOMPRESS to main window.");
}

void HalvinUI::onShowZQRunning() {
    SetupLog::write(u"HalvinUI::onShowZQRunning, post message MSG_ZQ_RUNNING to main window.");
}

void HalvinUI::onShowSetupExist() {
    SetupLog::write(u"HalvinUI::onShowSetupExist, post message MSG_SETUP_EXIST to check window.");
}

void HalvinUI::onProgress(double, const std::u16string&) {}

void HalvinUI::onProgressCount(int, int) {}

void HalvinUI::onPrepareShowMainUI(const std::u16string&) {
    SetupLog::write(
        u"HalvinUI::onPrepareShowMainUI, post message MSG_SHOW_MAIN_UI to main window.");
}

void HalvinUI::onDecompressFinish() {
    SetupLog::write(
        u"HalvinUI::onDecompressFinish, post message MSG_DECOMPRESS_FINISH to main window.");
}

void HalvinUI::onQuitSetup() {
    SetupLog::write(u"HalvinUI::onQuitSetup, post message MSG_QUIT_SETUP to main window.");
}
