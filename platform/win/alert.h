#pragma once
// The non-blocking alert, in place of the message boxes libraries raise on
// damage they find: written to stderr, passed to the log sink that kornel
// installs, and kept by an AlertCapture while one exists. Never waits for a
// user and never calls back into the raiser.
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/platwin_api.h"

namespace win {

struct AlertRecord {
    std::u16string caption;
    std::u16string text;
};

PLATWIN_API void showAlert(std::u16string_view caption, std::u16string_view text);

// kornel routes alerts into the log through this; null removes it.
using AlertSink = void (*)(const char16_t* caption, const char16_t* text);
PLATWIN_API void setAlertSink(AlertSink sink);

// Collects the alerts raised while it lives (tests). Not nestable.
class PLATWIN_API AlertCapture {
public:
    AlertCapture();
    ~AlertCapture();
    AlertCapture(const AlertCapture&) = delete;
    AlertCapture& operator=(const AlertCapture&) = delete;
    std::vector<AlertRecord> alerts() const;
    std::size_t count() const;
};

}  // namespace win
