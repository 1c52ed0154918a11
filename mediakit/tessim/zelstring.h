#pragma once
// zel::ZelString: static text helpers (formatting into 2048 units, splitting,
// trimming, ASCII case, code pages, numbers, URL encoding, replacing,
// base64). A bare name takes and gives narrow std::string, the suffix A marks
// the narrow form too and W the wide (UTF-16) form. Code page 0 is the active
// ANSI code page (UTF-8 here), 65001 UTF-8, 936 GBK. Failures give empty
// results; no member throws.
#include <cstdarg>
#include <string>
#include <vector>

#include "mediakit/tessim/tessim_api.h"

namespace zel {

class TESSIM_API ZelString {
public:
    // printf into 2048 units: a text of 2048 units or more, or a bad format,
    // gives an empty string, never a cut one. In formatW %s is wide text and
    // %S narrow.
    static std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    static std::string formatA(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    static std::string format(const char* fmt, va_list args);
    static std::u16string formatW(const char16_t* fmt, ...);

    // At a separator text, empty pieces are dropped; at a separator
    // character they are kept, except after a final separator.
    static std::vector<std::string> split(const std::string& text, const std::string& sep);
    static std::vector<std::string> splitA(const std::string& text, const std::string& sep);
    static std::vector<std::u16string> splitW(const std::u16string& text,
                                              const std::u16string& sep);
    static std::vector<std::string> split(const std::string& text, char sep);
    static std::vector<std::string> splitA(const std::string& text, char sep);
    static std::vector<std::u16string> splitW(const std::u16string& text, char16_t sep);

    static std::string tolower(const std::string& text);
    static std::string tolowerA(const std::string& text);
    static std::u16string tolowerW(const std::u16string& text);
    static std::string toupper(const std::string& text);
    static std::string toupperA(const std::string& text);
    static std::u16string toupperW(const std::u16string& text);
    static std::string ltrim(const std::string& text);
    static std::string ltrimA(const std::string& text);
    static std::u16string ltrimW(const std::u16string& text);
    static std::string rtrim(const std::string& text);
    static std::string rtrimA(const std::string& text);
    static std::u16string rtrimW(const std::u16string& text);
    static std::string trim(const std::string& text);
    static std::string trimA(const std::string& text);
    static std::u16string trimW(const std::u16string& text);

    static std::string WideToMBCP(const std::u16string& text, unsigned codePage);
    static std::u16string MBCPToWide(const std::string& text, unsigned codePage);
    static std::string ToUTF8A(const std::string& text);
    static std::u16string ToUTF8W(const std::u16string& text);
    // Chosen by the argument alone: narrow is read as UTF-8, wide becomes UTF-8.
    static std::u16string UTF8ToWide(const std::string& text);
    static std::u16string WideToUTF8(const std::string& text);
    static std::string UTF8ToWide(const std::u16string& text);
    static std::string WideToUTF8(const std::u16string& text);

    // Numbers: decimal; double with six decimals; bool as "true" / "false".
    static std::string toString(bool v);
    static std::string toString(int v);
    static std::string toString(long v);
    static std::string toString(unsigned int v);
    static std::string toString(unsigned long v);
    static std::string toString(long long v);
    static std::string toString(unsigned long long v);
    static std::string toString(double v);
    static std::string toStringA(bool v);
    static std::string toStringA(int v);
    static std::string toStringA(long v);
    static std::string toStringA(unsigned int v);
    static std::string toStringA(unsigned long v);
    static std::string toStringA(long long v);
    static std::string toStringA(unsigned long long v);
    static std::string toStringA(double v);
    static std::u16string toStringW(bool v);
    static std::u16string toStringW(int v);
    static std::u16string toStringW(long v);
    static std::u16string toStringW(unsigned int v);
    static std::u16string toStringW(unsigned long v);
    static std::u16string toStringW(long long v);
    static std::u16string toStringW(unsigned long long v);
    static std::u16string toStringW(double v);
    // Texts: copies, wide ones converted to the active code page; null gives empty.
    static std::string toString(const std::string& text);
    static std::string toString(const char* text);
    static std::string toString(const char16_t* text);
    static std::string toString(const std::u16string& text);
    static std::string toStringA(const std::string& text, unsigned codePage = 0);
    static std::string toStringA(const char* text, unsigned codePage = 0);
    static std::u16string toStringW(const char* text, unsigned codePage = 0);
    static std::u16string toStringW(const std::string& text, unsigned codePage = 0);
    // The decimal prefix as atoi reads it, saturated at the int limits.
    static int toInt(const std::string& text);

    // Letters, digits and -_.~ kept, space as +, every other byte %XX; the
    // wide form encodes the UTF-8 bytes. urlDecode returns its argument.
    static std::string urlEncode(const std::string& text);
    static std::string urlEncodeA(const std::string& text);
    static std::u16string urlEncodeW(const std::u16string& text);
    static std::string urlDecode(const std::string& text);
    static std::string urlDecodeA(const std::string& text);
    static std::u16string urlDecodeW(const std::u16string& text);

    // Every search starts again at the beginning, so occurrences that a
    // replacement creates are replaced too; an empty `what` changes nothing.
    static std::string replaceAll(const std::string& text, const std::string& what,
                                  const std::string& by);
    static std::string replaceAllA(const std::string& text, const std::string& what,
                                   const std::string& by);
    static std::u16string replaceAllW(const std::u16string& text, const std::u16string& what,
                                      const std::u16string& by);

    // RFC 4648 with padding; decoding stops at the first '=' and gives an
    // empty result for any other character outside the alphabet.
    static std::string encodeBase64(const std::string& bytes);
    static std::string decodeBase64(const std::string& text);
};

}  // namespace zel
