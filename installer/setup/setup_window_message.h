#pragma once
// The messages that HalvinUI posts to the installer's windows, and what they
// carry. A payload belongs to the posted message: the receiving window reads
// it while it handles the message, and it is freed with the message, also
// when the window has gone by then.
#include <string>

#include "installer/qvui/platform/qvwindow.h"

enum SetupWindowMessage : std::uint32_t {
    MSG_SETUP_EXIST = 1126,        // check window: another installer runs
    MSG_SHOW_MAIN_UI = 1128,       // check window: SetupPathPayload
    MSG_ZQ_RUNNING = 1129,         // main window: the client runs
    MSG_RETRY_DECOMPRESS = 1130,   // main window
    MSG_PROGRESS = 1131,           // main window: ProgressPayload
    MSG_DECOMPRESS_FINISH = 1132,  // main window
    MSG_QUIT_SETUP = 1133,         // main window: extraction failed
};

using SetupPathPayload = QvWindowPayloadOf<std::u16string>;

struct ProgressPayload : QvWindowPayload {
    ProgressPayload(double f, std::u16string t) : fraction(f), text(std::move(t)) {}
    double fraction;
    std::u16string text;
};
