#pragma once
// QvVariant: one value of a fixed set of types, carried through named
// properties, item change notifications and animations.
//
// An 8-byte payload and a type word: bits 0-29 the tag, bit 30 reserved
// (kept by assignment on the destination), bit 31 null. Numbers and the
// object pointer (not owned) live in the payload; geometry values, strings
// and the four-value record are owned pool copies, which an assignment of
// the same tag reuses.
//
// Getters: the strict ones answer the value only for their exact tag, else
// zero (the QvRect one the empty rectangle) and false through ok. Converting
// forms exist for double (toReal), int, and between the integer and floating
// geometry of one kind: toInt(), toPoint(), toPointF(), toSize(), toSizeF()
// and toRect() without arguments convert; with the ok pointer they are strict.
#include <cstdint>

#include "installer/qvui/core/qvgeometry.h"
#include "installer/qvui/core/qvstring.h"

class QvRttiObject;

// The record of tag 18: four 32-bit values.
struct QvQuad {
    std::int32_t v[4] = {0, 0, 0, 0};
    bool operator==(const QvQuad&) const = default;
};

class QvVariant {
public:
    enum Type : std::uint32_t {
        Null = 0,
        Char = 1,
        UChar = 2,
        Bool = 3,
        Int = 4,
        UInt = 5,
        Double = 6,
        Float = 7,
        Int64 = 8,
        UInt64 = 9,
        Object = 10,
        RectF = 11,
        Rect = 12,
        PointF = 13,
        Point = 14,
        SizeF = 15,
        Size = 16,
        String = 17,
        Quad = 18,
    };

    QvVariant();
    QvVariant(char v);
    QvVariant(unsigned char v);
    QvVariant(bool v);
    QvVariant(int v);
    QvVariant(unsigned int v);
    QvVariant(double v);
    QvVariant(float v);
    QvVariant(long v);
    QvVariant(long long v);
    QvVariant(unsigned long v);
    QvVariant(unsigned long long v);
    QvVariant(QvRttiObject* object);
    QvVariant(const QvRectF& v);
    QvVariant(const QvRect& v);
    QvVariant(const QvPointF& v);
    QvVariant(const QvPoint& v);
    QvVariant(const QvSizeF& v);
    QvVariant(const QvSize& v);
    QvVariant(const QvString& v);
    QvVariant(const QvQuad& v);
    // A text pointer would otherwise become a bool: make a QvString.
    QvVariant(const char*) = delete;
    QvVariant(const char16_t*) = delete;
    QvVariant(const QvVariant& other);
    ~QvVariant();
    QvVariant& operator=(const QvVariant& other);

    // Frees an owned copy; the variant becomes null (bit 30 kept).
    void clear();

    Type type() const { return static_cast<Type>(type_ & kTagMask); }
    bool isNull() const { return (type_ & kNullBit) != 0; }

    char toChar(bool* ok = nullptr) const;
    unsigned char toUChar(bool* ok = nullptr) const;
    bool toBool(bool* ok = nullptr) const;
    int toInt(bool* ok) const;
    unsigned int toUInt(bool* ok = nullptr) const;
    double toDouble(bool* ok = nullptr) const;
    float toFloat(bool* ok = nullptr) const;
    std::int64_t toInt64(bool* ok = nullptr) const;
    std::uint64_t toUInt64(bool* ok = nullptr) const;
    QvRttiObject* toObject(bool* ok = nullptr) const;
    QvRectF toRectF(bool* ok = nullptr) const;
    QvRect toRect(bool* ok) const;
    QvPointF toPointF(bool* ok) const;
    QvPoint toPoint(bool* ok) const;
    QvSizeF toSizeF(bool* ok) const;
    QvSize toSize(bool* ok) const;
    QvString toString(bool* ok = nullptr) const;
    QvQuad toQuad(bool* ok = nullptr) const;

    // Every number tag converted (a char sign-extended, an unsigned char or
    // bool read as 0 to 255); other tags answer toDouble.
    double toReal() const;
    // Numbers converted, floating values truncated toward zero, 64-bit ones
    // cut to their low 32 bits; other tags answer the strict form.
    int toInt() const;
    QvPoint toPoint() const;    // also from a QvPointF, rounded
    QvPointF toPointF() const;  // also from a QvPoint
    QvSize toSize() const;      // also from a QvSizeF, rounded
    QvSizeF toSizeF() const;    // also from a QvSize
    QvRect toRect() const;      // also from a QvRectF (QvRectF::toRect)

private:
    static constexpr std::uint32_t kTagMask = 0x3FFFFFFF;
    static constexpr std::uint32_t kReservedBit = 0x40000000;
    static constexpr std::uint32_t kNullBit = 0x80000000;

    void setTag(Type t) { type_ = (type_ & kReservedBit) | t; }
    template <typename T>
    void setInline(Type t, T v);
    template <typename T>
    T inlineAs() const;
    template <typename T>
    void setOwned(Type t, const T& v);
    void* heap() const;
    template <typename T>
    T strictInline(Type t, bool* ok) const;
    template <typename T>
    T strictOwned(Type t, bool* ok) const;

    alignas(8) unsigned char payload_[8] = {};
    std::uint32_t type_;
};
