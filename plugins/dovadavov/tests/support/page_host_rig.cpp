#include "plugins/dovadavov/tests/support/page_host_rig.h"

namespace dovadavov_test {

namespace {

ClassroomRig::Options withHost(WHCanvasHost* host) {
    ClassroomRig::Options options;
    options.canvasHost = host;
    return options;
}

}  // namespace

PageHostRig::PageHostRig(orvtest::FakeWbServer* server)
    : rig(server, withHost(&factory)), item(std::make_unique<WHItem>(nullptr, nullptr)) {
    item->resize(kPageRect.size());
    item->setClass(rig.zq.get());
}

PageHostRig::~PageHostRig() {
    // The page host is the controller's parent now: the controller goes
    // first, then the widget with its policies.
    rig.zq.reset();
    item.reset();
}

}  // namespace dovadavov_test
