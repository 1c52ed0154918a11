/*
 * A tagged value whose type_ word holds a tag, a null bit and a reserved bit. Its payload_ bytes
 * hold either a scalar or object pointer directly, or a pointer to a pool-allocated copy of a
 * rectangle, point, size, string or quad. Assignment reuses an owned copy when both sides carry
 * the same tag, and otherwise clears and then clones. clear and the destructor free owned copies.
 * The strict toX(ok) accessors answer only for their own tag, while the argument-less conversions
 * widen between related tags.
 */
#include "installer/qvui/core/qvvariant.h"

#include <cstring>

#include "installer/qvui/core/qvmempool.h"

namespace {

// The heap-held tags are the enum range RectF to Quad. Any tag inside that range is freed by clear
// and cloned or reused by assignment.
bool owned(std::uint32_t tag) {
    return tag >= QvVariant::RectF && tag <= QvVariant::Quad;
}

// Bytes of an inline payload that an assignment copies.
std::size_t inlineBytes(std::uint32_t tag) {
    // Int, UInt and Float fall to the default of 4 bytes, as does the null tag.
    switch (tag) {
        case QvVariant::Char:
        case QvVariant::UChar:
        case QvVariant::Bool:
            return 1;
        case QvVariant::Double:
        case QvVariant::Int64:
        case QvVariant::UInt64:
        case QvVariant::Object:  // a pointer is 8 bytes here
            return 8;
        default:
            return 4;
    }
}

template <typename T>
void* copyOf(const void* from) {
    // Makes a pool-allocated copy constructed from the pointee.
    return qvNew<T>(*static_cast<const T*>(from));
}

// Callers pass only owned tags, so Quad is what reaches the default branch.
void* cloneOwned(std::uint32_t tag, const void* from) {
    switch (tag) {
        case QvVariant::RectF:
            return copyOf<QvRectF>(from);
        case QvVariant::Rect:
            return copyOf<QvRect>(from);
        case QvVariant::PointF:
            return copyOf<QvPointF>(from);
        case QvVariant::Point:
            return copyOf<QvPoint>(from);
        case QvVariant::SizeF:
            return copyOf<QvSizeF>(from);
        case QvVariant::Size:
            return copyOf<QvSize>(from);
        case QvVariant::String:
            return copyOf<QvString>(from);
        default:
            return copyOf<QvQuad>(from);
    }
}

template <typename T>
void assignOwned(void* to, const void* from) {
    *static_cast<T*>(to) = *static_cast<const T*>(from);
}

// Both sides already hold an object of this tag, so it is assigned in place with no allocation.
void reuseOwned(std::uint32_t tag, void* to, const void* from) {
    switch (tag) {
        case QvVariant::RectF:
            return assignOwned<QvRectF>(to, from);
        case QvVariant::Rect:
            return assignOwned<QvRect>(to, from);
        case QvVariant::PointF:
            return assignOwned<QvPointF>(to, from);
        case QvVariant::Point:
            return assignOwned<QvPoint>(to, from);
        case QvVariant::SizeF:
            return assignOwned<QvSizeF>(to, from);
        case QvVariant::Size:
            return assignOwned<QvSize>(to, from);
        case QvVariant::String:
            return assignOwned<QvString>(to, from);
        default:
            return assignOwned<QvQuad>(to, from);
    }
}

void freeOwned(std::uint32_t tag, void* p) {
    if (tag == QvVariant::String)
        qvDelete(static_cast<QvString*>(p));  // the string is released first
    else
        mp_free(p);  // plain records
}

}  // namespace

template <typename T>
void QvVariant::setInline(Type t, T v) {
    // A value wider than the payload fails to compile.
    static_assert(sizeof(T) <= sizeof payload_);
    std::memcpy(payload_, &v, sizeof v);
    setTag(t);
}

template <typename T>
T QvVariant::inlineAs() const {
    T v;
    std::memcpy(&v, payload_, sizeof v);
    return v;
}

template <typename T>
void QvVariant::setOwned(Type t, const T& v) {
    void* p = qvNew<T>(v);
    // The payload holds the pointer's bytes, and heap() reads them back.
    std::memcpy(payload_, &p, sizeof p);
    setTag(t);
}

// The result is meaningful only while the tag is an owned one.
void* QvVariant::heap() const {
    return inlineAs<void*>();
}

template <typename T>
T QvVariant::strictInline(Type t, bool* ok) const {
    // No conversion happens here: a mismatched tag gives T() and false through ok.
    const bool match = type() == t;
    if (ok) *ok = match;
    return match ? inlineAs<T>() : T();
}

template <typename T>
T QvVariant::strictOwned(Type t, bool* ok) const {
    const bool match = type() == t;
    if (ok) *ok = match;
    return match ? *static_cast<const T*>(heap()) : T();
}

// Constructors leave bit 30 alone; there is nothing before them to keep.
QvVariant::QvVariant() : type_(kNullBit) {}
QvVariant::QvVariant(char v) : type_(0) {
    setInline(Char, v);
}
QvVariant::QvVariant(unsigned char v) : type_(0) {
    setInline(UChar, v);
}
QvVariant::QvVariant(bool v) : type_(0) {
    setInline(Bool, v);
}
QvVariant::QvVariant(int v) : type_(0) {
    setInline(Int, v);
}
QvVariant::QvVariant(unsigned int v) : type_(0) {
    setInline(UInt, v);
}
QvVariant::QvVariant(double v) : type_(0) {
    setInline(Double, v);
}
QvVariant::QvVariant(float v) : type_(0) {
    setInline(Float, v);
}
// Both long and long long store as Int64, and the unsigned pair stores as UInt64.
QvVariant::QvVariant(long v) : type_(0) {
    setInline(Int64, static_cast<std::int64_t>(v));
}
QvVariant::QvVariant(long long v) : type_(0) {
    setInline(Int64, static_cast<std::int64_t>(v));
}
QvVariant::QvVariant(unsigned long v) : type_(0) {
    setInline(UInt64, static_cast<std::uint64_t>(v));
}
QvVariant::QvVariant(unsigned long long v) : type_(0) {
    setInline(UInt64, static_cast<std::uint64_t>(v));
}
// The pointer is an inline value, not an owned copy, so clear never frees the object.
QvVariant::QvVariant(QvRttiObject* object) : type_(0) {
    setInline(Object, object);
}
QvVariant::QvVariant(const QvRectF& v) : type_(0) {
    setOwned(RectF, v);
}
QvVariant::QvVariant(const QvRect& v) : type_(0) {
    setOwned(Rect, v);
}
QvVariant::QvVariant(const QvPointF& v) : type_(0) {
    setOwned(PointF, v);
}
QvVariant::QvVariant(const QvPoint& v) : type_(0) {
    setOwned(Point, v);
}
QvVariant::QvVariant(const QvSizeF& v) : type_(0) {
    setOwned(SizeF, v);
}
QvVariant::QvVariant(const QvSize& v) : type_(0) {
    setOwned(Size, v);
}
QvVariant::QvVariant(const QvString& v) : type_(0) {
    setOwned(String, v);
}
QvVariant::QvVariant(const QvQuad& v) : type_(0) {
    setOwned(Quad, v);
}

// Starting null gives operator= nothing to free.
QvVariant::QvVariant(const QvVariant& other) : type_(kNullBit) {
    *this = other;
}

QvVariant::~QvVariant() {
    clear();
}

QvVariant& QvVariant::operator=(const QvVariant& other) {
    if (this == &other) return *this;
    const std::uint32_t tag = other.type();
    // A different tag releases this side first. The same tag keeps its owned copy for reuse below.
    if (type() != tag) clear();
    if (owned(tag)) {
        if (type() == tag) {
            reuseOwned(tag, heap(), other.heap());
        } else {
            void* p = cloneOwned(tag, other.heap());
            std::memcpy(payload_, &p, sizeof p);
        }
    } else {
        // Only the tag's width is copied. After a tag change, clear has already zeroed the other
        // bytes.
        std::memcpy(payload_, other.payload_, inlineBytes(tag));
    }
    // The tag and null bit come from other, while the reserved bit stays this object's own.
    type_ = (other.type_ & ~kReservedBit) | (type_ & kReservedBit);
    return *this;
}

void QvVariant::clear() {
    // Frees first, then keeps only the reserved bit and marks the value null.
    if (owned(type())) freeOwned(type(), heap());
    std::memset(payload_, 0, sizeof payload_);
    type_ = (type_ & kReservedBit) | kNullBit;
}

char QvVariant::toChar(bool* ok) const {
    return strictInline<char>(Char, ok);
}
unsigned char QvVariant::toUChar(bool* ok) const {
    return strictInline<unsigned char>(UChar, ok);
}
bool QvVariant::toBool(bool* ok) const {
    return strictInline<bool>(Bool, ok);
}
int QvVariant::toInt(bool* ok) const {
    return strictInline<int>(Int, ok);
}
unsigned int QvVariant::toUInt(bool* ok) const {
    return strictInline<unsigned int>(UInt, ok);
}
double QvVariant::toDouble(bool* ok) const {
    return strictInline<double>(Double, ok);
}
float QvVariant::toFloat(bool* ok) const {
    return strictInline<float>(Float, ok);
}
std::int64_t QvVariant::toInt64(bool* ok) const {
    return strictInline<std::int64_t>(Int64, ok);
}
std::uint64_t QvVariant::toUInt64(bool* ok) const {
    return strictInline<std::uint64_t>(UInt64, ok);
}
QvRttiObject* QvVariant::toObject(bool* ok) const {
    return strictInline<QvRttiObject*>(Object, ok);
}
QvRectF QvVariant::toRectF(bool* ok) const {
    return strictOwned<QvRectF>(RectF, ok);
}
QvRect QvVariant::toRect(bool* ok) const {
    return strictOwned<QvRect>(Rect, ok);  // the default is the empty rectangle
}
QvPointF QvVariant::toPointF(bool* ok) const {
    return strictOwned<QvPointF>(PointF, ok);
}
QvPoint QvVariant::toPoint(bool* ok) const {
    return strictOwned<QvPoint>(Point, ok);
}
QvSizeF QvVariant::toSizeF(bool* ok) const {
    return strictOwned<QvSizeF>(SizeF, ok);
}
QvSize QvVariant::toSize(bool* ok) const {
    return strictOwned<QvSize>(Size, ok);
}
QvString QvVariant::toString(bool* ok) const {
    return strictOwned<QvString>(String, ok);
}
QvQuad QvVariant::toQuad(bool* ok) const {
    return strictOwned<QvQuad>(Quad, ok);
}

double QvVariant::toReal() const {
    switch (type()) {
        case Char:
            // Char is read as signed char, so a stored -1 gives -1.0. Bool gives its stored byte.
            return inlineAs<signed char>();
        case UChar:
        case Bool:
            return inlineAs<unsigned char>();
        case Int:
            return inlineAs<int>();
        case UInt:
            return inlineAs<unsigned int>();
        case Float:
            return inlineAs<float>();
        case Int64:
            return static_cast<double>(inlineAs<std::int64_t>());
        case UInt64:
            return static_cast<double>(inlineAs<std::uint64_t>());
        default:
            // Returns the double itself, or 0.0 for any other tag through the strict accessor.
            return toDouble();
    }
}

int QvVariant::toInt() const {
    switch (type()) {
        case Char:
            return inlineAs<signed char>();
        case UChar:
        case Bool:
            return inlineAs<unsigned char>();
        case UInt:
            return static_cast<int>(inlineAs<unsigned int>());
        case Double:
            return qvTruncate(inlineAs<double>());
        case Float:
            return qvTruncate(inlineAs<float>());
        case Int64:
            // Only the low 32 bits survive: 4294967301 gives 5, and 4294967295 gives -1.
            return static_cast<int>(static_cast<std::uint32_t>(inlineAs<std::int64_t>()));
        case UInt64:
            return static_cast<int>(static_cast<std::uint32_t>(inlineAs<std::uint64_t>()));
        default:
            // Returns Int itself, or 0 for any tag not listed.
            return toInt(nullptr);
    }
}

QvPoint QvVariant::toPoint() const {
    // Only PointF widens to a point. Any other tag except Point gives the default point.
    if (type() == PointF) return toPointF(nullptr).toPoint();
    return toPoint(nullptr);
}
QvPointF QvVariant::toPointF() const {
    // Point widens through QvPointF's constructor. Other tags except PointF give the default.
    if (type() == Point) return QvPointF(toPoint(nullptr));
    return toPointF(nullptr);
}
QvSize QvVariant::toSize() const {
    // Only SizeF narrows to a size. Other tags except Size give the default size.
    if (type() == SizeF) return toSizeF(nullptr).toSize();
    return toSize(nullptr);
}
QvSizeF QvVariant::toSizeF() const {
    if (type() == Size) return QvSizeF(toSize(nullptr));
    return toSizeF(nullptr);
}
QvRect QvVariant::toRect() const {
    // A RectF goes through its own toRect(). Any other tag except Rect gives the default
    // rectangle.
    if (type() == RectF) return toRectF().toRect();
    return toRect(nullptr);
}
