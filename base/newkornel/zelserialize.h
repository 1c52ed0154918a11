#pragma once
// Builds one line of text in a fixed byte buffer with operator<<. The buffer
// never grows: a piece that does not fit is dropped and the serializer is full
// (length() reports the whole buffer) until clear(). The text is followed by
// a zero byte after every insertion that fits.
#include "base/kornel_api.h"
#include "base/newkornel/zellock.h"

namespace newkornel {

class KORNEL_API ZelSerialize : noncopyable {
public:
    // Writes into the caller's buffer, which must outlive the serializer. A
    // size of 0 or less takes no text.
    ZelSerialize(char* buffer, int size);
    // Owns a buffer of 1024 bytes.
    ZelSerialize();
    virtual ~ZelSerialize();

    ZelSerialize& operator<<(char v);
    ZelSerialize& operator<<(unsigned char v);
    ZelSerialize& operator<<(short v);
    ZelSerialize& operator<<(unsigned short v);
    ZelSerialize& operator<<(int v);
    ZelSerialize& operator<<(unsigned int v);
    ZelSerialize& operator<<(long v);
    ZelSerialize& operator<<(unsigned long v);
    ZelSerialize& operator<<(long long v);
    ZelSerialize& operator<<(unsigned long long v);
    ZelSerialize& operator<<(float v);
    ZelSerialize& operator<<(double v);
    ZelSerialize& operator<<(const char* v);
    // UTF-16 text, converted to the ANSI code page; a null pointer appends nothing.
    ZelSerialize& operator<<(const char16_t* v);
    ZelSerialize& operator<<(const unsigned short* v);
    ZelSerialize& operator<<(const void* v);
    ZelSerialize& operator<<(bool v);

    const char* data() const;
    const char* str() const;
    int length() const;
    int size() const;
    void clear();

    struct impl;

private:
    impl* impl_;
};

}  // namespace newkornel
