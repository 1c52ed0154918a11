/*
 * Turns a font record into its 92-byte wire block and back, and builds a record from a QFont.
 * toBytes and fromBytes use fixed offsets: five little-endian 32-bit words at 0 to 19, eight
 * single bytes at 20 to 27, and 32 UTF-16 units at 28 to 91, each with its low byte first. Because
 * every field has its own slot, fromBytes(toBytes(r)) gives back every field of r. The
 * pixel-height helpers touch only the word at offset 4 and leave the rest of the block as it was.
 */
#include "plugins/dovadavov/paint/font_record.h"

#include <cmath>

#include "plugins/dovadavov/canvas/screen_dpi.h"
#include "plugins/dovadavov/paint/mul_div.h"

namespace {

// Writes the two's-complement bits of v lowest byte first, so -1 becomes FF FF FF FF and 300
// becomes 2C 01 00 00; getI32 rebuilds the same value from those bytes.
void putI32(std::uint8_t* at, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

std::int32_t getI32(const std::uint8_t* at) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= std::uint32_t{at[i]} << (8 * i);
    return static_cast<std::int32_t>(u);
}

}  // namespace

FontRecord::Bytes FontRecord::toBytes() const {
    Bytes b{};
    putI32(&b[0], height);
    putI32(&b[4], width);
    putI32(&b[8], escapement);
    putI32(&b[12], orientation);
    putI32(&b[16], weight);
    const std::uint8_t small[8] = {italic,       underline,     strikeOut, charSet,
                                   outPrecision, clipPrecision, quality,   pitchAndFamily};
    for (int i = 0; i < 8; ++i) b[20 + i] = small[i];
    for (int i = 0; i < 32; ++i) {
        b[28 + 2 * i] = static_cast<std::uint8_t>(faceName[i] & 0xFF);
        b[29 + 2 * i] = static_cast<std::uint8_t>(faceName[i] >> 8);
    }
    return b;
}

FontRecord FontRecord::fromBytes(const Bytes& b) {
    FontRecord r;
    r.height = getI32(&b[0]);
    r.width = getI32(&b[4]);
    r.escapement = getI32(&b[8]);
    r.orientation = getI32(&b[12]);
    r.weight = getI32(&b[16]);
    r.italic = b[20];
    r.underline = b[21];
    r.strikeOut = b[22];
    r.charSet = b[23];
    r.outPrecision = b[24];
    r.clipPrecision = b[25];
    r.quality = b[26];
    r.pitchAndFamily = b[27];
    for (int i = 0; i < 32; ++i)
        r.faceName[i] = static_cast<char16_t>(b[28 + 2 * i] | (b[29 + 2 * i] << 8));
    return r;
}

int screenDpiX() {
    const long dpi = std::lround(classroomScreenDpiX());
    // A DPI that rounds to zero or below falls back to 96.
    return dpi > 0 ? static_cast<int>(dpi) : 96;
}

FontRecord fontRecordFromQFont(const QFont& font) {
    int pixels = font.pixelSize();
    // Qt reports a pixel size of -1 for a font given in points, so the points are converted here:
    // 12 points at 96 DPI gives mulDiv(12, 96, 72) = 16 pixels. An overflowing mulDiv returns -1,
    // and the next line clamps that to 0.
    if (pixels <= 0)
        pixels = mulDiv(static_cast<int>(std::lround(font.pointSizeF())), screenDpiX(), 72);
    if (pixels < 0) pixels = 0;
    FontRecord r;
    r.height = -pixels;
    r.width = pixels;
    r.weight = font.weight();
    r.italic = font.italic() ? 1 : 0;
    r.underline = font.underline() ? 1 : 0;
    r.strikeOut = font.strikeOut() ? 1 : 0;
    const QString family = font.family();
    // At most 31 units are copied, so faceName[31] stays 0 and the name always ends in a NUL.
    const qsizetype n = family.size() < 31 ? family.size() : 31;
    for (qsizetype i = 0; i < n; ++i) r.faceName[i] = family.at(i).unicode();
    return r;
}

int fontBlockPixelHeight(const FontRecord::Bytes& block) {
    return getI32(&block[4]);
}

void setFontBlockPixelHeight(FontRecord::Bytes& block, int pixels) {
    putI32(&block[4], pixels);
}
