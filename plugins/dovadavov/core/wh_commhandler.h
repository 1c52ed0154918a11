#pragma once
// The host's commands (key 1 of the host link) and window packets (key 3):
// class data in, class start and stop, web API answers and the sub-window.
// Answers nothing to the host. Keeps no state between calls.
#include <cstdint>

#include "plugins/dovadavov/core/wh_interfaces.h"

class WHObject;

class WHCommHandler : public IWHHandler {
public:
    // "pptsize" above this is refused: no courseware has that many pages.
    static constexpr std::uint32_t kMaxPptPages = 1000;

    explicit WHCommHandler(WHObject* owner) : owner_(owner) {}

    void onServer(int key, ZQUnPack& unpack) override;
    void onComm(const JsonValue& root) override;

private:
    WHObject* owner_;
};
