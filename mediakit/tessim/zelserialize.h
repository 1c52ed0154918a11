#pragma once
// zel::ZelSerialize builds one line of text in a fixed byte buffer with
// operator<<. The buffer never grows: a value that does not fit is dropped
// and the serializer is full (length() is the whole buffer) until clear();
// the text written before stays, followed by a zero byte.
#include "mediakit/tessim/tessim_api.h"
#include "mediakit/tessim/zellock.h"

namespace newkornel {
class ZelSerialize;
}

namespace zel {

class TESSIM_API ZelSerialize : noncopyable {
public:
    // An owned buffer of 1024 bytes.
    ZelSerialize();
    // The caller's buffer, which must outlive the serializer; a length of 0
    // or less takes no text.
    ZelSerialize(char* buffer, int length);
    virtual ~ZelSerialize();

    ZelSerialize& operator<<(const char* v);
    // UTF-16 text, converted to the active code page; null appends nothing.
    ZelSerialize& operator<<(const char16_t* v);
    ZelSerialize& operator<<(bool v);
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
    ZelSerialize& operator<<(float v);   // four decimals
    ZelSerialize& operator<<(double v);  // four decimals
    // Sixteen lower-case hexadecimal digits: the whole 64-bit pointer.
    ZelSerialize& operator<<(const void* v);

    void clear();
    const char* str() const;
    const char* data() const;
    int length() const;
    int size() const;

private:
    newkornel::ZelSerialize* impl_;
};

}  // namespace zel
