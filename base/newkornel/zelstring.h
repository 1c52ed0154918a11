#pragma once
// Static text helpers: code-page conversion, bounded formatting, trimming,
// replacing, splitting, ASCII case, numbers, base64 and URL encoding.
//
// Narrow strings are std::string (ANSI = UTF-8 unless a member says
// otherwise); wide strings are UTF-16 std::u16string. A name ending in A works
// on narrow text, in W on wide text; the bare name is the wide form. No member
// changes its argument; failures give empty strings.
#include <cstdarg>
#include <string>
#include <vector>

#include "base/kornel_api.h"

namespace newkornel {

class KORNEL_API ZelString {
public:
    ZelString() = delete;

    static constexpr unsigned CP_ACP = 0;
    static constexpr unsigned CP_UTF8 = 65001;

    static std::u16string MBCPToWide(const std::string& text, unsigned codePage);
    static std::string WideToMBCP(const std::u16string& text, unsigned codePage);
    // Chosen by the argument alone: narrow is read as UTF-8, wide becomes UTF-8.
    static std::u16string UTF8ToWide(const std::string& text);
    static std::string UTF8ToWide(const std::u16string& text);
    static std::u16string WideToUTF8(const std::string& text);
    static std::string WideToUTF8(const std::u16string& text);
    static std::string ToUTF8A(const std::string& text);
    static std::u16string ToUTF8W(const std::u16string& text);

    static std::u16string toString(const std::string& text);
    static std::u16string toString(const char* text);
    static std::u16string toString(const char16_t* text);
    static std::u16string toString(const std::u16string& text);
    static std::string toStringA(const std::u16string& text, unsigned codePage);
    static std::string toStringA(const char16_t* text, unsigned codePage);
    static std::u16string toStringW(const char* text, unsigned codePage);
    static std::u16string toStringW(const char16_t* text, unsigned codePage);
    static std::u16string toStringW(const std::u16string& text, unsigned codePage);

    // Numbers: decimal; double with six decimals; bool as "true" / "false".
    static std::u16string toString(int v);
    static std::u16string toString(long v);
    static std::u16string toString(long long v);
    static std::u16string toString(unsigned int v);
    static std::u16string toString(unsigned long v);
    static std::u16string toString(unsigned long long v);
    static std::u16string toString(double v);
    static std::u16string toString(bool v);
    static std::string toStringA(int v);
    static std::string toStringA(long v);
    static std::string toStringA(long long v);
    static std::string toStringA(unsigned int v);
    static std::string toStringA(unsigned long v);
    static std::string toStringA(unsigned long long v);
    static std::string toStringA(double v);
    static std::string toStringA(bool v);
    static std::u16string toStringW(int v);
    static std::u16string toStringW(long v);
    static std::u16string toStringW(long long v);
    static std::u16string toStringW(unsigned int v);
    static std::u16string toStringW(unsigned long v);
    static std::u16string toStringW(unsigned long long v);
    static std::u16string toStringW(double v);
    static std::u16string toStringW(bool v);
    // As wide atoi: white space, sign, digits; 0 when none; saturated at the int limits.
    static int toInt(const std::u16string& text);

    // printf-style into 2048 units; a text of 2048 units or more, or a bad
    // format, gives an empty string (never a truncated one). In the wide forms
    // %s is wide text and %S narrow.
    static std::string formatA(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    static std::u16string formatW(const char16_t* fmt, ...);
    static std::u16string format(const char16_t* fmt, ...);
    static std::u16string format(const char16_t* fmt, va_list args);

    static std::string ltrimA(const std::string& text);
    static std::u16string ltrimW(const std::u16string& text);
    static std::u16string ltrim(const std::u16string& text);
    static std::string rtrimA(const std::string& text);
    static std::u16string rtrimW(const std::u16string& text);
    static std::u16string rtrim(const std::u16string& text);
    static std::string trimA(const std::string& text);
    static std::u16string trimW(const std::u16string& text);
    static std::u16string trim(const std::u16string& text);

    // Every search starts again at the beginning, so occurrences a replacement
    // creates are replaced too. An empty `from` changes nothing; when `to`
    // holds `from`, the search goes on after each replacement so it ends.
    static std::string replaceAllA(const std::string& text, const std::string& from,
                                   const std::string& to);
    static std::u16string replaceAllW(const std::u16string& text, const std::u16string& from,
                                      const std::u16string& to);
    static std::u16string replaceAll(const std::u16string& text, const std::u16string& from,
                                     const std::u16string& to);

    static std::string tolowerA(const std::string& text);
    static std::u16string tolowerW(const std::u16string& text);
    static std::u16string tolower(const std::u16string& text);
    static std::string toupperA(const std::string& text);
    static std::u16string toupperW(const std::u16string& text);
    static std::u16string toupper(const std::u16string& text);

    // At a separator string: empty pieces are dropped. At a separator
    // character: empty pieces are kept, except after a final separator.
    static std::vector<std::string> splitA(const std::string& text, const std::string& sep);
    static std::vector<std::string> splitA(const std::string& text, char sep);
    static std::vector<std::u16string> splitW(const std::u16string& text,
                                              const std::u16string& sep);
    static std::vector<std::u16string> splitW(const std::u16string& text, char16_t sep);
    static std::vector<std::u16string> split(const std::u16string& text, const std::u16string& sep);
    static std::vector<std::u16string> split(const std::u16string& text, char16_t sep);

    static std::string encodeBase64(const std::string& bytes);
    // Stops at the first '=' or zero byte; any other non-alphabet character
    // makes the result empty. Padding is not required.
    static std::string decodeBase64(const std::string& text);
    static std::string urlEncodeA(const std::string& text);
    static std::u16string urlEncodeW(const std::u16string& text);
    static std::u16string urlEncode(const std::u16string& text);
    // No decoding takes place: the argument comes back unchanged.
    static std::string urlDecodeA(const std::string& text);
    static std::u16string urlDecodeW(const std::u16string& text);
    static std::u16string urlDecode(const std::u16string& text);
};

}  // namespace newkornel
