#pragma once
// PaintPacket: one paint object on the wire and inside the compressed paint
// stream. A common part and one layout per group of draw types.
//
// Wire order (every draw type but 4): drawType u32, reserved u32 (1),
// frameId str, paintId str, color u32 (0xAARRGGBB, alpha 0xFF), penWidth u8,
// the body of the draw type, paintKind u8, itemId str, ownerUid u32.
// Text (4): drawType, reserved, frameId, paintId, color, penWidth, startX,
// startY, endX, endY, text str (UTF-8), font block (block32 of 92 bytes),
// paintKind, itemId, ownerUid, textVersion i32, extra2 i32.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/dovadavov/whiteboard/zq_pack.h"

// The second word of every record: always written as this, ignored when read.
inline constexpr std::uint32_t kPaintPacketReserved = 1;

// Draw types with a layout: 0-4 and 8-20.
bool isPaintDrawType(std::uint32_t drawType);

struct PaintPacket {
    PaintPacket() = default;
    explicit PaintPacket(std::uint32_t type) : drawType(type) {}
    virtual ~PaintPacket();

    std::uint32_t drawType = 9999;                  // no layout
    std::uint32_t reserved = kPaintPacketReserved;  // the codec writes 1 whatever this holds
    std::string frameId;
    std::string paintId;
    std::uint32_t color = 0xFF0000;
    std::uint8_t penWidth = 0xFF;
    std::uint8_t paintKind = 0xFF;
    std::string itemId;
    std::uint32_t ownerUid = 0;
};

// 0: round rectangle.
struct PaintPacketRoundRect : PaintPacket {
    PaintPacketRoundRect() : PaintPacket(0) {}
    std::int32_t startX = -1, startY = -1, endX = -1, endY = -1;
    std::int32_t radiusX = 5, radiusY = 5;
    std::int32_t extra1 = 0, extra2 = 0;
};

// 1: ellipse, 9: rectangle.
struct PaintPacketRect : PaintPacket {
    explicit PaintPacketRect(std::uint32_t type = 9) : PaintPacket(type) {}
    std::int32_t startX = -1, startY = -1, endX = -1, endY = -1;
    std::int32_t extra1 = 0, extra2 = 0;
};

// 2: arrow, 10: line.
struct PaintPacketLine : PaintPacket {
    explicit PaintPacketLine(std::uint32_t type = 10) : PaintPacket(type) {}
    std::int32_t startX = -1, startY = -1, endX = -1, endY = -1;
};

// 3 and 8: strokes, 11: open polyline.
struct PaintPacketPoints : PaintPacket {
    explicit PaintPacketPoints(std::uint32_t type = 3) : PaintPacket(type) {}
    std::vector<ZQPoint> points;
};

// 12: circle.
struct PaintPacketCircle : PaintPacket {
    PaintPacketCircle() : PaintPacket(12) {}
    std::int32_t centreX = 0, centreY = 0, radius = 0;
    std::int32_t extra1 = 0, extra2 = 0;
};

// 13: square.
struct PaintPacketSquare : PaintPacket {
    PaintPacketSquare() : PaintPacket(13) {}
    std::int32_t left = 0, top = 0, side = 0;
    std::int32_t extra1 = 0, extra2 = 0;
};

// 14, 15: triangles (three corners).
struct PaintPacketTriangle : PaintPacket {
    explicit PaintPacketTriangle(std::uint32_t type = 14) : PaintPacket(type) {}
    std::array<ZQPoint, 3> corners{};
    std::int32_t extra1 = 0, extra2 = 0;
};

// 16, 17, 18: four-corner shapes.
struct PaintPacketQuad : PaintPacket {
    explicit PaintPacketQuad(std::uint32_t type = 16) : PaintPacket(type) {}
    std::array<ZQPoint, 4> corners{};
    std::int32_t extra1 = 0, extra2 = 0;
};

// 19, 20: point-list polygons.
struct PaintPacketPolygon : PaintPacket {
    explicit PaintPacketPolygon(std::uint32_t type = 19) : PaintPacket(type) {}
    std::vector<ZQPoint> points;
    std::int32_t extra1 = 0, extra2 = 0;
};

// 4: text.
struct PaintPacketText : PaintPacket {
    static constexpr std::size_t kFontBlockSize = 92;
    PaintPacketText() : PaintPacket(4) {}
    std::int32_t startX = 0, startY = 0, endX = 0, endY = 0;
    std::string text;
    std::array<std::uint8_t, kFontBlockSize> fontBlock{};
    std::int32_t textVersion = 0;
    std::int32_t extra2 = 0;
};

// A new record of the layout of that draw type; null when it has none. The
// caller owns it.
PaintPacket* createPaintPacket(std::uint32_t drawType);

// Writes the record; false for a null record, or for a draw type outside the
// table or a record of another layout than its draw type's (the common
// fields are then already written and the caller drops the buffer).
bool marshalPaintPacket(const PaintPacket* packet, ZQPack& pack);

// Reads one record; null for a null reader or an unknown draw type. Missing
// fields read as 0 or empty; the caller owns the record.
PaintPacket* unmarshalPaintPacket(ZQUnPack* unpack);
