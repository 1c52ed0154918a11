/*
 * Formats wide printf-style messages and routes them to the data center's log, alert and debugger
 * output, mirroring each one to an optional observer tap. formatMessage does all the formatting.
 * OutputError and OutputWarning log with a prefix, call the tap and then raise the non-blocking
 * alert. debugPrint appends a line break and writes to the debugger output instead of the log,
 * while logLine logs and taps. The tap is a single atomic function pointer, so it can be swapped
 * from any thread while reports are being made.
 */
#include "base/datacenter/dc_error.h"

#include <atomic>
#include <cstdio>

#include "base/log/zellog.h"
#include "platform/win/alert.h"
#include "platform/win/debugout.h"

namespace Data {
namespace {

// Loaded with acquire and swapped with acq_rel, so a tap installed on one thread is seen by
// reporters on other threads; null means no observer.
std::atomic<OutputTap> g_tap{nullptr};

void tap(OutputKind kind, const std::u16string& text) {
    if (OutputTap t = g_tap.load(std::memory_order_acquire)) t(kind, text);
}

// Widens byte by byte through unsigned char, which suits the ASCII digits and hex letters that
// snprintf produces here.
void appendAscii(std::u16string& out, const char* s) {
    for (; *s; ++s) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*s)));
}

constexpr size_t kMaxUnits = 4095;

// The non-blocking alert stands in for a modal box: it never waits, so a
// report made under a table's edit lock cannot stall other threads.
void alert(const char16_t* caption, const std::u16string& text) {
    win::showAlert(caption, text);
}

}  // namespace

OutputTap setOutputTap(OutputTap t) {
    return g_tap.exchange(t, std::memory_order_acq_rel);
}

std::u16string formatMessage(const char16_t* f, va_list ap) {
    std::u16string out;
    if (!f) return out;
    // The loop stops once 4095 units are out, but a single %s can push past that, so the resize at
    // the end enforces the cap.
    while (*f && out.size() < kMaxUnits) {
        if (*f != u'%') {
            out.push_back(*f++);
            continue;
        }
        ++f;
        if (*f == u'%') {
            out.push_back(u'%');
            ++f;
            continue;
        }
        // Rebuilds a narrow snprintf pattern from the flags and width: for %05d with 42 the
        // pattern is %05d and the text is 00042.
        std::string pattern = "%";
        while (*f == u'0' || *f == u'-') pattern.push_back(static_cast<char>(*f++));
        while (*f >= u'0' && *f <= u'9') pattern.push_back(static_cast<char>(*f++));
        bool wide64 = false;
        // I64 and ll both select a 64-bit argument; a lone l is consumed and ignored.
        if (f[0] == u'I' && f[1] == u'6' && f[2] == u'4') {
            wide64 = true;
            f += 3;
        } else if (f[0] == u'l' && f[1] == u'l') {
            wide64 = true;
            f += 2;
        } else if (*f == u'l') {
            ++f;
        }
        // A format that ends in a bare % yields conversion 0, which writes nothing.
        const char16_t conv = *f ? *f++ : u'\0';
        char buf[64];
        switch (conv) {
            case u's': {
                const char16_t* s = va_arg(ap, const char16_t*);
                out += s ? s : u"(null)";
                break;
            }
            case u'd':
            case u'i':
            case u'u':
            case u'x':
            case u'X': {
                const char c = conv == u'i' ? 'd' : static_cast<char>(conv);
                if (wide64) {
                    pattern += "ll";
                    pattern.push_back(c);
                    std::snprintf(buf, sizeof buf, pattern.c_str(), va_arg(ap, unsigned long long));
                } else {
                    pattern.push_back(c);
                    std::snprintf(buf, sizeof buf, pattern.c_str(), va_arg(ap, unsigned int));
                }
                appendAscii(out, buf);
                break;
            }
            case u'\0':
                break;
            // Any other conversion letter is copied through as text and consumes no argument.
            default:
                out.push_back(conv);
                break;
        }
    }
    if (out.size() > kMaxUnits) out.resize(kMaxUnits);
    return out;
}

void logLine(const std::u16string& text) {
    ZELLOG("DataCenter", 1) << text;
    tap(OutputKind::Log, text);
}

namespace Error {

void OutputError(const char16_t* format, ...) {
    va_list ap;
    va_start(ap, format);
    const std::u16string msg = formatMessage(format, ap);
    va_end(ap);
    ZELLOG("DataCenter", 1) << u"Error: " << msg;
    tap(OutputKind::Error, msg);
    alert(u"内部开发版本调试错误", msg);
}

void OutputWarning(const char16_t* format, ...) {
    va_list ap;
    va_start(ap, format);
    const std::u16string msg = formatMessage(format, ap);
    va_end(ap);
    ZELLOG("DataCenter", 1) << u"Warning: " << msg;
    tap(OutputKind::Warning, msg);
    alert(u"内部开发版本调试警告", msg);
}

void debugPrint(const char16_t* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::u16string msg = formatMessage(format, ap);
    va_end(ap);
    // The line break is added only while there is room under the cap.
    for (const char16_t* e = u"\r\n"; *e && msg.size() < kMaxUnits; ++e) msg.push_back(*e);
    tap(OutputKind::Debug, msg);
    win::outputDebugStringW(msg);
}

}  // namespace Error
}  // namespace Data
