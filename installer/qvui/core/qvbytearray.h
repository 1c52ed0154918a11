#pragma once
// QvByteArray: raw bytes (resource contents, file data) in a counted body
// from the pool that copies share until one of them is written to; the 8-bit
// sibling of QvString, with the same null and empty bodies and growth rule
// (body bytes n + 20) and length bound. The bytes are always followed by a 0.
//
// Thread rules as for QvString: one thread at a time per shared body.
class QvByteArray {
public:
    QvByteArray();
    // A null pointer gives the null array; length -1 runs to the terminator.
    // Zero bytes give the empty array; otherwise the bytes are copied.
    QvByteArray(const char* bytes, int length = -1);
    QvByteArray(const QvByteArray& other);
    QvByteArray(QvByteArray&& other) noexcept;
    ~QvByteArray();
    QvByteArray& operator=(const QvByteArray& other);
    QvByteArray& operator=(QvByteArray&& other) noexcept;

    int length() const;
    int size() const { return length(); }
    int capacity() const;
    bool isNull() const;
    bool isEmpty() const;
    const char* constData() const;
    // Detaches first.
    char* data();

    // A private inline body of capacity = length, when shared or not inline.
    void detach();
    // A private body of exactly that capacity; the bytes are cut to it.
    void reserve(int capacity);
    // n <= 0: the shared empty body. A shared body, one too small, or one
    // more than twice as large as n (below the old length) is replaced by
    // a grown one. Bytes past the old length are not set.
    void resize(int n);

    struct Data;

private:
    Data* d_;
};
