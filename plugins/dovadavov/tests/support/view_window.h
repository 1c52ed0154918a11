#pragma once
// The classroom window opened the way the host opens it (a top-level window
// of the given size), and its view.
#include "plugins/dovadavov/core/wh_subwincallback.h"
#include "plugins/dovadavov/tests/support/core_host.h"
#include "plugins/dovadavov/window/wh_mainwidget.h"
#include "plugins/dovadavov/window/wh_view.h"

namespace dovadavov_test {

// Null when the window or its view did not come up.
inline WHView* openClassroomView(CoreHost& host, int width = 1188, int height = 832) {
    orvtest::ClassroomHost::WindowFields f;
    f.width = width;
    f.height = height;
    host.sendWindowPacket(0x80003, f);
    auto* windows = static_cast<WHSubWinCallback*>(host.root()->getSubWinCallback());
    WHMainWidget* main = windows ? windows->mainWidget() : nullptr;
    return main ? main->view() : nullptr;
}

}  // namespace dovadavov_test
