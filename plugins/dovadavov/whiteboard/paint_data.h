#pragma once
// One paint of a frame on the wire: its id and its compressed paint stream.
#include <string>

#include "plugins/dovadavov/whiteboard/zq_pack.h"

struct PaintData : Marshallable {
    std::string paintId;
    std::string paintStream;  // at most 65535 bytes on the wire

    PaintData() = default;
    PaintData(std::string id, std::string stream)
        : paintId(std::move(id)), paintStream(std::move(stream)) {}
    PaintData(const PaintData&) = default;
    PaintData& operator=(const PaintData&) = default;

    void marshal(ZQPack& p) const override {
        p.pushVarstr(paintId);
        p.pushVarstr(paintStream);
    }
    void unmarshal(ZQUnPack& up) override {
        up.popVarstr(paintId);
        up.popVarstr(paintStream);
    }
    friend bool operator==(const PaintData& a, const PaintData& b) {
        return a.paintId == b.paintId && a.paintStream == b.paintStream;
    }
};
