#pragma once
// QvString: the framework's text, UTF-16 code units in a counted body from
// the pool that copies share until one of them is written to.
//
// A default-constructed string points to the shared null body; resize to 0
// or less gives the shared empty body. Both are static, never counted and
// never freed. Modifiers detach first: a shared or too small body is replaced
// by a private one of a grown capacity (needed units n: the body size
// 2n + 20 goes up by 16, 64 or 4096 bytes with that one bit then cleared), so
// a string that grows by a few units rarely moves. A length past
// INT_MAX - 8192 (by append or resize) ends the program as running out of
// memory does.
//
// Thread rules: counts are plain integers; a string, and every string that
// shares its body, belongs to one thread at a time. Hand a worker a copy
// before it starts.
#include <cstddef>

class QvString {
public:
    QvString();
    // Narrow text in the ANSI code page (UTF-8 here); length -1 runs to the
    // terminator. A null pointer gives the null string.
    QvString(const char* text, int length = -1);
    QvString(const char16_t* text, int length = -1);
    explicit QvString(char16_t unit);
    QvString(const QvString& other);
    QvString(QvString&& other) noexcept;
    ~QvString();
    QvString& operator=(const QvString& other);
    QvString& operator=(QvString&& other) noexcept;

    static QvString fromUtf8(const char* text, int length = -1);
    // Digits of the value in the base (2 to 36, lower-case letters); a
    // negative value has a '-' in base 10 and is read as unsigned in the
    // others. An unknown base gives an empty string.
    static QvString number(int value, int base = 10);

    void clear();

    int length() const;
    int capacity() const;
    bool isNull() const;
    bool isEmpty() const;
    // The code units, always terminated.
    const char16_t* utf16() const;
    // index must be inside the text.
    char16_t at(int index) const;

    bool operator==(const QvString& other) const;
    bool operator!=(const QvString& other) const { return !(*this == other); }
    // Null is the empty text.
    bool operator==(const char16_t* text) const;
    bool operator!=(const char16_t* text) const { return !(*this == text); }
    // The first differing code unit decides by its difference, else the lengths.
    int compare(const QvString& other) const;
    bool operator<(const QvString& other) const { return compare(other) < 0; }

    bool startsWith(const QvString& other) const;
    int indexOf(const QvString& text, int from = 0) const;
    int indexOf(char16_t unit, int from = 0) const;
    // A negative from counts from the end (-1: the last unit).
    int lastIndexOf(char16_t unit, int from = -1) const;

    // A result equal to the whole string shares its body.
    QvString left(int n) const;
    QvString right(int n) const;
    QvString mid(int position, int n = -1) const;

    QvString& append(const QvString& other);
    QvString& append(const char16_t* text);
    QvString& append(char16_t unit);
    // A private body of exactly that capacity; the text is cut to it.
    void reserve(int capacity);
    // n <= 0: the shared empty body. Units past the old length are not set.
    void resize(int n);
    // Every occurrence of before, left to right, not overlapping; an empty
    // before changes nothing.
    QvString& replace(const QvString& before, const QvString& after);
    // ASCII letters upper-cased; this string is not changed.
    QvString toUpper() const;

    struct Data;

private:
    explicit QvString(Data* d) : d_(d) {}
    void detachGrow(int needed);

    Data* d_;
};

// A name and its value.
struct QvStringPair {
    QvString name;
    QvString value;
};
