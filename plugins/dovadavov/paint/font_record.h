#pragma once
// The 92-byte font record that text paints carry: the Windows font record
// layout (five i32, eight u8, a 32-unit UTF-16 face name), written
// little-endian field by field. Its second word holds the font's pixel
// height, where the original layout has the character width.
#include <QFont>
#include <array>
#include <cstdint>

struct FontRecord {
    std::int32_t height = 0;  // negative: character height in pixels
    std::int32_t width = 0;   // here: the pixel height
    std::int32_t escapement = 0;
    std::int32_t orientation = 0;
    std::int32_t weight = 0;  // 100 to 900, 400 normal, 700 bold
    std::uint8_t italic = 0;
    std::uint8_t underline = 0;
    std::uint8_t strikeOut = 0;
    std::uint8_t charSet = 1;  // the default character set
    std::uint8_t outPrecision = 0;
    std::uint8_t clipPrecision = 0;
    std::uint8_t quality = 0;
    std::uint8_t pitchAndFamily = 0;
    char16_t faceName[32] = {};  // NUL-terminated, at most 31 units

    static constexpr std::size_t kSize = 92;
    using Bytes = std::array<std::uint8_t, kSize>;

    Bytes toBytes() const;
    static FontRecord fromBytes(const Bytes& bytes);
};
static_assert(sizeof(FontRecord) == FontRecord::kSize, "the record has no padding");

// The record of a font at a pixel height (the font's own pixel size, or its
// point size at the screen's logical DPI when it has none). A family name
// longer than the record's 31 units is cut there.
FontRecord fontRecordFromQFont(const QFont& font);
// The pixel height that a font block carries (its second word).
int fontBlockPixelHeight(const FontRecord::Bytes& block);
void setFontBlockPixelHeight(FontRecord::Bytes& block, int pixels);

// The logical horizontal DPI fonts are sized by (classroomScreenDpiX),
// rounded.
int screenDpiX();
