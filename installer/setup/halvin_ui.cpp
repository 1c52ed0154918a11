/*
 * Keeps one bridge object per process and connects the controller to the two installer windows.
 * The two show methods create a window, give it the controller, show it and then publish its
 * native handle in an atomic. Every other method only reads one of those handles and posts a
 * message to it, which lets worker threads call them. Status messages go to the main window,
 * except MSG_SETUP_EXIST and MSG_SHOW_MAIN_UI, which go to the check window.
 */
#include "installer/setup/halvin_ui.h"

#include <memory>
#include <mutex>

#include "installer/qvui/platform/qvwinmessages.h"
#include "installer/setup/setup_log.h"
#include "installer/setup/setup_window_message.h"
#include "installer/setup/zq_check_window.h"
#include "installer/setup/zq_player_main_window.h"

namespace {

// Serializes instance() and destroyInstance(), so two first calls on different threads still make
// only one object.
std::mutex g_mutex;
std::unique_ptr<HalvinUI> g_instance;

}  // namespace

HalvinUI* HalvinUI::instance() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Created lazily, so the first caller decides when the bridge comes to life; after
    // destroyInstance() the next call makes a fresh one.
    if (!g_instance) g_instance = std::make_unique<HalvinUI>();
    return g_instance.get();
}

void HalvinUI::destroyInstance() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_instance.reset();
}

void HalvinUI::showCheckWindow() {
    // Deleted by the framework once its native window is gone.
    auto* window = new ZQCheckWindow;
    window->setBridge(this);
    window->setController(controller());
    window->show(qvwin::SW_SHOWNORMAL);
    // Stored only after show() returns; until then checkWindowHandle() is null for any thread
    // posting to it.
    checkHandle_.store(window->winId());
}

void HalvinUI::showSetupMainUI(const std::u16string& path) {
    SetupLog::write(u"HalvinUI::showSetupMainUI, setup path is %s", path.c_str());
    auto* window = new ZQPlayerMainWindow;
    window->setPath(path);
    window->setController(controller());
    window->show(qvwin::SW_SHOWNORMAL);
    // Same order as the check window: mainWindowHandle() stays null until the window has been
    // shown.
    mainHandle_.store(window->winId());
}

void HalvinUI::onShowRetryUI() {
    SetupLog::write(u"HalvinUI::onShowRetryUI, post message MSG_RETRY_DECOMPRESS to main window.");
    qvPostWindowMessage(mainWindowHandle(), MSG_RETRY_DECOMPRESS);
}

void HalvinUI::onShowZQRunning() {
    SetupLog::write(u"HalvinUI::onShowZQRunning, post message MSG_ZQ_RUNNING to main window.");
    qvPostWindowMessage(mainWindowHandle(), MSG_ZQ_RUNNING);
}

void HalvinUI::onShowSetupExist() {
    SetupLog::write(u"HalvinUI::onShowSetupExist, post message MSG_SETUP_EXIST to check window.");
    qvPostWindowMessage(checkWindowHandle(), MSG_SETUP_EXIST);
}

void HalvinUI::onProgress(double fraction, const std::u16string& text) {
    // The fraction and text are moved into a payload owned by the message, because the caller's
    // string may be gone by the time the main window handles it.
    qvPostWindowMessage(mainWindowHandle(), MSG_PROGRESS, 0, 0,
                        std::make_unique<ProgressPayload>(fraction, text));
}

// Count updates are ignored here; the window's progress changes only through onProgress.
void HalvinUI::onProgressCount(int, int) {}

void HalvinUI::onPrepareShowMainUI(const std::u16string& path) {
    // The text names the main window, the message goes to the check window,
    // which opens the main window.
    SetupLog::write(
        u"HalvinUI::onPrepareShowMainUI, post message MSG_SHOW_MAIN_UI to main window.");
    qvPostWindowMessage(checkWindowHandle(), MSG_SHOW_MAIN_UI, 0, 0,
                        std::make_unique<SetupPathPayload>(path));
}

void HalvinUI::onDecompressFinish() {
    SetupLog::write(
        u"HalvinUI::onDecompressFinish, post message MSG_DECOMPRESS_FINISH to main window.");
    qvPostWindowMessage(mainWindowHandle(), MSG_DECOMPRESS_FINISH);
}

void HalvinUI::onQuitSetup() {
    SetupLog::write(u"HalvinUI::onQuitSetup, post message MSG_QUIT_SETUP to main window.");
    qvPostWindowMessage(mainWindowHandle(), MSG_QUIT_SETUP);
}
