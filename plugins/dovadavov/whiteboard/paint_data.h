#pragma once
// One paint of a frame on the wire: its id and its compressed paint stream.
#include <string>

#include "plugins/dovadavov/whiteboard/zq_pack.h"

struct PaintData : Marshallable {
    std::string paint_id;
    std::string paint_stream;  // at most 65535 bytes on the wire

    PaintData() = default;
    PaintData(std::string id, std::string stream)
        : paint_id(std::move(id)), paint_stream(std::move(stream)) {}
    PaintData(const PaintData&) = default;
    PaintData& operator=(const PaintData&) = default;

    void marshal(ZQPack& p) const override {
        p.pushVarstr(paint_id);
        p.pushVarstr(paint_stream);
    }
    void unmarshal(ZQUnPack& up) override {
        up.popVarstr(paint_id);
        up.popVarstr(paint_stream);
    }
    friend bool operator==(const PaintData& a, const PaintData& b) {
        return a.paint_id == b.paint_id && a.paint_stream == b.paint_stream;
    }
};
