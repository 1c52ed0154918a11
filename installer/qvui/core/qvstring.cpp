/*
 * QvString's bodies are managed here: every string points to a body, either one of two static
 * bodies (null and empty) or a pooled one from qvtext::allocBody, shared by copies through ref and
 * deref. Constructors convert or copy into a body of exact capacity; read-only operations work
 * straight on the body's length and units; modifiers go through detachGrow or reserve so they only
 * write to a body this string alone holds. Every body keeps a 0 unit after its length, which
 * utf16() relies on.
 */
#include "installer/qvui/core/qvstring.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "installer/qvui/core/qvtextbody_p.h"
#include "platform/win/strings.h"

struct QvString::Data : qvtext::Body<char16_t> {};

namespace {

using Body = QvString::Data;

// Two distinct static bodies, each pointing at its own terminator; isNull compares against
// g_null's address, so a null and an empty string differ only in which body they point to.
qvtext::StaticBody<char16_t> g_null = {{-1, 0, 0, &g_null.terminator}, 0};
qvtext::StaticBody<char16_t> g_empty = {{-1, 0, 0, &g_empty.terminator}, 0};

Body* nullBody() {
    return static_cast<Body*>(&g_null.body);
}
Body* emptyBody() {
    return static_cast<Body*>(&g_empty.body);
}

Body* newBody(long long capacity) {
    return static_cast<Body*>(qvtext::allocBody<char16_t>(capacity));
}

Body* copyOf(const char16_t* units, long long n, long long capacity) {
    Body* b = newBody(capacity);
    if (n > 0) std::memcpy(b->data, units, static_cast<std::size_t>(n) * sizeof(char16_t));
    b->length = static_cast<int>(n);
    b->data[n] = 0;
    return b;
}

Body* fromNarrow(const char* text, int length) {
    if (!text) return nullBody();
    const std::size_t bytes = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
    const std::u16string wide = win::utf8ToUtf16(std::string_view(text, bytes));
    // A UTF-8 text never has more code units than bytes.
    const long long capacity = static_cast<long long>(bytes > wide.size() ? bytes : wide.size());
    return copyOf(wide.data(), static_cast<long long>(wide.size()), capacity);
}

bool sameUnits(const char16_t* a, const char16_t* b, int n) {
    return n == 0 || std::memcmp(a, b, static_cast<std::size_t>(n) * sizeof(char16_t)) == 0;
}

}  // namespace

QvString::QvString() : d_(nullBody()) {}

QvString::QvString(const char* text, int length) : d_(fromNarrow(text, length)) {}

QvString::QvString(const char16_t* text, int length) {
    if (!text) {
        d_ = nullBody();
        return;
    }
    const long long n = length < 0 ? static_cast<long long>(win::u16len(text)) : length;
    d_ = copyOf(text, n, n);
}

QvString::QvString(char16_t unit) : d_(copyOf(&unit, 1, 1)) {}

QvString::QvString(const QvString& other) : d_(other.d_) {
    qvtext::ref<char16_t>(d_);
}

QvString::QvString(QvString&& other) noexcept : d_(other.d_) {
    other.d_ = nullBody();
}

QvString::~QvString() {
    qvtext::deref<char16_t>(d_);
}

// Counting the new body before dropping the old keeps self-assignment working: with other being
// this string the count goes up, then down, and the body survives.
QvString& QvString::operator=(const QvString& other) {
    qvtext::ref<char16_t>(other.d_);
    qvtext::deref<char16_t>(d_);
    d_ = other.d_;
    return *this;
}

QvString& QvString::operator=(QvString&& other) noexcept {
    if (this != &other) {
        qvtext::deref<char16_t>(d_);
        d_ = other.d_;
        other.d_ = nullBody();
    }
    return *this;
}

QvString QvString::fromUtf8(const char* text, int length) {
    return QvString(fromNarrow(text, length));
}

QvString QvString::number(int value, int base) {
    if (base < 2 || base > 36) return QvString(u"");
    char16_t digits[40];
    int n = 0;
    const bool negative = base == 10 && value < 0;
    // Example: value -26 in base 10 gives v = 26, digits collected backwards as '6', '2', then
    // '-', reversed to "-26"; in base 16 it is read as 4294967270 and gives "ffffffe6". Forty
    // units cover the longest result, 32 binary digits.
    unsigned long long v = negative ? 0ULL - static_cast<long long>(value)
                                    : static_cast<unsigned long long>(static_cast<unsigned>(value));
    do {
        digits[n++] = u"0123456789abcdefghijklmnopqrstuvwxyz"[v % static_cast<unsigned>(base)];
        v /= static_cast<unsigned>(base);
    } while (v);
    if (negative) digits[n++] = u'-';
    char16_t text[40];
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    return QvString(text, n);
}

void QvString::clear() {
    if (d_ == nullBody()) return;
    qvtext::deref<char16_t>(d_);
    d_ = nullBody();
}

int QvString::length() const {
    return d_->length;
}
int QvString::capacity() const {
    return d_->capacity;
}
bool QvString::isNull() const {
    return d_ == nullBody();
}
bool QvString::isEmpty() const {
    return d_->length == 0;
}
const char16_t* QvString::utf16() const {
    return d_->data;
}
char16_t QvString::at(int index) const {
    return d_->data[index];
}

bool QvString::operator==(const QvString& other) const {
    return d_->length == other.d_->length && sameUnits(d_->data, other.d_->data, d_->length);
}

bool QvString::operator==(const char16_t* text) const {
    const std::size_t n = win::u16len(text);
    return n == static_cast<std::size_t>(d_->length) && sameUnits(d_->data, text, d_->length);
}

int QvString::compare(const QvString& other) const {
    if (d_->data == other.d_->data && d_->length == other.d_->length) return 0;
    const int n = d_->length < other.d_->length ? d_->length : other.d_->length;
    for (int i = 0; i < n; ++i)
        if (d_->data[i] != other.d_->data[i]) return int{d_->data[i]} - int{other.d_->data[i]};
    return d_->length - other.d_->length;
}

bool QvString::startsWith(const QvString& other) const {
    // A null string starts only with a null one, and an empty one only with an empty or null one,
    // so empty.startsWith(null) is true but null.startsWith(empty) is false.
    if (isNull()) return other.isNull();
    if (d_->length == 0) return other.d_->length == 0;
    return other.d_->length <= d_->length && sameUnits(d_->data, other.d_->data, other.d_->length);
}

int QvString::indexOf(const QvString& text, int from) const {
    if (from < 0) from = 0;
    // An empty needle is found at from inside a non-empty text, but never in an empty text.
    if (d_->length == 0 || from >= d_->length) return -1;
    const int n = text.d_->length;
    for (int i = from; i + n <= d_->length; ++i)
        if (sameUnits(d_->data + i, text.d_->data, n)) return i;
    return -1;
}

int QvString::indexOf(char16_t unit, int from) const {
    if (from < 0) from = 0;
    for (int i = from; i < d_->length; ++i)
        if (d_->data[i] == unit) return i;
    return -1;
}

int QvString::lastIndexOf(char16_t unit, int from) const {
    if (d_->length == 0) return -1;
    // Example: length 5 and from -1 start at 4, the last unit; from -7 becomes -2, so the loop
    // never runs and -1 is returned.
    if (from < 0) from += d_->length;
    if (from >= d_->length) from = d_->length - 1;
    for (int i = from; i >= 0; --i)
        if (d_->data[i] == unit) return i;
    return -1;
}

QvString QvString::left(int n) const {
    // An n out of range returns the whole string sharing its body; n == 0 gives a newly allocated
    // empty, non-null string.
    if (n < 0 || n >= d_->length) return *this;
    return QvString(copyOf(d_->data, n, n));
}

QvString QvString::right(int n) const {
    if (n < 0 || n >= d_->length) return *this;
    return QvString(copyOf(d_->data + (d_->length - n), n, n));
}

QvString QvString::mid(int position, int n) const {
    if (isNull() || position >= d_->length) return QvString();
    // A negative position shortens a non-negative n by the part before the start. Example: length
    // 10, mid(-3, 5) gives n = 2 from position 0; mid(-3, 2) gives null.
    if (position < 0) {
        if (n >= 0) {
            n += position;
            if (n <= 0) return QvString();
        }
        position = 0;
    }
    if (n < 0 || n > d_->length - position) n = d_->length - position;
    if (n == 0) return QvString();
    if (position == 0 && n == d_->length) return *this;
    return QvString(copyOf(d_->data + position, n, n));
}

void QvString::reserve(int capacity) {
    if (capacity < 0) capacity = 0;
    // A body held only here whose units live inline is resized in place by mp_realloc; the data
    // pointer is refreshed because the block may have moved.
    if (!d_->isShared() && d_->isInline()) {
        auto* b = static_cast<Body*>(mp_realloc(d_, qvtext::bodyBytes<char16_t>(capacity)));
        if (!b) qvtext::outOfMemory();
        b->data = b->inlineUnits();
        b->capacity = capacity;
        if (b->length > capacity) b->length = capacity;
        b->data[b->length] = 0;
        d_ = b;
        return;
    }
    const int n = d_->length < capacity ? d_->length : capacity;
    Body* b = copyOf(d_->data, n, capacity);
    qvtext::deref<char16_t>(d_);
    d_ = b;
}

void QvString::detachGrow(int needed) {
    // Example: a private body of capacity 20 needing 15 stays; needing 21, or any need on a shared
    // body, reallocates to qvtext::grownCapacity(needed).
    if (d_->isShared() || d_->capacity < needed)
        reserve(static_cast<int>(qvtext::grownCapacity(needed, sizeof(char16_t))));
}

namespace {
int sumOf(int a, int b) {
    return qvtext::checkedLength(static_cast<long long>(a) + b);
}
}  // namespace

QvString& QvString::append(const QvString& other) {
    if (other.isNull()) return *this;
    if (isNull()) return *this = other;
    if (other.d_->length == 0) return *this;
    const QvString keep(other);  // other may be this string
    const int old = d_->length;
    const int n = sumOf(old, keep.d_->length);
    detachGrow(n);
    std::memcpy(d_->data + old, keep.d_->data,
                static_cast<std::size_t>(keep.d_->length) * sizeof(char16_t));
    d_->length = n;
    d_->data[n] = 0;
    return *this;
}

QvString& QvString::append(const char16_t* text) {
    return append(QvString(text));
}

QvString& QvString::append(char16_t unit) {
    const int n = sumOf(d_->length, 1);
    detachGrow(n);
    d_->data[n - 1] = unit;
    d_->length = n;
    d_->data[n] = 0;
    return *this;
}

void QvString::resize(int n) {
    // Any size of zero or less switches to the static empty body, even from a null string.
    if (n <= 0) {
        qvtext::deref<char16_t>(d_);
        d_ = emptyBody();
        return;
    }
    detachGrow(qvtext::checkedLength(n));
    d_->length = n;
    d_->data[n] = 0;
}

QvString& QvString::replace(const QvString& before, const QvString& after) {
    const int n = before.d_->length;
    if (n == 0) return *this;
    QvString out;
    int start = 0;
    // Each search starts after the previous match, so matches never overlap. Example: "aaa" with
    // "aa" replaced by "b" gives "ba".
    for (int i = indexOf(before, 0); i >= 0; i = indexOf(before, start)) {
        out.append(mid(start, i - start));
        out.append(after);
        start = i + n;
    }
    // start stays 0 only when nothing matched, since any match moves it past the match; the string
    // then keeps its body.
    if (start == 0) return *this;
    out.append(mid(start));
    return *this = out;
}

QvString QvString::toUpper() const {
    if (isNull()) return QvString();
    Body* b = copyOf(d_->data, d_->length, d_->length);
    for (int i = 0; i < b->length; ++i)
        if (b->data[i] >= u'a' && b->data[i] <= u'z')
            b->data[i] = static_cast<char16_t>(b->data[i] - u'a' + u'A');
    return QvString(b);
}
