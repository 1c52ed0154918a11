/*
 * Holds and builds the parsed JSON tree. Nodes live in chunks of parallel kind, text and next
 * arrays, and token texts are copied NUL-terminated into pooled blocks, addressed by a slot index
 * plus an offset. A Lexer splits the input into tokens, and a state-machine Parser checks their
 * order and feeds events to a sink: TreeSink builds a JsonTree, while HandlerSink forwards the
 * events to a caller's JsonHandler. In an object, each key is a string node whose single child is
 * the value; a container's children are chained through next, and its text field holds the child
 * count once it closes. Allocation failures throw std::bad_alloc and become kJsonOutOfMemory, and
 * a failed tree parse leaves the tree cleared.
 */
#include "wbcommon/json_tree.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/win/debugout.h"
#include "platform/win/settings.h"

namespace wbjson {

// A container's count sits in its text field and is written at close. A key node marked by
// hasChildren has one child, its value; other scalars have none.
std::uint32_t JsonTree::childCount(std::uint32_t n) const {
    const std::uint8_t k = kind(n);
    if (k == kNodeObject || k == kNodeArray) return chunk(n).text[n & kChunkMask];
    return hasChildren(n) ? 1 : 0;
}

const char* JsonTree::text(std::uint32_t n) const {
    const std::uint8_t k = kind(n);
    if (k != kNodeString && k != kNodeNumber) return nullptr;
    // The packed index holds a slot number in the high bits and an offset within that slot in the
    // low kSlotBits bits.
    const std::uint32_t t = chunk(n).text[n & kChunkMask];
    if (t == kNoText) return nullptr;
    return slots_[t >> kSlotBits] + (t & (kSlotSize - 1));
}

std::uint32_t JsonTree::storeText(const char* s, std::size_t n) {
    // One extra byte for the terminating NUL.
    const std::size_t need = n + 1;
    if (need > left_) {
        // A text that fits in one slot starts a fresh shared slot, and the rest of the old slot is
        // abandoned. A longer text takes ceil(need / kSlotSize) consecutive slot entries over one
        // block of its own; for example, a need of 2.5 slots takes 3 entries.
        const std::size_t slotsNeeded =
            need <= kSlotSize / 4 ? 1 : (need + kSlotSize - 1) / kSlotSize;
        // The last index stays free for kNoText.
        if (slots_.size() + slotsNeeded >= (std::size_t{1} << (32 - kSlotBits)))
            throw std::bad_alloc();
        // A single slot gets a full kSlotSize block for later texts to share; a multi-slot text
        // gets exactly need bytes.
        const std::size_t bytes = slotsNeeded == 1 ? std::size_t{kSlotSize} : need;
        std::unique_ptr<char[]> block(new char[bytes]);
        char* base = block.get();
        const auto first = static_cast<std::uint32_t>(slots_.size());
        // With the capacity reserved beforehand, the slot pushes below cannot reallocate, so once
        // the block is in blocks_ its slot entries are always added.
        slots_.reserve(slots_.size() + slotsNeeded);
        blocks_.push_back(std::move(block));
        for (std::size_t j = 0; j < slotsNeeded; ++j) slots_.push_back(base + j * kSlotSize);
        if (slotsNeeded > 1) {
            // A text of its own block: later small texts start a fresh one.
            std::memcpy(base, s, n);
            base[n] = 0;
            left_ = 0;
            return first << kSlotBits;
        }
        cursor_ = base;
        cursorIndex_ = first << kSlotBits;
        left_ = kSlotSize;
    }
    // Texts are packed back to back in the current slot, and the index advances by need; need <=
    // left_ holds here, so the text stays inside the slot.
    const std::uint32_t at = cursorIndex_;
    std::memcpy(cursor_, s, n);
    cursor_[n] = 0;
    cursor_ += need;
    cursorIndex_ += static_cast<std::uint32_t>(need);
    left_ -= static_cast<std::uint32_t>(need);
    return at;
}

std::uint32_t JsonTree::addNode(std::uint8_t kind, const char* text, std::size_t length) {
    // Throws once count_ reaches kNoNode - 1, so no node index can equal kNoNode.
    if (count_ == kNoNode - 1) throw std::bad_alloc();
    const std::uint32_t n = count_;
    // A new chunk starts whenever the index's low bits are zero, that is, at the first node of
    // each chunk.
    if ((n & kChunkMask) == 0) chunks_.push_back(std::make_unique<Chunk>());
    const std::uint32_t t = text ? storeText(text, length) : kNoText;
    Chunk& c = chunk(n);
    // Only string and number nodes are given text; the others get kNoText. A container starts with
    // a count of 0 in this field, and TreeSink::close later replaces it with the final count.
    c.text[n & kChunkMask] = kind == kNodeObject || kind == kNodeArray ? 0 : t;
    c.next[n & kChunkMask] = kNoNode;
    c.kind[n & kChunkMask] = kind;
    ++count_;
    return n;
}

// After the reset, left_ is 0, so the next storeText opens a new block.
void JsonTree::clear() {
    chunks_.clear();
    count_ = 0;
    blocks_.clear();
    slots_.clear();
    cursor_ = nullptr;
    cursorIndex_ = 0;
    left_ = 0;
}

int jsonMaxDepth() {
    // The JsonMaxDepth setting of the wbcommon group, default 512, clamped to the range 1 to
    // 1000000.
    const long long v = win::settingInt("wbcommon", "JsonMaxDepth", 512);
    return v < 1 ? 1 : v > 1000000 ? 1000000 : static_cast<int>(v);
}

namespace {

// kTokEnd also reports text that ends inside a token, so truncated input parses as incomplete
// rather than malformed.
enum Token {
    kTokEnd,
    kTokInvalid,
    kTokTrue,
    kTokFalse,
    kTokNull,
    kTokOpenObject,
    kTokCloseObject,
    kTokOpenArray,
    kTokCloseArray,
    kTokColon,
    kTokComma,
    kTokString,
    kTokNumber,
};

bool isHex(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

class Lexer {
public:
    Lexer(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    long line() const { return line_; }
    const char* tokenText() const { return start_; }
    std::size_t tokenLength() const { return length_; }

    Token next() {
        for (;;) {
            if (p_ == end_) return kTokEnd;
            const char c = *p_;
            // Only space, tab, CR and LF are skipped between tokens. Each CR and each LF counts as
            // a line, so a CRLF counts two.
            if (c == ' ' || c == '\t') {
                ++p_;
            } else if (c == '\n' || c == '\r') {
                ++line_;
                ++p_;
            } else {
                break;
            }
        }
        const char c = *p_;
        switch (c) {
            case '{':
                ++p_;
                return kTokOpenObject;
            case '}':
                ++p_;
                return kTokCloseObject;
            case '[':
                ++p_;
                return kTokOpenArray;
            case ']':
                ++p_;
                return kTokCloseArray;
            case ':':
                ++p_;
                return kTokColon;
            case ',':
                ++p_;
                return kTokComma;
            case '"':
                return string();
            case 't':
                return literal("true", kTokTrue);
            case 'f':
                return literal("false", kTokFalse);
            case 'n':
                return literal("null", kTokNull);
            default:
                // Any other character is consumed on its own and reported as invalid.
                if (c == '-' || isDigit(static_cast<unsigned char>(c))) return number();
                ++p_;
                return kTokInvalid;
        }
    }

private:
    // Characters are matched one at a time. Example: "trux" matches t, r and u, then returns
    // kTokInvalid with p_ on the 'x'; "tru" at the end of the text returns kTokEnd. Trailing
    // letters, as in "truex", are left for the next token.
    Token literal(const char* word, Token t) {
        for (const char* w = word; *w; ++w) {
            if (p_ == end_) return kTokEnd;
            if (*p_ != *w) return kTokInvalid;
            ++p_;
        }
        return t;
    }

    Token string() {
        const char* q = p_ + 1;
        for (;;) {
            if (q == end_) {
                p_ = q;
                return kTokEnd;
            }
            const auto c = static_cast<unsigned char>(*q);
            if (c == '"') break;
            if (c < 0x20) {
                p_ = q + 1;
                return kTokInvalid;
            }
            if (c == '\\') {
                if (++q == end_) {
                    p_ = q;
                    return kTokEnd;
                }
                const char e = *q;
                if (e == 'u') {
                    for (int k = 0; k < 4; ++k) {
                        if (++q == end_) {
                            p_ = q;
                            return kTokEnd;
                        }
                        if (!isHex(static_cast<unsigned char>(*q))) {
                            p_ = q + 1;
                            return kTokInvalid;
                        }
                    }
                } else if (!std::strchr("\"\\/bfnrt", e) || e == 0) {
                    // This branch is also reached for a NUL byte after a backslash: strchr would
                    // find its set's terminator, hence the e == 0 test.
                    p_ = q + 1;
                    return kTokInvalid;
                }
            }
            ++q;
        }
        // The token is the raw, still escaped text between the quotes; start_ skips the opening
        // quote and length_ leaves out both quotes.
        start_ = p_ + 1;
        length_ = static_cast<std::size_t>(q - start_);
        p_ = q + 1;
        return kTokString;
    }

    // Moves past the digits at q; false at the end of the text.
    bool digits(const char*& q) {
        while (q != end_ && isDigit(static_cast<unsigned char>(*q))) ++q;
        // Returns false when the digits run to the end of the text, so number() reports kTokEnd
        // rather than a number with nothing after it.
        return q != end_;
    }

    // Follows the JSON number grammar: an optional minus, then either a lone 0 or digits without a
    // leading zero, then an optional fraction and an optional exponent.
    Token number() {
        const char* q = p_;
        auto fail = [&](const char* at) {
            p_ = at + 1;
            return kTokInvalid;
        };
        auto atEnd = [&] {
            p_ = end_;
            return kTokEnd;
        };
        if (*q == '-' && ++q == end_) return atEnd();
        if (*q == '0') {
            if (++q == end_) return atEnd();
            // A leading zero followed by another digit, as in 012, is invalid at the second digit.
            if (isDigit(static_cast<unsigned char>(*q))) return fail(q);
        } else if (isDigit(static_cast<unsigned char>(*q))) {
            if (!digits(q)) return atEnd();
        } else {
            return fail(q);
        }
        if (*q == '.') {
            if (++q == end_) return atEnd();
            if (!isDigit(static_cast<unsigned char>(*q))) return fail(q);
            if (!digits(q)) return atEnd();
        }
        if (*q == 'e' || *q == 'E') {
            if (++q == end_) return atEnd();
            if ((*q == '+' || *q == '-') && ++q == end_) return atEnd();
            if (!isDigit(static_cast<unsigned char>(*q))) return fail(q);
            if (!digits(q)) return atEnd();
        }
        // A number must be followed by a blank, a line break, a comma or a closing bracket. A
        // blank or line break is consumed along with the number, while a delimiter is left for the
        // next call. Example: "12]" gives the token "12" and leaves p_ on the ']'.
        start_ = p_;
        length_ = static_cast<std::size_t>(q - p_);
        const char c = *q;
        if (c == ' ' || c == '\t') {
            p_ = q + 1;
        } else if (c == '\n' || c == '\r') {
            ++line_;
            p_ = q + 1;
        } else if (c == ',' || c == ']' || c == '}') {
            p_ = q;
        } else {
            // Anything else, such as a letter or a colon, fails at that character.
            return fail(q);
        }
        return kTokNumber;
    }

    const char* p_;
    const char* end_;
    const char* start_ = nullptr;
    std::size_t length_ = 0;
    long line_ = 1;
};

// Writes the parser state and the lexer's current line to the debugger output when a token does
// not fit the state.
void defaulted(int state, long line) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "JSON: state %d: defaulted at line %ld\n", state, line);
    win::outputDebugStringA(msg);
}

// Builds the tree: a key's value is the node right after the key; a
// container's children are chained.
class TreeSink {
public:
    explicit TreeSink(JsonTree& tree) : tree_(tree) {}

    // The key node is remembered, so the next appended node becomes its value rather than a
    // sibling in the container.
    void key(std::string_view text) { key_ = append(kNodeString, text.data(), text.size()); }
    void scalar(std::uint8_t kind, std::string_view text) {
        const bool withText = kind == kNodeString || kind == kNodeNumber;
        append(kind, withText ? text.data() : nullptr, withText ? text.size() : 0);
    }
    void open(bool object) {
        const std::uint32_t n = append(object ? kNodeObject : kNodeArray, nullptr, 0);
        stack_.push_back(Open{n, kNoNode, 0});
    }
    // The count is written to the tree only here, so a container that is still open reads a count
    // of 0.
    void close() {
        const Open o = stack_.back();
        stack_.pop_back();
        tree_.setChildCount(o.node, o.count);
    }

private:
    // node is the container, last is its latest child (used to link the next one), and count is
    // the number of children so far.
    struct Open {
        std::uint32_t node;
        std::uint32_t last;
        std::uint32_t count;
    };

    // A node that follows a key becomes the key's value: the key is marked as having a child, and
    // the value is not linked into the container's chain. Any other node joins the innermost open
    // container; the first child marks the container, and later ones are linked from the previous
    // child. As a result, an object's count is its number of keys.
    std::uint32_t append(std::uint8_t kind, const char* text, std::size_t length) {
        const std::uint32_t n = tree_.addNode(kind, text, length);
        if (key_ != kNoNode) {
            tree_.markHasChildren(key_);
            key_ = kNoNode;
        } else if (!stack_.empty()) {
            Open& o = stack_.back();
            if (o.count == 0)
                tree_.markHasChildren(o.node);
            else
                tree_.setNext(o.last, n);
            o.last = n;
            ++o.count;
        }
        return n;
    }

    JsonTree& tree_;
    std::vector<Open> stack_;
    std::uint32_t key_ = kNoNode;
};

// Hands the events to an outside receiver.
class HandlerSink {
public:
    explicit HandlerSink(JsonHandler& h) : h_(h) {}
    void key(std::string_view text) { h_.key(text); }
    void scalar(std::uint8_t kind, std::string_view text) { h_.scalar(kind, text); }
    void open(bool object) { h_.open(object); }
    void close() { h_.close(); }

private:
    JsonHandler& h_;
};

template <typename Sink>
class Parser {
public:
    Parser(std::string_view text, Sink& sink, int maxDepth)
        : lex_(text), sink_(sink), maxDepth_(static_cast<std::size_t>(maxDepth)) {}

    // States: 0 expects the outer container; 2 follows '{' and expects a key or '}'; 3 follows a
    // member and expects ',' or '}'; 4 follows ',' in an object and expects a key; 5 expects ':';
    // 6 expects a member value; 8 expects an array element or ']'; 9 follows an element and
    // expects ',' or ']'; 99 expects the end of the text.
    int run() {
        int state = 0;
        for (;;) {
            const Token t = lex_.next();
            switch (state) {
                case 0:
                    // Only an object or array is accepted at the top, so a bare scalar or an empty
                    // text is malformed.
                    if (t == kTokOpenObject || t == kTokOpenArray) {
                        if (!open(t == kTokOpenObject)) return malformed(state);
                        state = t == kTokOpenObject ? 2 : 8;
                    } else if (t == kTokInvalid) {
                        return kJsonMalformed;
                    } else {
                        return malformed(state);
                    }
                    break;
                case 2:
                case 3:
                case 4:
                    if ((state == 2 || state == 4) && t == kTokString) {
                        sink_.key(token());
                        state = 5;
                    } else if (state == 3 && t == kTokComma) {
                        state = 4;
                    } else if (state != 4 && t == kTokCloseObject) {
                        state = close();
                    } else if (state == 4 && t == kTokInvalid) {
                        // An invalid token right after a comma in an object reports an illegal
                        // character; in states 2 and 3 the same token is reported as malformed.
                        return kJsonIllegalCharacter;
                    } else if (t == kTokEnd) {
                        return kJsonIncomplete;
                    } else {
                        return malformed(state);
                    }
                    break;
                case 5:
                    if (t == kTokColon) {
                        state = 6;
                    } else if (t == kTokEnd) {
                        return kJsonIncomplete;
                    } else {
                        return malformed(state);
                    }
                    break;
                case 6:
                case 8:
                    if (t == kTokOpenObject || t == kTokOpenArray) {
                        if (!open(t == kTokOpenObject)) return malformed(state);
                        state = t == kTokOpenObject ? 2 : 8;
                    } else if (isScalar(t)) {
                        scalar(t);
                        state = state == 6 ? 3 : 9;
                    } else if (state == 8 && t == kTokCloseArray) {
                        state = close();
                    } else if (t == kTokInvalid) {
                        return kJsonIllegalCharacter;
                    } else if (t == kTokEnd) {
                        return kJsonIncomplete;
                    } else {
                        return malformed(state);
                    }
                    break;
                case 9:
                    if (t == kTokComma) {
                        state = 8;
                    } else if (t == kTokCloseArray) {
                        state = close();
                    } else if (t == kTokEnd) {
                        return kJsonIncomplete;
                    } else {
                        return malformed(state);
                    }
                    break;
                case 99:
                    // Only the end of the text may follow the outer container; parse() turns
                    // kJsonWaitingForEnd into kJsonSuccess. Example: "{} x" reads 'x' here and is
                    // malformed.
                    if (t == kTokEnd) return kJsonWaitingForEnd;
                    return malformed(state);
                default:
                    return kJsonUnknownProblem;
            }
        }
    }

private:
    static bool isScalar(Token t) {
        return t == kTokString || t == kTokNumber || t == kTokTrue || t == kTokFalse ||
               t == kTokNull;
    }

    int malformed(int state) {
        defaulted(state, lex_.line());
        return kJsonMalformed;
    }

    std::string_view token() const { return {lex_.tokenText(), lex_.tokenLength()}; }

    bool open(bool object) {
        // Depth counts open containers. With maxDepth 1, only the outer container may open, so
        // [[1]] is malformed at the inner '['.
        if (stack_.size() >= maxDepth_) return false;
        sink_.open(object);
        stack_.push_back(object);
        return true;
    }

    void scalar(Token t) {
        switch (t) {
            case kTokString:
                sink_.scalar(kNodeString, token());
                break;
            case kTokNumber:
                sink_.scalar(kNodeNumber, token());
                break;
            case kTokTrue:
                sink_.scalar(kNodeTrue, {});
                break;
            case kTokFalse:
                sink_.scalar(kNodeFalse, {});
                break;
            default:
                sink_.scalar(kNodeNull, {});
                break;
        }
    }

    // Closes the current container; the state of its parent follows.
    int close() {
        // After the pop, the parent's kind picks the next state: 3 in an object, 9 in an array, or
        // 99 once the outer container has closed.
        sink_.close();
        stack_.pop_back();
        if (stack_.empty()) return 99;
        return stack_.back() ? 3 : 9;
    }

    Lexer lex_;
    Sink& sink_;
    std::size_t maxDepth_;
    std::vector<bool> stack_;  // open containers: true for an object
};

template <typename Sink>
int parse(std::string_view text, Sink& sink, int maxDepth) {
    int rc;
    try {
        // A bad_alloc from storeText, addNode or the parser's vectors is turned into
        // kJsonOutOfMemory.
        rc = Parser<Sink>(text, sink, maxDepth).run();
    } catch (const std::bad_alloc&) {
        rc = kJsonOutOfMemory;
    }
    return rc == kJsonWaitingForEnd ? kJsonSuccess : rc;
}

}  // namespace

int parseJsonTree(std::string_view text, JsonTree& tree, int maxDepth) {
    // Clearing first makes node 0 the root of this text, even if the tree held an earlier parse.
    tree.clear();
    TreeSink sink(tree);
    const int rc = parse(text, sink, maxDepth);
    // A failed parse leaves no partial tree behind.
    if (rc != kJsonSuccess) tree.clear();
    return rc;
}

int parseJsonEvents(std::string_view text, JsonHandler& handler, int maxDepth) {
    HandlerSink sink(handler);
    // Events reach the handler as they are parsed, so when parsing fails, the handler has already
    // received every event before the error.
    return parse(text, sink, maxDepth);
}

}  // namespace wbjson
