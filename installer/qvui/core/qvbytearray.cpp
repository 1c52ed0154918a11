/*
 * Implements QvByteArray over shared bodies. Copies share one body, taken with qvtext::ref and
 * released with qvtext::deref, and writers call detach or reserve to get a private body. Two
 * static bodies stand for the null array and the empty array, and they are told apart by address.
 * A moved-from array holds the null body.
 */
#include "installer/qvui/core/qvbytearray.h"

#include <cstring>

#include "installer/qvui/core/qvtextbody_p.h"

struct QvByteArray::Data : qvtext::Body<char> {};

namespace {

using Body = QvByteArray::Data;

qvtext::StaticBody<char> g_null = {{-1, 0, 0, &g_null.terminator}, 0};
qvtext::StaticBody<char> g_empty = {{-1, 0, 0, &g_empty.terminator}, 0};

Body* nullBody() {
    return static_cast<Body*>(&g_null.body);
}
Body* emptyBody() {
    return static_cast<Body*>(&g_empty.body);
}

// capacity must be at least n, because the terminator is written at data[n]; the length is stored
// as an int.
Body* copyOf(const char* bytes, long long n, long long capacity) {
    Body* b = static_cast<Body*>(qvtext::allocBody<char>(capacity));
    if (n > 0) std::memcpy(b->data, bytes, static_cast<std::size_t>(n));
    b->length = static_cast<int>(n);
    b->data[n] = 0;
    return b;
}

}  // namespace

QvByteArray::QvByteArray() : d_(nullBody()) {}

QvByteArray::QvByteArray(const char* bytes, int length) {
    if (!bytes) {
        d_ = nullBody();
        return;
    }
    // An explicit length is taken as it is, so data that begins with a zero
    // byte is kept.
    const long long n = length < 0 ? static_cast<long long>(std::strlen(bytes)) : length;
    d_ = n == 0 ? emptyBody() : copyOf(bytes, n, n);
}

QvByteArray::QvByteArray(const QvByteArray& other) : d_(other.d_) {
    qvtext::ref<char>(d_);
}

QvByteArray::QvByteArray(QvByteArray&& other) noexcept : d_(other.d_) {
    other.d_ = nullBody();
}

QvByteArray::~QvByteArray() {
    qvtext::deref<char>(d_);
}

QvByteArray& QvByteArray::operator=(const QvByteArray& other) {
    // Taking the other body before releasing this one keeps a self-assignment from releasing the
    // body it is about to keep.
    qvtext::ref<char>(other.d_);
    qvtext::deref<char>(d_);
    d_ = other.d_;
    return *this;
}

QvByteArray& QvByteArray::operator=(QvByteArray&& other) noexcept {
    if (this != &other) {
        qvtext::deref<char>(d_);
        d_ = other.d_;
        other.d_ = nullBody();
    }
    return *this;
}

int QvByteArray::length() const {
    return d_->length;
}
int QvByteArray::capacity() const {
    return d_->capacity;
}
bool QvByteArray::isNull() const {
    return d_ == nullBody();
}
bool QvByteArray::isEmpty() const {
    return d_->length == 0;
}
const char* QvByteArray::constData() const {
    return d_->data;
}
char* QvByteArray::data() {
    detach();
    return d_->data;
}

void QvByteArray::detach() {
    if (!d_->isShared() && d_->isInline()) return;
    Body* b = copyOf(d_->data, d_->length, d_->length);
    qvtext::deref<char>(d_);
    d_ = b;
}

void QvByteArray::reserve(int capacity) {
    if (capacity < 0) capacity = 0;
    if (!d_->isShared() && d_->isInline()) {
        auto* b = static_cast<Body*>(mp_realloc(d_, qvtext::bodyBytes<char>(capacity)));
        if (!b) qvtext::outOfMemory();
        b->data = b->inlineUnits();
        b->capacity = capacity;
        if (b->length > capacity) b->length = capacity;
        b->data[b->length] = 0;
        d_ = b;
        return;
    }
    // The copy keeps at most capacity bytes, so a 10-byte array reserved to 4 keeps its first 4.
    const int n = d_->length < capacity ? d_->length : capacity;
    Body* b = copyOf(d_->data, n, capacity);
    qvtext::deref<char>(d_);
    d_ = b;
}

void QvByteArray::resize(int n) {
    if (n <= 0) {
        qvtext::deref<char>(d_);
        d_ = emptyBody();
        return;
    }
    qvtext::checkedLength(n);
    if (d_ == nullBody()) {
        // The null body has no room, so a body of exactly n is made; its bytes are not set.
        d_ = copyOf(nullptr, 0, n);
    } else if (d_->isShared() || d_->capacity < n || (n < d_->length && n < d_->capacity / 2)) {
        reserve(static_cast<int>(qvtext::grownCapacity(n, 1)));
    }
    d_->length = n;
    d_->data[n] = 0;
}
