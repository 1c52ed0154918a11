/*
 * Formats each inserted value with vsnprintf straight into the impl's window [start, end) and
 * moves pos past the new text. Every operator<< goes through impl::append, so the rules for
 * fitting and overflow live in one place. The impl owns the buffer only when the default
 * constructor allocated it.
 */
#include "base/newkornel/zelserialize.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/newkornel/zelstring.h"

namespace newkornel {

struct ZelSerialize::impl {
    impl(char* buffer, int size, bool owned)
        : storage(buffer),
          start(buffer),
          end(buffer + (size > 0 ? size : 0)),
          pos(buffer),
          owns(owned) {}
    virtual ~impl() {
        if (owns) delete[] storage;
    }

    // Appends at pos using at most end - pos bytes, the terminator included. Once pos reaches end,
    // every later call returns at once.
    void append(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (pos >= end) return;
        const std::size_t space = static_cast<std::size_t>(end - pos);
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(pos, space, fmt, ap);
        va_end(ap);
        // A format error writes a zero at pos and leaves the length as it was.
        if (n < 0) {
            *pos = 0;
        } else if (static_cast<std::size_t>(n) < space) {
            pos += n;
        } else {
            // Does not fit: the piece is dropped and the buffer is full.
            *pos = 0;
            // Example: with 8 bytes of which 5 are used, a 4-character piece makes vsnprintf
            // return 4, which is not below the 3 bytes left. The piece is wiped and length()
            // becomes 8.
            end[-1] = 0;
            pos = end;
        }
    }

    char* storage;
    char* start;
    char* end;
    char* pos;
    bool owns;
};

// A null buffer counts as size 0, so start, end and pos are all null and every append returns at
// once.
ZelSerialize::ZelSerialize(char* buffer, int size)
    : impl_(new impl(buffer, buffer ? size : 0, false)) {}
ZelSerialize::ZelSerialize() : impl_(new impl(new char[1024], 1024, true)) {}
ZelSerialize::~ZelSerialize() {
    delete impl_;
}

ZelSerialize& ZelSerialize::operator<<(char v) {
    impl_->append("%c", v);
    return *this;
}
ZelSerialize& ZelSerialize::operator<<(unsigned char v) {
    // Printed as a number, so 65 gives "65", unlike the char overload, which gives the character.
    impl_->append("%u", static_cast<unsigned>(v));
    return *this;
}
ZelSerialize& ZelSerialize::operator<<(short v) {
    impl_->append("%d", static_cast<int>(v));
    return *this;
}
ZelSerialize& ZelSerialize::operator<<(unsigned short v) {
    impl_->append("%u", static_cast<unsigned>(v));
    return *this;
}
ZelSerialize& ZelSerialize::operator<<(int v) {
    impl_->append("%d", v);
    return *this;
}
ZelSerialize& ZelSerialize::operator<<(unsigned int v) {
    impl_->append("%u", v);
    return *this;
}
ZelSerialize& ZelSerialize::operator<<(long v) {
    // Widened to long long so that one %lld matches whatever size long has.
    impl_->append("%lld", static_cast<long long>(v));
    return *this;
}
ZelSerialize& ZelSerialize::operator<<(unsigned long v) {
    impl_->append("%llu", static_cast<unsigned long long>(v));
    return *this;
}
ZelSerialize& ZelSerialize::operator<<(long long v) {
    impl_->append("%lld", v);
    return *this;
}
ZelSerialize& ZelSerialize::operator<<(unsigned long long v) {
    impl_->append("%llu", v);
    return *this;
}
ZelSerialize& ZelSerialize::operator<<(float v) {
    // Four decimals are printed: 2.5f gives "2.5000".
    impl_->append("%.4f", static_cast<double>(v));
    return *this;
}
ZelSerialize& ZelSerialize::operator<<(double v) {
    impl_->append("%.4lf", v);
    return *this;
}
ZelSerialize& ZelSerialize::operator<<(const char* v) {
    if (v) impl_->append("%s", v);
    return *this;
}
ZelSerialize& ZelSerialize::operator<<(const char16_t* v) {
    if (!v) return *this;
    // Converted before the buffer is looked at.
    const std::string narrow = ZelString::WideToMBCP(v, ZelString::CP_ACP);
    impl_->append("%s", narrow.c_str());
    return *this;
}
ZelSerialize& ZelSerialize::operator<<(const unsigned short* v) {
    return *this << reinterpret_cast<const char16_t*>(v);
}
ZelSerialize& ZelSerialize::operator<<(const void* v) {
    // Printed as at least eight hex digits, zero padded.
    impl_->append("%08llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(v)));
    return *this;
}
ZelSerialize& ZelSerialize::operator<<(bool v) {
    impl_->append("%s", v ? "true" : "false");
    return *this;
}

const char* ZelSerialize::data() const {
    return impl_->start;
}
const char* ZelSerialize::str() const {
    return impl_->start;
}
int ZelSerialize::length() const {
    return static_cast<int>(impl_->pos - impl_->start);
}
int ZelSerialize::size() const {
    return length();
}
void ZelSerialize::clear() {
    // Only moves pos back; the next insertion writes over the old text from the start.
    impl_->pos = impl_->start;
}

}  // namespace newkornel
