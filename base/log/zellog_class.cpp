/*
 * Streams values into one log statement. The constructor allocates a CZelLogStream with nothrow
 * new, and each operator<< forwards to it only when that allocation succeeded. A failed allocation
 * therefore makes the whole statement a no-op while chaining still works. Integers go through
 * appendSigned or appendUnsigned, floating values through appendNumber with six decimals, and
 * bools as words. The text is read back through GetResult or toUtf8String.
 */
#include <new>

#include "base/log/zellog.h"

CZelLog::CZelLog(const char* module, unsigned short level, const char* file, unsigned short line,
                 const char* function)
    : stream_(new (std::nothrow) CZelLogStream(module, level, file, line, function)) {}

CZelLog::~CZelLog() {
    delete stream_;
}

CZelLog& CZelLog::operator<<(const std::string& s) {
    if (stream_) *stream_ << s;
    return *this;
}
CZelLog& CZelLog::operator<<(char v) {
    // Cast through signed char so a char takes the signed path with the same value whatever the
    // platform's char signedness.
    if (stream_) stream_->appendSigned(static_cast<signed char>(v));
    return *this;
}
CZelLog& CZelLog::operator<<(unsigned char v) {
    if (stream_) stream_->appendSigned(v);
    return *this;
}
CZelLog& CZelLog::operator<<(short v) {
    if (stream_) stream_->appendSigned(v);
    return *this;
}
CZelLog& CZelLog::operator<<(unsigned short v) {
    if (stream_) stream_->appendUnsigned(v);
    return *this;
}
// long and unsigned long were 32-bit in the design; they print in full here.
CZelLog& CZelLog::operator<<(int v) {
    if (stream_) stream_->appendSigned(v);
    return *this;
}
CZelLog& CZelLog::operator<<(long v) {
    if (stream_) stream_->appendSigned(v);
    return *this;
}
CZelLog& CZelLog::operator<<(unsigned int v) {
    if (stream_) stream_->appendUnsigned(v);
    return *this;
}
CZelLog& CZelLog::operator<<(unsigned long v) {
    if (stream_) stream_->appendUnsigned(v);
    return *this;
}
CZelLog& CZelLog::operator<<(float v) {
    if (stream_) stream_->appendNumber("%0.6f", static_cast<double>(v));
    return *this;
}
CZelLog& CZelLog::operator<<(double v) {
    if (stream_) stream_->appendNumber("%0.6f", v);
    return *this;
}
CZelLog& CZelLog::operator<<(const char* s) {
    // A null text is skipped rather than passed on, so it adds nothing.
    if (stream_ && s) *stream_ << s;
    return *this;
}
CZelLog& CZelLog::operator<<(const void* p) {
    if (stream_ && p) *stream_ << p;
    return *this;
}
CZelLog& CZelLog::operator<<(long long v) {
    if (stream_) stream_->appendSigned(v);
    return *this;
}
CZelLog& CZelLog::operator<<(unsigned long long v) {
    if (stream_) stream_->appendUnsigned(v);
    return *this;
}
CZelLog& CZelLog::operator<<(bool v) {
    if (stream_) *stream_ << (v ? "true" : "false");
    return *this;
}

const unsigned short* CZelLog::GetResult() const {
    // Without a stream this gives an empty UTF-16 text, never null.
    return win::asUShort(stream_ ? stream_->buffer() : u"");
}

const std::string CZelLog::toUtf8String() const {
    return stream_ ? win::utf16ToUtf8(stream_->text()) : std::string();
}
