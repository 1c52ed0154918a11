// kornel's serializer (compiled in, hidden) under tessim's name; only the
// pointer form differs: tessim prints all sixteen digits.
#include "mediakit/tessim/zelserialize.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "base/newkornel/zelserialize.h"

namespace zel {

// impl_ is owned by this wrapper: it is made here and deleted once by the destructor. The class is
// noncopyable, so no two wrappers ever share one implementation.
ZelSerialize::ZelSerialize() : impl_(new newkornel::ZelSerialize()) {}
// The buffer and length go to the implementation unchanged; this wrapper adds no checks of its
// own.
ZelSerialize::ZelSerialize(char* buffer, int length)
    : impl_(new newkornel::ZelSerialize(buffer, length)) {}
ZelSerialize::~ZelSerialize() {
    delete impl_;
}

// Each operator<< appends through the implementation and returns *this, so s << a << b appends a,
// then b.
ZelSerialize& ZelSerialize::operator<<(const char* v) {
    *impl_ << v;
    return *this;
}
ZelSerialize& ZelSerialize::operator<<(const char16_t* v) {
    *impl_ << v;
    return *this;
}
ZelSerialize& ZelSerialize::operator<<(bool v) {
    *impl_ << v;
    return *this;
}
ZelSerialize& ZelSerialize::operator<<(char v) {
    *impl_ << v;
    return *this;
}
ZelSerialize& ZelSerialize::operator<<(unsigned char v) {
    *impl_ << v;
    return *this;
}
ZelSerialize& ZelSerialize::operator<<(short v) {
    *impl_ << v;
    return *this;
}
ZelSerialize& ZelSerialize::operator<<(unsigned short v) {
    *impl_ << v;
    return *this;
}
ZelSerialize& ZelSerialize::operator<<(int v) {
    *impl_ << v;
    return *this;
}
ZelSerialize& ZelSerialize::operator<<(unsigned int v) {
    *impl_ << v;
    return *this;
}
ZelSerialize& ZelSerialize::operator<<(long v) {
    *impl_ << v;
    return *this;
}
ZelSerialize& ZelSerialize::operator<<(unsigned long v) {
    *impl_ << v;
    return *this;
}
ZelSerialize& ZelSerialize::operator<<(long long v) {
    *impl_ << v;
    return *this;
}
ZelSerialize& ZelSerialize::operator<<(unsigned long long v) {
    *impl_ << v;
    return *this;
}
ZelSerialize& ZelSerialize::operator<<(float v) {
    *impl_ << v;
    return *this;
}
ZelSerialize& ZelSerialize::operator<<(double v) {
    *impl_ << v;
    return *this;
}
ZelSerialize& ZelSerialize::operator<<(const void* v) {
    // The value widened as a signed number, zero-padded to the pointer's width.
    char text[24];
    // Going through int64_t to uint64_t keeps a 64-bit pointer's bits, and %016 pads on the left:
    // 0x1a2b prints as 0000000000001a2b. text[24] holds the 16 digits and the terminator.
    std::snprintf(
        text, sizeof text, "%016" PRIx64,
        static_cast<std::uint64_t>(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(v))));
    *impl_ << static_cast<const char*>(text);
    return *this;
}

// These members only forward, so what they report is decided by the implementation's buffer state.
void ZelSerialize::clear() {
    impl_->clear();
}
const char* ZelSerialize::str() const {
    return impl_->str();
}
const char* ZelSerialize::data() const {
    return impl_->data();
}
int ZelSerialize::length() const {
    return impl_->length();
}
int ZelSerialize::size() const {
    return impl_->size();
}

}  // namespace zel
