// The reader: RFC 8259 grammar, plus comments wherever white space may stand.
// Bytes of 0x80 and above, and raw control characters, pass through strings
// unchanged, as the documents' own writer and older files expect. \u escapes
// become UTF-8; a surrogate without its partner becomes U+FFFD.
#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <new>
#include <string>

#include "base/json/json_value.h"
#include "platform/win/strings.h"

namespace jsoncore {
namespace {

// Nesting deeper than this is refused, so that no input can exhaust the stack.
constexpr int kMaxDepth = 1000;

// The same C locale the converters keep, here used for the strtod_l fallback on out-of-range
// numbers.
locale_t cLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

// A code point as UTF-8, through the platform's converter (the path of \u
// escapes only).
void appendUtf8(std::string& out, std::uint32_t cp) {
    // Code points from 0x10000 up become a surrogate pair. For U+1F600, cp - 0x10000 is 0xF600,
    // giving 0xD83D and 0xDE00.
    char16_t units[2];
    std::size_t n = 1;
    if (cp >= 0x10000) {
        units[0] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        units[1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        n = 2;
    } else {
        units[0] = static_cast<char16_t>(cp);
    }
    out += win::utf16ToUtf8(std::u16string_view(units, n));
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

class Parser {
public:
    // The range need not end in a zero byte, because every read is bounded by end_.
    Parser(const char* p, const char* end) : p_(p), end_(end) {}

    bool document(Value& out) {
        // The whole input must be one value with only white space and comments around it; any
        // trailing text fails.
        if (!skipSpace() || !value(out) || !skipSpace()) return false;
        return p_ == end_;
    }

private:
    bool skipSpace() {
        while (p_ != end_) {
            const char c = *p_;
            // Only the four JSON white-space characters are skipped, so a form feed or vertical
            // tab fails the parse at the next token.
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++p_;
            } else if (c == '/' && end_ - p_ >= 2 && p_[1] == '/') {
                // The line comment ends at the line feed, which the next pass of the loop skips,
                // or at the end of input.
                p_ += 2;
                while (p_ != end_ && *p_ != '\n') ++p_;
            } else if (c == '/' && end_ - p_ >= 2 && p_[1] == '*') {
                p_ += 2;
                for (;;) {
                    // An unclosed block comment makes skipSpace fail, and with it the whole parse.
                    if (end_ - p_ < 2) return false;  // unterminated
                    if (p_[0] == '*' && p_[1] == '/') break;
                    ++p_;
                }
                p_ += 2;
            } else {
                break;
            }
        }
        return true;
    }

    bool literal(const char* word, std::size_t n) {
        // What follows the word is not checked here. "truex" matches, and the stray x then fails
        // at the caller's next token test.
        if (static_cast<std::size_t>(end_ - p_) < n) return false;
        for (std::size_t i = 0; i < n; ++i)
            if (p_[i] != word[i]) return false;
        p_ += n;
        return true;
    }

    bool value(Value& out) {
        if (p_ == end_) return false;
        switch (*p_) {
            case '{':
                return object(out);
            case '[':
                return array(out);
            case '"': {
                std::string s;
                if (!string(s)) return false;
                out = Value::makeString(std::move(s));
                return true;
            }
            case 't':
                if (!literal("true", 4)) return false;
                out = Value::makeBool(true);
                return true;
            case 'f':
                if (!literal("false", 5)) return false;
                out = Value::makeBool(false);
                return true;
            case 'n':
                if (!literal("null", 4)) return false;
                out = Value();
                return true;
            default:
                // Any other byte reaches number, which rejects whatever is not a number.
                return number(out);
        }
    }

    bool hex4(std::uint32_t& v) {
        // p_ moves on even after a bad digit; the failure ends the whole parse, so the position no
        // longer matters.
        if (end_ - p_ < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    bool escape(std::string& out) {
        if (p_ == end_) return false;
        const char c = *p_++;
        switch (c) {
            case '"':
            case '\\':
            case '/':
                out.push_back(c);
                return true;
            case 'b':
                out.push_back('\b');
                return true;
            case 'f':
                out.push_back('\f');
                return true;
            case 'n':
                out.push_back('\n');
                return true;
            case 'r':
                out.push_back('\r');
                return true;
            case 't':
                out.push_back('\t');
                return true;
            case 'u':
                break;
            default:
                return false;
        }
        std::uint32_t cp;
        if (!hex4(cp)) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate takes the low one that follows it, if any.
            std::uint32_t low = 0;
            const char* mark = p_;
            if (end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
                p_ += 2;
                if (hex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
                    appendUtf8(out, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
                    return true;
                }
            }
            p_ = mark;
            cp = 0xFFFD;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        appendUtf8(out, cp);
        return true;
    }

    bool string(std::string& out) {
        ++p_;  // the opening quote
        for (;;) {
            const char* run = p_;
            while (p_ != end_ && *p_ != '"' && *p_ != '\\') ++p_;
            out.append(run, static_cast<std::size_t>(p_ - run));
            if (p_ == end_) return false;
            if (*p_++ == '"') return true;
            if (!escape(out)) return false;
        }
    }

    bool number(Value& out) {
        const char* start = p_;
        bool negative = false;
        if (*p_ == '-') {
            negative = true;
            ++p_;
        }
        // A digit must follow the optional minus, so "+1", ".5" and "-" fail. After a leading 0 no
        // more digits are taken: "01" reads as 0, and the 1 then fails at the caller.
        if (p_ == end_ || !isDigit(*p_)) return false;
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ != end_ && isDigit(*p_)) ++p_;
        }
        bool integral = true;
        if (p_ != end_ && *p_ == '.') {
            integral = false;
            ++p_;
            if (p_ == end_ || !isDigit(*p_)) return false;
            while (p_ != end_ && isDigit(*p_)) ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !isDigit(*p_)) return false;
            while (p_ != end_ && isDigit(*p_)) ++p_;
        }
        const char* digits = start + (negative ? 1 : 0);
        // Ten digits or fewer cannot overflow 64 bits. -2147483648 through 2147483647 become Int,
        // 2147483648 through 4294967295 become UInt, and 4294967296, "1.0" or "1e2" become Real;
        // "-0" is Int 0.
        if (integral && p_ - digits <= 10) {
            std::uint64_t mag = 0;
            for (const char* d = digits; d != p_; ++d)
                mag = mag * 10 + static_cast<std::uint64_t>(*d - '0');
            if (negative && mag <= 0x80000000ull) {
                out = Value::makeInt(static_cast<std::int32_t>(-static_cast<std::int64_t>(mag)));
                return true;
            }
            if (!negative && mag <= 0x7FFFFFFFull) {
                out = Value::makeInt(static_cast<std::int32_t>(mag));
                return true;
            }
            if (!negative && mag <= 0xFFFFFFFFull) {
                out = Value::makeUInt(static_cast<std::uint32_t>(mag));
                return true;
            }
        }
        // Fractions, exponents and integers beyond 32 bits are doubles.
        double d = 0;
        const auto r = std::from_chars(start, p_, d);
        if (r.ec == std::errc::result_out_of_range) {
            // Overflow to infinity and underflow to zero, as strtod does.
            const std::string token(start, p_);
            d = strtod_l(token.c_str(), nullptr, cLocale());
        } else if (r.ec != std::errc() || r.ptr != p_) {
            return false;
        }
        out = Value::makeReal(d);
        return true;
    }

    bool array(Value& out) {
        // depth_ counts open containers, so 1001 nested brackets fail. It drops again only on
        // success, since a failure ends the whole parse.
        if (++depth_ > kMaxDepth) return false;
        ++p_;
        std::vector<Value> items;
        if (!skipSpace()) return false;
        if (p_ != end_ && *p_ == ']') {
            ++p_;
        } else {
            for (;;) {
                items.emplace_back();
                // Each element is built in place at the back. After a comma a value must follow,
                // so "[1,]" fails when ']' reaches number.
                if (!value(items.back()) || !skipSpace() || p_ == end_) return false;
                const char c = *p_++;
                if (c == ']') break;
                if (c != ',' || !skipSpace()) return false;
            }
        }
        --depth_;
        out = Value::makeArray(std::move(items));
        return true;
    }

    bool object(Value& out) {
        if (++depth_ > kMaxDepth) return false;
        ++p_;
        std::vector<Member> members;
        if (!skipSpace()) return false;
        if (p_ != end_ && *p_ == '}') {
            ++p_;
        } else {
            for (;;) {
                // Keys must be strings, so a closing brace after a comma, as in {"a":1,}, also
                // fails here.
                if (p_ == end_ || *p_ != '"') return false;
                members.emplace_back();
                Member& m = members.back();
                if (!string(m.key) || !skipSpace() || p_ == end_ || *p_++ != ':' || !skipSpace() ||
                    !value(m.value) || !skipSpace() || p_ == end_)
                    return false;
                const char c = *p_++;
                if (c == '}') break;
                if (c != ',' || !skipSpace()) return false;
            }
        }
        --depth_;
        // Members are stored sorted, with duplicate keys collapsed; access by index follows this
        // order.
        sortMembers(members);
        out = Value::makeObject(std::move(members));
        return true;
    }

    // Sorted by key; of a key given twice the last value stays.
    static void sortMembers(std::vector<Member>& m) {
        const auto less = [](const Member& a, const Member& b) { return a.key < b.key; };
        bool strictlySorted = true;
        // Keys that are already strictly ascending need no work, which also rules out duplicates.
        for (std::size_t i = 1; i < m.size() && strictlySorted; ++i)
            strictlySorted = m[i - 1].key < m[i].key;
        if (strictlySorted) return;
        std::stable_sort(m.begin(), m.end(), less);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < m.size(); ++i) {
            // Stable sorting keeps equal keys in input order, so the last of each run is the last
            // one given: {"b":1,"a":2,"b":3} becomes a:2, b:3.
            if (i + 1 < m.size() && m[i + 1].key == m[i].key) continue;
            if (kept != i) m[kept] = std::move(m[i]);
            ++kept;
        }
        m.erase(m.begin() + static_cast<std::ptrdiff_t>(kept), m.end());
    }

    const char* p_;
    const char* end_;
    int depth_ = 0;
};

}  // namespace

// out is assigned only on success and otherwise left as it was. Running out of memory is reported
// as failure.
bool parse(std::string_view text, Value& out) {
    Value v;
    Parser parser(text.data(), text.data() + text.size());
    try {
        if (!parser.document(v)) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    out = std::move(v);
    return true;
}

}  // namespace jsoncore
