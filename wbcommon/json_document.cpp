/*
 * Implements the document reader: JsonDocument::parse hands the text to wbjson::parseJsonTree, and
 * JsonObject handles walk the resulting JsonTree by node index. Scalars are read through their
 * token text: string tokens are unescaped to UTF-8 and then converted to UTF-16, and numbers are
 * read with a saturating atoi-style scan. The keyed getters share lookup, which scans an object's
 * key nodes in order and reports presence through the optional flag. at() keeps a per-handle
 * cursor, so an in-order index walk advances one node per call.
 */
#include "wbcommon/json_document.h"

#include <climits>
#include <cstring>

#include "platform/win/debugout.h"
#include "platform/win/strings.h"

namespace wbjson {
namespace {

// The six characters the C locale's isspace accepts; the integer readers skip them before the
// sign.
bool isBlank(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

template <typename Char>
long long atoiSaturating(std::basic_string_view<Char> s) {
    std::size_t i = 0;
    while (i < s.size() && isBlank(static_cast<char32_t>(s[i]))) ++i;
    bool negative = false;
    // Only one sign character is taken: for "--5" the second '-' is not a digit, so no digit is
    // read and the result is 0.
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    unsigned long long v = 0;
    // The negative limit is one larger, so "-9223372036854775808" reaches LLONG_MIN exactly
    // instead of saturating.
    const unsigned long long limit =
        negative ? static_cast<unsigned long long>(LLONG_MAX) + 1 : LLONG_MAX;
    bool saturated = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const unsigned d = static_cast<unsigned>(s[i] - '0');
        // v * 10 + d stays within limit exactly when v <= (limit - d) / 10, so the test runs
        // before multiplying. Example: "9223372036854775808" reaches its last digit with v =
        // 922337203685477580 against (LLONG_MAX - 8) / 10 = 922337203685477579, so it saturates to
        // LLONG_MAX. Digits after saturation are still consumed.
        if (saturated || v > (limit - d) / 10) {
            saturated = true;
            continue;
        }
        v = v * 10 + d;
    }
    if (saturated) return negative ? LLONG_MIN : LLONG_MAX;
    // 0 - v is computed unsigned, so a magnitude of 2^63 maps to LLONG_MIN without signed
    // overflow.
    return negative ? static_cast<long long>(0 - v) : static_cast<long long>(v);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The four hex digits after "\u" at s[i] (i indexes the backslash); -1 when
// the escape is not there.
long readU(std::string_view s, std::size_t i) {
    // The length check comes first, so the indexed reads stay in range; six characters cover the
    // backslash, the 'u' and four digits.
    if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
    long v = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const int h = hexValue(s[k]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

// Plain UTF-8 in one to four bytes by range. Example: U+00E9 gives 0xC0 | (0xE9 >> 6) = 0xC3, then
// 0x80 | 0x29 = 0xA9.
void appendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

long long textToInt64(std::string_view text) {
    return atoiSaturating(text);
}

long long textToInt64(std::u16string_view text) {
    return atoiSaturating(text);
}

// Reads as 64-bit first and then clamps, so "3000000000" gives INT_MAX instead of wrapping.
int textToInt(std::u16string_view text) {
    const long long v = atoiSaturating(text);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

std::string unescapeToken(std::string_view s) {
    std::string out;
    // A token without any backslash is returned as a copy, skipping the reserve and the character
    // loop.
    if (s.find('\\') == std::string_view::npos) return std::string(s);
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c != '\\') {
            out.push_back(c);
            ++i;
            continue;
        }
        // A backslash in the last position ends the output, because no escape letter can follow
        // it.
        if (i + 1 >= s.size()) break;
        const char e = s[i + 1];
        switch (e) {
            case '"':
                out.push_back('"');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case '/':
                out.push_back('/');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u': {
                const long cp = readU(s, i);
                if (cp < 0) {
                    i += 2;  // a damaged escape is dropped
                    continue;
                }
                i += 6;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    // A high surrogate pairs with the escape right after it;
                    // without a low one there, it is dropped.
                    const long low = readU(s, i);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        appendUtf8(out, 0x10000 + ((cp - 0xD800) * 0x400) + (low - 0xDC00));
                        i += 6;
                    }
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    // A low surrogate with no high one before it becomes U+FFFD.
                    appendUtf8(out, 0xFFFD);
                } else {
                    appendUtf8(out, static_cast<unsigned long>(cp));
                }
                // continue skips the shared i += 2 below, because i has already moved past the
                // whole escape or pair.
                continue;
            }
            default:
                break;  // an unknown escape letter is dropped with its backslash
        }
        // Each two-character escape, known or unknown, consumes its backslash and letter here.
        i += 2;
    }
    return out;
}

}  // namespace wbjson

using wbjson::JsonTree;
using wbjson::kNoNode;

int JsonObject::type() const {
    // Without a node the kind is kNodeNull, so getBool on a missing member returns false.
    return isValid() ? tree_->kind(node_) : int{wbjson::kNodeNull};
}

int JsonObject::size() const {
    return isValid() ? static_cast<int>(tree_->childCount(node_)) : 0;
}

// The cached position is reused only when it is at or before index, so asking for an earlier index
// restarts from the first child. Example: at(0) followed by at(1) takes one step from the cached
// child instead of two steps from the start.
JsonObject JsonObject::at(int index) const {
    if (!isValid() || index < 0) return {};
    std::uint32_t n;
    int i;
    if (lastIndex_ >= 0 && lastIndex_ <= index) {
        n = lastChild_;
        i = lastIndex_;
    } else {
        n = tree_->firstChild(node_);
        i = 0;
    }
    for (; n != kNoNode && i < index; ++i) n = tree_->next(n);
    // Past the last child no node is returned, and the cache keeps its previous position.
    if (n == kNoNode) return {};
    lastIndex_ = index;
    lastChild_ = n;
    return JsonObject(tree_, n);
}

JsonObject JsonObject::member(std::string_view key) const {
    if (!isValid()) return {};
    // Key nodes are scanned in order and the first match wins, so a key that appears twice reads
    // its first value.
    for (std::uint32_t n = tree_->firstChild(node_); n != kNoNode; n = tree_->next(n)) {
        const char* t = tree_->text(n);
        // Compares the raw key text, which keeps its escapes, so a key written with escapes
        // matches only the same escaped spelling.
        if (t && std::strlen(t) == key.size() && std::memcmp(t, key.data(), key.size()) == 0)
            return JsonObject(tree_, tree_->firstChild(n));
    }
    return {};
}

const char* JsonObject::tokenText() const {
    return isValid() ? tree_->text(node_) : nullptr;
}

namespace {

// *found is cleared before the lookup, so a miss reports false even when the caller passed true.
JsonObject lookup(const JsonObject& o, std::string_view key, bool* found) {
    if (found) *found = false;
    JsonObject m = o.member(key);
    if (found && m.isValid()) *found = true;
    return m;
}

}  // namespace

bool JsonObject::getBool(std::string_view key, bool* found) const {
    return lookup(*this, key, found).type() == wbjson::kNodeTrue;
}

int JsonObject::getInt(std::string_view key, bool* found) const {
    // Goes through the UTF-16 text so that string and number nodes follow the same atoi rules; a
    // missing member gives empty text and 0.
    return wbjson::textToInt(lookup(*this, key, found).toWString());
}

long long JsonObject::getInt64(std::string_view key, bool* found) const {
    return wbjson::textToInt64(lookup(*this, key, found).toWString());
}

std::string JsonObject::getString(std::string_view key, bool* found) const {
    if (key == "displayName") win::outputDebugStringW(u"displayName");
    return lookup(*this, key, found).toString();
}

std::u16string JsonObject::getWString(std::string_view key, bool* found) const {
    if (key == "displayName") win::outputDebugStringW(u"displayName");
    return lookup(*this, key, found).toWString();
}

// An empty token returns early. Number tokens contain no escapes and are converted as written,
// while string tokens are unescaped first.
std::u16string JsonObject::toWString() const {
    const char* t = tokenText();
    if (!t || !*t) return {};
    if (type() == wbjson::kNodeString) return win::utf8ToUtf16(wbjson::unescapeToken(t));
    return win::utf8ToUtf16(t);
}

std::string JsonObject::toString() const {
    return win::utf16ToAnsi(toWString());
}

long long JsonObject::toInt64() const {
    const char* t = tokenText();
    return t ? wbjson::textToInt64(std::string_view(t)) : 0;
}

bool JsonDocument::parse(std::string_view text) {
    // A second parse is refused and leaves lastResult_ from the first, so a new document is needed
    // for each text.
    if (!tree_.empty()) return false;
    // parseJsonTree clears the tree on failure, and a successful parse adds at least the outer
    // container, so isEmpty() reports whether the last parse failed or none has run.
    lastResult_ = wbjson::parseJsonTree(text, tree_, wbjson::jsonMaxDepth());
    return lastResult_ == wbjson::kJsonSuccess;
}

JsonObject JsonDocument::root() const {
    // Node 0 is the root, because the outer container is the first node added.
    return tree_.empty() ? JsonObject() : JsonObject(&tree_, 0);
}
