#pragma once
// The classroom on screen without its window: the class controller over
// the real whiteboard client (ClassroomRig), the canvas factory as its
// canvas host and a page host widget of 960 x 720 holding the controller
// (frame 20000 x 15000).
//
//   orvtest::FakeWbServer server;
//   scriptRoom(server);
//   PageHostRig r(&server);
//   ASSERT_TRUE(r.rig.login());
#include <memory>

#include "plugins/dovadavov/canvas/wh_canvas_factory.h"
#include "plugins/dovadavov/canvas/wh_item.h"
#include "plugins/dovadavov/tests/support/classroom_rig.h"

namespace dovadavov_test {

class PageHostRig {
public:
    // A local lesson without server.
    PageHostRig() : PageHostRig(nullptr) {}
    explicit PageHostRig(orvtest::FakeWbServer* server);
    ~PageHostRig();
    PageHostRig(const PageHostRig&) = delete;
    PageHostRig& operator=(const PageHostRig&) = delete;

    ZQClass* zq() const { return rig.zq.get(); }

    // Declared in this order: the factory outlives the controller's pages
    // (it owns their canvases), the page host goes after the controller.
    WHCanvasFactory factory;
    ClassroomRig rig;
    std::unique_ptr<WHItem> item;
};

}  // namespace dovadavov_test
