/*
 * Loads UTF-8 XML from a file or from memory and decodes it with Utf8Decoder into one UTF-16
 * buffer. Parser then makes a single pass that records each element as an entry in a segmented
 * table. Entry 0 stands for the document, and entries are linked by parent, first-child and
 * sibling indices that hold offsets into the text, not copies. Bad markup does not stop the pass:
 * it sets flags on the document and the enclosing element, and only the first message is kept in
 * result_. After a load, the cursor (parent_, current_, child_, nodeKind_) moves through the tree,
 * and attribute and elementName rescan the stored start tag on demand. Every load resets the
 * cursor, so navigation must follow it.
 */
#include "launcher/common/xml_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {

using u32 = std::uint32_t;

// One segment holds 65536 entries, so a full segment is never moved when the table grows.
constexpr u32 kSegmentBits = 16;
constexpr u32 kSegmentSize = 1u << kSegmentBits;
// tagLengths keeps the start tag's length in its low kStartTagBits and the end tag's length above
// them.
constexpr u32 kStartTagMask = (1u << XmlDocument::kStartTagBits) - 1;
constexpr u32 kMaxEndTagLength = (1u << (32 - XmlDocument::kStartTagBits)) - 1;
// Offsets in the table are 32-bit: a longer text cannot be placed.
constexpr std::size_t kMaxTextLength = std::numeric_limits<u32>::max();

// Widens each byte to one unit; the callers pass ASCII message text only.
void appendAscii(std::u16string& out, const char* s) {
    while (*s) out += static_cast<char16_t>(static_cast<unsigned char>(*s++));
}

void appendNumber(std::u16string& out, std::uint64_t v) {
    appendAscii(out, std::to_string(v).c_str());
}

bool isSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool isNameStart(char16_t c) {
    // Accepts ':', '_' and every unit above 0x40 except 0x5B to 0x60. Letters, '{' through DEL and
    // all non-ASCII units start a name; digits, '-' and '.' do not.
    return c == u':' || c == u'_' || (c > 0x40 && !(c >= 0x5B && c <= 0x60));
}

// Where a tag's name ends.
bool endsTagName(char16_t c) {
    return isSpace(c) || c == u'/' || c == u'>';
}

// Where a name ends for comparison with a caller's name.
bool endsComparedName(char16_t c) {
    return endsTagName(c) || c == u'<' || c == u'=' || c == u'\\' || c == u'?' || c == u'!';
}

// Characters that may follow the element's name in a caller's name.
bool continuesGivenName(char16_t c) {
    return c == 0 || c == u' ' || c == u'=' || c == u'/' || c == u'[' || c == u']';
}

// The given name matches when it equals `name` or continues after it with
// one of the characters above.
bool givenNameMatches(const char16_t* given, std::u16string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i)
        if (given[i] != name[i]) return false;  // also stops at the given name's end
    // Example: for the element name "item", the given names "item" and "item[2]" match, but
    // "items" does not, because 's' is not in the list.
    return continuesGivenName(given[name.size()]);
}

// UTF-8 to UTF-16 with the reader's own recovery rules: an invalid lead byte or
// a missing continuation byte gives '?', a sequence cut by the end of the data
// is dropped, and a code point 0 ends the text. Fed in pieces: a sequence cut
// by the end of a piece waits for the next one. One unit of output room per
// input byte is always enough.
class Utf8Decoder {
public:
    // Decodes d[0, n) into out + count; returns the bytes consumed (all of
    // them when last is set or the text has ended).
    std::size_t feed(const unsigned char* d, std::size_t n, bool last, char16_t* out,
                     std::size_t& count) {
        // Once a zero has ended the text, later bytes are reported as consumed and ignored.
        if (ended_) return n;
        std::size_t i = 0;
        std::size_t o = count;
        while (i < n) {
            // Runs of ASCII without a zero byte, sixteen at a time.
            while (n - i >= 16) {
                std::uint64_t a, b;
                std::memcpy(&a, d + i, 8);
                std::memcpy(&b, d + i + 8, 8);
                constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
                constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
                // Nonzero when either word has a byte with its high bit set or a zero byte; either
                // case leaves the fast path for the byte-by-byte code.
                if (((a | b) & kHigh) | ((a - kOnes) & ~a & kHigh) | ((b - kOnes) & ~b & kHigh))
                    break;
                for (int k = 0; k < 16; ++k) out[o + k] = d[i + k];
                i += 16;
                o += 16;
            }
            if (i == n) break;
            // Past the fast path, bytes are handled one at a time, including the tail shorter than
            // sixteen.
            const unsigned lead = d[i];
            if (lead < 0x80) {
                if (lead == 0) {
                    ended_ = true;
                    i = n;
                    break;
                }
                out[o++] = static_cast<char16_t>(lead);
                ++i;
                continue;
            }
            std::size_t extra;
            u32 cp;
            // Bits 0x20, 0x10 and 0x08 of the lead give one, two or three continuation bytes.
            // Example: 0xE2 has 0x20 set and 0x10 clear, so it needs two more bytes and cp starts
            // at 0x02. A lead of 0xF8 or above gives '?'.
            if (!(lead & 0x20)) {
                extra = 1;
                cp = lead & 0x1F;
            } else if (!(lead & 0x10)) {
                extra = 2;
                cp = lead & 0x0F;
            } else if (!(lead & 0x08)) {
                extra = 3;
                cp = lead & 0x07;
            } else {
                out[o++] = u'?';
                ++i;
                continue;
            }
            // Fewer bytes are left than the sequence needs. Without last, i stays on the lead, so
            // the caller carries these bytes in front of the next piece.
            if (n - i - 1 < extra) {
                if (last) i = n;  // cut by the end of the data: dropped
                break;
            }
            std::size_t k = 1;
            for (; k <= extra; ++k) {
                const unsigned c = d[i + k];
                if (!(c & 0x80)) break;
                cp = (cp << 6) | (c & 0x3F);
            }
            // Example: E2 41 stops at k = 1 and writes '?'. i moves past the lead only, so 0x41 is
            // decoded next as 'A'.
            if (k <= extra) {
                // The byte that broke the sequence is read again on its own.
                out[o++] = u'?';
                i += k;
                continue;
            }
            i += 1 + extra;
            if (cp == 0) {
                ended_ = true;
                i = n;
                break;
            }
            // Example: 0x1F600 becomes D83D DE00. Four input bytes give two units, so one unit per
            // byte stays enough.
            if (cp > 0xFFFF) {
                out[o++] = static_cast<char16_t>(0xD800 | (((cp - 0x10000) >> 10) & 0x3FF));
                out[o++] = static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
            } else {
                out[o++] = static_cast<char16_t>(cp);
            }
        }
        count = o;
        return i;
    }

    bool ended() const { return ended_; }

private:
    bool ended_ = false;
};

// The decoded text, in a buffer that is never cleared in advance.
struct TextBuffer {
    std::unique_ptr<char16_t[]> data;
    std::size_t capacity = 0;
    std::size_t size = 0;

    void reserve(std::size_t want) {
        if (want <= capacity) return;
        // Grows to at least double, so a reserve made for each piece does not copy the text every
        // time. Only size units are copied, because the rest were never written.
        const std::size_t grown = std::max(want, capacity * 2);
        std::unique_ptr<char16_t[]> bigger(new char16_t[grown]);
        if (size) std::memcpy(bigger.get(), data.get(), size * sizeof(char16_t));
        data = std::move(bigger);
        capacity = grown;
    }
};

// The C library's error text, cut at its first line break.
std::u16string errorText(int err) {
    std::u16string out;
    // strerror's text is ASCII in practice here; each byte is widened as it stands.
    for (const char* s = std::strerror(err); *s && *s != '\r' && *s != '\n'; ++s)
        out += static_cast<char16_t>(static_cast<unsigned char>(*s));
    return out;
}

// Decodes the entity and character references of an attribute value.
std::u16string decodeValue(std::u16string_view v) {
    std::u16string out;
    out.reserve(v.size());
    const std::size_t n = v.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c = v[i];
        if (c != u'&') {
            out += c;
            continue;
        }
        // rest starts at the ampersand, so each entity is compared with its '&' included.
        const std::u16string_view rest = v.substr(i);
        static constexpr struct {
            std::u16string_view ref;
            char16_t ch;
        } kEntities[] = {{u"&lt;", u'<'},
                         {u"&amp;", u'&'},
                         {u"&gt;", u'>'},
                         {u"&apos;", u'\''},
                         {u"&quot;", u'"'}};
        bool done = false;
        for (const auto& e : kEntities) {
            if (rest.substr(0, e.ref.size()) == e.ref) {
                out += e.ch;
                // One less than the reference's length, because the loop's ++i steps over the last
                // unit.
                i += e.ref.size() - 1;
                done = true;
                break;
            }
        }
        if (done) continue;
        if (rest.size() > 2 && rest[1] == u'#') {
            // Up to six characters between "&#" and the semicolon.
            const std::size_t semi = rest.substr(0, 9).find(u';', 2);
            if (semi != std::u16string_view::npos) {
                std::size_t p = 2;
                const bool hex = rest[p] == u'x';
                if (hex) ++p;
                u32 value = 0;
                // A unit that is not a digit ends the number, and the value read so far is kept.
                for (; p < semi; ++p) {
                    const char16_t d = rest[p];
                    int digit;
                    if (d >= u'0' && d <= u'9')
                        digit = d - u'0';
                    else if (hex && d >= u'a' && d <= u'f')
                        digit = d - u'a' + 10;
                    else if (hex && d >= u'A' && d <= u'F')
                        digit = d - u'A' + 10;
                    else
                        break;
                    value = value * (hex ? 16 : 10) + static_cast<u32>(digit);
                }
                // A value of 0, as from "&#;" or "&#x;", leaves the reference as written.
                if (value != 0) {
                    // Six digits reach no further than U+FFFFF (hex) or 999999:
                    // beyond the first plane a surrogate pair, not a cut unit.
                    if (value > 0xFFFF) {
                        out += static_cast<char16_t>(0xD800 | (((value - 0x10000) >> 10) & 0x3FF));
                        out += static_cast<char16_t>(0xDC00 | (value & 0x3FF));
                    } else {
                        out += static_cast<char16_t>(value);
                    }
                    // Example: in "&#65;" semi is 4; i lands on ';', the loop steps past it, and
                    // 'A' was written.
                    i += semi;
                    continue;
                }
            }
        }
        out += c;  // unknown reference: the ampersand stays as written
    }
    return out;
}

}  // namespace

// An open element on the builder's stack.
struct XmlDocument::Open {
    // index is the element's entry; nameOff and nameLen place its name in the text, and endTag
    // matches closing names against them.
    u32 index;
    u32 nameOff;
    u32 nameLen;
};

// One pass over the text: the node scanner and the element builder.
class XmlDocument::Parser {
public:
    // t_ and n_ are taken from the loaded text; the pass reads only the text and writes only the
    // element table.
    explicit Parser(XmlDocument& doc) : doc_(doc), t_(doc.text_.get()), n_(doc.textLength_) {
        stack_.reserve(8);
    }

    void run() {
        u32 pos = 0;
        // Text between markup makes no entry, so the table holds elements only.
        while (pos < n_) {
            const char16_t c = t_[pos];
            if (c != u'<') {
                // Text or white space: no entry.
                while (pos < n_ && t_[pos] != u'<') ++pos;
                continue;
            }
            pos = markup(pos);
        }
        // Elements still open at the end are closed as not ended, from the bottom of the stack up.
        if (!stack_.empty()) closeNotEnded(0, nullptr);
    }

    bool hasError() const { return hasError_; }
    std::u16string& error() { return error_; }

private:
    enum class Bad { NameChar, Bang, Comment, Tag };
    // The end tag that closed elements above its match: offset of its '/'
    // and its name.
    struct EndTagRef {
        u32 slash;
        u32 nameOff;
        u32 nameLen;
    };

    // Scans the markup at t_[off] == '<' and returns where scanning goes on.
    u32 markup(u32 off) {
        // rest is at least 1, because t_[off] is '<'.
        const u32 rest = n_ - off;
        if (rest < 2) return unterminated(off, "tag");
        const char16_t c1 = t_[off + 1];
        if (isNameStart(c1)) return startTag(off);
        if (c1 == u'/') return endTag(off);
        if (c1 == u'?') return skipTo(off, off + 2, u"?>", "Processing instruction");
        if (c1 != u'!') return incorrect(off, Bad::NameChar);
        if (rest < 3) return unterminated(off, "tag");
        const char16_t c2 = t_[off + 2];
        if (c2 == u'-') {
            if (rest < 4) return unterminated(off, "tag");
            if (t_[off + 3] != u'-') return incorrect(off, Bad::Comment);
            return skipTo(off, off + 4, u"-->", "Comment");
        }
        if (c2 == u'[') {
            if (rest < 4) return unterminated(off, "tag");
            // After "<![", only the 'C' is checked before searching for "]]>".
            if (t_[off + 3] != u'C') return incorrect(off, Bad::Tag);
            return skipTo(off, off + 4, u"]]>", "CDATA Section");
        }
        if (c2 == u'D') return doctype(off);
        return incorrect(off, Bad::Bang);
    }

    // A node that ends with `close`, searched from `from`.
    u32 skipTo(u32 off, u32 from, std::u16string_view close, const char* word) {
        const std::u16string_view all(t_, n_);
        const std::size_t at = all.find(close, from);
        if (at == std::u16string_view::npos) return unterminated(off, word);
        // Returns the position just past the closing sequence; comments, processing instructions
        // and CDATA make no entry.
        return static_cast<u32>(at + close.size());
    }

    // Starts after "<!D". A '>' ends the doctype only outside the internal subset. Inside '[' ...
    // ']', declarations beginning "<!E", "<!A" or "<!N" are skipped to their own '>'. Example:
    // "<!DOCTYPE a [<!ENTITY x 'y'>]>" ends after its last '>'.
    u32 doctype(u32 off) {
        bool subset = false;
        for (u32 p = off + 3; p < n_; ++p) {
            const char16_t c = t_[p];
            if (!subset) {
                if (c == u'>') return p + 1;
                if (c == u'[') subset = true;
                continue;
            }
            if (c == u']') {
                subset = false;
            } else if (c == u'<' && p + 2 < n_ && t_[p + 1] == u'!' &&
                       (t_[p + 2] == u'E' || t_[p + 2] == u'A' || t_[p + 2] == u'N')) {
                // A markup declaration of the internal subset: to its own '>'.
                p += 3;
                while (p < n_ && t_[p] != u'>') ++p;
                // A declaration cut by the end of the text makes the doctype unterminated.
                if (p == n_) break;
            }
        }
        return unterminated(off, "Doctype");
    }

    // The name runs to the first space, '/' or '>'. A quoted value is then skipped whole, so a '>'
    // inside quotes does not end the tag. An unquoted value runs to white space.
    u32 startTag(u32 off) {
        u32 p = off + 1;
        while (p < n_ && !endsTagName(t_[p])) ++p;
        const u32 nameLen = p - off - 1;
        enum { Normal, AfterEquals, Unquoted } state = Normal;
        for (; p < n_; ++p) {
            const char16_t c = t_[p];
            if (state == Unquoted) {
                if (isSpace(c)) {
                    state = Normal;
                } else if (c == u'>') {
                    // A '/' just before belongs to the value.
                    return startTagEnd(off, p + 1 - off, nameLen, false);
                }
                continue;
            }
            if (state == AfterEquals) {
                if (isSpace(c)) continue;
                if (c == u'"' || c == u'\'') {
                    u32 q = p + 1;
                    while (q < n_ && t_[q] != c) ++q;
                    // A quote with no partner before the end of the text makes the tag
                    // unterminated.
                    if (q == n_) break;
                    p = q;
                    state = Normal;
                    continue;
                }
                if (c == u'>') return startTagEnd(off, p + 1 - off, nameLen, t_[p - 1] == u'/');
                state = Unquoted;
                continue;
            }
            // A '/' right before '>' marks an empty element, as in "<br/>".
            if (c == u'>') return startTagEnd(off, p + 1 - off, nameLen, t_[p - 1] == u'/');
            if (c == u'=') state = AfterEquals;
        }
        return unterminated(off, "Element tag");
    }

    u32 startTagEnd(u32 off, u32 len, u32 nameLen, bool empty) {
        // The start-tag length has 22 bits in the table: a longer tag is bad
        // markup, never a length that wraps into the end tag's bits.
        if (len > kStartTagMask) {
            badMarkup(off, "Incorrect ", "tag", " at offset ");
            return off + len;
        }
        // The parent is the innermost open element, or the document entry when none is open.
        const u32 parent = stack_.empty() ? 0 : stack_.back().index;
        const u32 idx = doc_.nextFree_;
        // The table grows by half plus one when the next index reaches the capacity.
        if (idx == doc_.capacity_) doc_.reserveEntries(doc_.capacity_ + doc_.capacity_ / 2 + 1);
        doc_.nextFree_ = idx + 1;
        Element& e = doc_.at(idx);
        // Entries are never cleared in advance, so each new one is reset here.
        e = Element{};
        Element& p = doc_.at(parent);
        // The first child's prevSibling holds the last child, and the last child's nextSibling is
        // 0. A sole child points back to itself. With this, appending needs no walk along the
        // siblings.
        if (p.firstChild == 0) {
            p.firstChild = idx;
            e.prevSibling = idx;
            e.flagsLevel = kFirstChild;
        } else {
            Element& first = doc_.at(p.firstChild);
            doc_.at(first.prevSibling).nextSibling = idx;
            e.prevSibling = first.prevSibling;
            first.prevSibling = idx;
        }
        e.parent = parent;
        std::uint64_t level = (p.flagsLevel & kLevelMask) + stack_.size();
        if (level > kLevelMask) level = kLevelMask;  // the level never spills into the flags
        e.flagsLevel |= static_cast<u32>(level);
        e.start = off;
        e.tagLengths = len;
        // An empty element is complete at once: its length is its tag, and it is never pushed, so
        // no end tag is looked for.
        if (empty) {
            e.flagsLevel |= kEmptyElement;
            e.length = len;
        } else {
            // off + 1 skips the '<', so nameOff points at the name itself.
            stack_.push_back(Open{idx, off + 1, nameLen});
        }
        return off + len;
    }

    u32 endTag(u32 off) {
        u32 p = off + 2;
        while (p < n_ && !endsTagName(t_[p])) ++p;
        const u32 nameLen = p - off - 2;
        while (p < n_ && t_[p] != u'>') ++p;
        if (p == n_) return unterminated(off, "Element end tag");
        const u32 end = p + 1;
        const char16_t* name = t_ + off + 2;
        // Searches from the top for the innermost open element with the same name.
        std::size_t k = stack_.size();
        while (k > 0) {
            const Open& o = stack_[k - 1];
            if (o.nameLen == nameLen &&
                std::char_traits<char16_t>::compare(t_ + o.nameOff, name, nameLen) == 0)
                break;
            --k;
        }
        // With no match, nothing is closed: the tag is skipped, the holder and document are
        // flagged, and only the first error is worded.
        if (k == 0) {
            Element& holder = doc_.at(stack_.empty() ? 0 : stack_.back().index);
            holder.flagsLevel |= kBadMarkup;
            doc_.at(0).flagsLevel |= kIllFormed;
            if (!hasError_) {
                hasError_ = true;
                appendAscii(error_, "No start tag for end tag '");
                error_.append(name, nameLen);
                appendAscii(error_, "' at offset ");
                appendNumber(error_, off);
            }
            return end;
        }
        // A match below the top closes the elements above it first, so the match is then on top.
        if (k < stack_.size()) {
            const EndTagRef mismatch{off + 1, off + 2, nameLen};
            closeNotEnded(k, &mismatch);
        }
        Element& e = doc_.at(stack_.back().index);
        // The length runs from the start tag's '<' to just past the end tag's '>'.
        e.length = end - e.start;
        u32 endLen = end - off;
        // Nothing reads the end tag's length; it saturates rather than wrap.
        if (endLen > kMaxEndTagLength) endLen = kMaxEndTagLength;
        // The start tag's bits are kept, and the end tag's length goes above them.
        e.tagLengths = (e.tagLengths & kStartTagMask) | (endLen << kStartTagBits);
        stack_.pop_back();
        return end;
    }

    // Closes the open elements from stack position `keep` up as not ended, in
    // one pass: the result is that of closing them one by one from the top
    // (each one's children become its following siblings), but every element
    // is moved only once.
    void closeNotEnded(std::size_t keep, const EndTagRef* endTag) {
        Element& doc0 = doc_.at(0);
        doc0.flagsLevel |= kIllFormed;
        // top is the innermost open element, the one named in the message.
        const Open& top = stack_.back();
        if (!hasError_) {
            hasError_ = true;
            if (endTag) {
                appendAscii(error_, "End tag '");
                error_.append(t_ + endTag->nameOff, endTag->nameLen);
                appendAscii(error_, "' at offset ");
                appendNumber(error_, endTag->slash);
                appendAscii(error_, " does not match start tag '");
                error_.append(t_ + top.nameOff, top.nameLen);
                appendAscii(error_, "' at offset ");
                appendNumber(error_, top.nameOff - 1);
            } else {
                appendAscii(error_, "Element '");
                error_.append(t_ + top.nameOff, top.nameLen);
                appendAscii(error_, "' at offset ");
                appendNumber(error_, top.nameOff - 1);
                appendAscii(error_, " not ended");
            }
        }
        // Every closed element and all its children become children of this target, the parent of
        // the lowest one closed.
        const u32 target = doc_.at(stack_[keep].index).parent;
        bool bad = false;
        u32 last = 0;
        for (std::size_t k = keep; k < stack_.size(); ++k) {
            const u32 idx = stack_[k].index;
            Element& e = doc_.at(idx);
            e.flagsLevel |= kNotEnded;
            // With no end tag, only the start tag counts, so the length equals the start tag's
            // length.
            e.tagLengths &= kStartTagMask;
            e.length = e.tagLengths;
            // The bad-markup flag moves to the target, so it stays on an element that remains open
            // or is the document.
            if (e.flagsLevel & kBadMarkup) {
                bad = true;
                e.flagsLevel &= ~kBadMarkup;
            }
            e.parent = target;
            last = idx;
            const u32 first = e.firstChild;
            if (!first) continue;
            e.firstChild = 0;
            // The children follow the element; the last of them is already
            // the next open element (or, at the top, the element's last child).
            const u32 lastChild = doc_.at(first).prevSibling;
            // Example: with a holding b and b holding c, closing from a makes a, b and c siblings
            // under a's parent. last ends on c, which becomes the target's last child.
            e.nextSibling = first;
            doc_.at(first).prevSibling = idx;
            // Every child is reparented, including the next open element, which the outer loop
            // reaches anyway.
            for (u32 c = first; c; c = doc_.at(c).nextSibling) doc_.at(c).parent = target;
            last = lastChild;
        }
        // The target's last-child link; the moved elements follow what it held.
        Element& t = doc_.at(target);
        // The target's first child carries the last-child link, so it now points at the final
        // moved element.
        doc_.at(t.firstChild).prevSibling = last;
        if (bad) t.flagsLevel |= kBadMarkup;
        // The closed elements leave the stack; keep of 0 empties it.
        stack_.resize(keep);
    }

    // Records the error, then resumes just past the next '>', or at the end of the text when none
    // is left.
    u32 incorrect(u32 off, Bad what) {
        static const char* const kWords[] = {"tag name character", "! tag", "comment tag", "tag"};
        badMarkup(off, "Incorrect ", kWords[static_cast<int>(what)], " at offset ");
        u32 p = off + 1;
        while (p < n_ && t_[p] != u'>') ++p;
        return p < n_ ? p + 1 : n_;
    }

    u32 unterminated(u32 off, const char* word) {
        badMarkup(off, "", word, " at offset ", " unterminated");
        // Returning n_ ends the pass, so nothing after an unterminated node is parsed.
        return n_;
    }

    void badMarkup(u32 off, const char* head, const char* word, const char* mid,
                   const char* tail = "") {
        // The flags are set on every call, but only the first message is kept.
        doc_.at(0).flagsLevel |= kIllFormed;
        doc_.at(stack_.empty() ? 0 : stack_.back().index).flagsLevel |= kBadMarkup;
        if (hasError_) return;
        hasError_ = true;
        appendAscii(error_, head);
        appendAscii(error_, word);
        appendAscii(error_, mid);
        appendNumber(error_, off);
        appendAscii(error_, tail);
    }

    XmlDocument& doc_;
    const char16_t* t_;
    const u32 n_;
    std::vector<Open> stack_;
    bool hasError_ = false;
    std::u16string error_;
};

XmlDocument::XmlDocument() = default;
XmlDocument::~XmlDocument() = default;

void XmlDocument::reset() {
    parent_ = current_ = child_ = 0;
    nodeKind_ = 0;
}

bool XmlDocument::load(const std::string& path) {
    reset();
    // The text length and element count are cleared before anything can fail. After a failed load,
    // every accessor that checks nextFree_ then finds no document.
    textLength_ = 0;
    nextFree_ = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result_ = errorText(errno);
        return false;
    }
    struct stat st {};
    // A directory is refused before reading, with the system's EISDIR text.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        result_ = errorText(EISDIR);
        return false;
    }
    // Read and decoded piece by piece: the file's bytes are never held whole.
    constexpr std::size_t kPiece = 1 << 16;
    // The extra room holds the at most three bytes of a cut sequence, kept in front of a full
    // piece.
    std::unique_ptr<unsigned char[]> piece(new unsigned char[kPiece + 4]);
    TextBuffer text;
    // The size from fstat is trusted only for a regular file; otherwise the buffer starts with one
    // unit and grows.
    const std::size_t expected =
        S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    text.reserve(std::min<std::size_t>(expected, kMaxTextLength) + 1);
    Utf8Decoder decoder;
    std::uint64_t bytes = 0;
    std::size_t carried = 0;  // the start of a sequence cut by the last piece
    int err = 0;
    for (;;) {
        // New bytes go after the carried ones, so the decoder sees a cut sequence whole.
        const ssize_t got = ::read(fd, piece.get() + carried, kPiece);
        if (got < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        bytes += static_cast<std::uint64_t>(got);
        const std::size_t have = carried + static_cast<std::size_t>(got);
        // Each unit comes from at least one byte, so have bounds what this piece can add. The text
        // must stay below the 32-bit offset limit.
        if (text.size + have >= kMaxTextLength) {
            err = EFBIG;
            break;
        }
        text.reserve(text.size + have + 1);
        const std::size_t used =
            decoder.feed(piece.get(), have, got == 0, text.data.get(), text.size);
        carried = have - used;
        if (carried) std::memmove(piece.get(), piece.get() + used, carried);
        if (got == 0) break;
    }
    ::close(fd);
    if (err) {
        result_ = errorText(err);
        return false;
    }
    return finishLoad(std::move(text.data), text.size, bytes);
}

bool XmlDocument::loadFromMemory(const void* data, std::size_t size) {
    reset();
    textLength_ = 0;
    nextFree_ = 0;
    // One unit per byte plus one is enough for the decoder's output.
    std::unique_ptr<char16_t[]> text(new char16_t[size + 1]);
    std::size_t count = 0;
    Utf8Decoder decoder;
    decoder.feed(static_cast<const unsigned char*>(data), size, true, text.get(), count);
    if (count >= kMaxTextLength) {
        result_ = errorText(EFBIG);
        return false;
    }
    return finishLoad(std::move(text), count, size);
}

bool XmlDocument::finishLoad(std::unique_ptr<char16_t[]> text, std::size_t length,
                             std::uint64_t bytes) {
    // result_ is rebuilt here as "N bytes to M wide chars", and parse may append ", " and an
    // error.
    text_ = std::move(text);
    textLength_ = static_cast<u32>(length);
    result_.clear();
    appendNumber(result_, bytes);
    appendAscii(result_, " bytes to ");
    appendNumber(result_, length);
    appendAscii(result_, " wide chars");
    parse();
    return isWellFormed();
}

void XmlDocument::reserveEntries(std::uint64_t capacity) {
    // The table's limit is 65536 segments of 65536 entries.
    const std::uint64_t limit = std::uint64_t{kSegmentSize} * kSegmentSize;
    if (capacity > limit) capacity = limit;
    if (capacity <= capacity_) return;
    // Only the last, partly allocated segment is copied; full ones stay put.
    if (!segments_.empty() && lastSegmentSize_ < kSegmentSize) {
        const std::uint64_t inLast =
            capacity - (std::uint64_t{segments_.size() - 1} << kSegmentBits);
        const u32 size = inLast >= kSegmentSize ? kSegmentSize : static_cast<u32>(inLast);
        std::unique_ptr<Element[]> grown(new Element[size]);
        // The entries in use; the rest were never written.
        const std::uint64_t first = std::uint64_t{segments_.size() - 1} << kSegmentBits;
        // Only entries below nextFree_ that lie in this segment are copied.
        const std::uint64_t used =
            nextFree_ > first ? std::min<std::uint64_t>(nextFree_ - first, lastSegmentSize_) : 0;
        std::copy(segments_.back().get(), segments_.back().get() + used, grown.get());
        segments_.back() = std::move(grown);
        lastSegmentSize_ = size;
    }
    std::uint64_t have = segments_.empty() ? 0
                                           : (std::uint64_t{segments_.size() - 1} << kSegmentBits) +
                                                 lastSegmentSize_;
    while (have < capacity) {
        const std::uint64_t want = capacity - have;
        const u32 size = want >= kSegmentSize ? kSegmentSize : static_cast<u32>(want);
        // Room for the segment pointers grows by doubling plus four.
        if (segments_.size() == segments_.capacity()) segments_.reserve(segments_.size() * 2 + 4);
        segments_.emplace_back(new Element[size]);
        lastSegmentSize_ = size;
        have += size;
    }
    capacity_ = have;
}

void XmlDocument::parse() {
    reset();
    // The table is rebuilt on every parse.
    segments_.clear();
    lastSegmentSize_ = 0;
    capacity_ = 0;
    // Example: 6400 units of text start the table at 108 entries.
    reserveEntries(textLength_ / 64 + 8);
    // Entry 0 stands for the document and is the parent of the top-level elements.
    at(0) = Element{};
    nextFree_ = 1;
    std::u16string error;
    // An empty text is never handed to the parser.
    if (textLength_ == 0) {
        error = u"Empty document";
    } else {
        Parser parser(*this);
        parser.run();
        Element& doc = at(0);
        doc.length = textLength_;
        if (parser.hasError()) {
            error = std::move(parser.error());
        } else if (doc.firstChild == 0) {
            error = u"No root element";
        } else if (at(doc.firstChild).nextSibling != 0) {
            error = u"Root element has sibling";
        }
    }
    if (!error.empty()) {
        result_ += u", ";
        result_ += error;
    }
}

bool XmlDocument::isWellFormed() const {
    // Before any parse there is no entry 0 to read.
    if (nextFree_ == 0) return false;
    const Element& doc = at(0);
    return !(doc.flagsLevel & kIllFormed) && doc.firstChild != 0 &&
           at(doc.firstChild).nextSibling == 0;
}

const XmlDocument::Element* XmlDocument::element(std::uint32_t index) const {
    if (index >= nextFree_) return nullptr;
    return &at(index);
}

std::u16string_view XmlDocument::elementName(std::uint32_t index) const {
    if (index == 0 || index >= nextFree_) return {};
    const Element& e = at(index);
    // The scan is bounded by the start tag's end. The name also stops at '=', '<', '\\', '?' and
    // '!', so "<a=b>" gives "a".
    const u32 end = e.start + (e.tagLengths & kStartTagMask);
    u32 p = e.start + 1;
    while (p < end && !endsComparedName(text_[p])) ++p;
    return text().substr(e.start + 1, p - e.start - 1);
}

bool XmlDocument::nameMatches(std::uint32_t index, const char16_t* name) const {
    // A null or empty name matches any element.
    if (!name || !*name) return true;
    return givenNameMatches(name, elementName(index));
}

bool XmlDocument::findElement(const char16_t* name) {
    if (nextFree_ == 0) return false;
    // On an element, the search goes on from its next sibling; otherwise it starts at parent_'s
    // first child. Repeated calls thus step through matching siblings.
    u32 i = nodeKind_ == 1 && current_ ? at(current_).nextSibling : at(parent_).firstChild;
    for (; i; i = at(i).nextSibling) {
        if (!nameMatches(i, name)) continue;
        parent_ = at(i).parent;
        current_ = i;
        child_ = 0;
        nodeKind_ = 1;
        return true;
    }
    return false;
}

bool XmlDocument::findChildElement(const char16_t* name) {
    if (nextFree_ == 0) return false;
    // The saved cursor is restored on failure, so a missed search leaves the position unchanged.
    const u32 savedParent = parent_, savedCurrent = current_, savedChild = child_;
    const int savedKind = nodeKind_;
    // When the cursor is not on an element, it first moves to the first element under parent_.
    if (nodeKind_ != 1 || current_ == 0) {
        if (!findElement(nullptr)) return false;
    }
    // The search resumes after the last child found, so repeated calls step through matching
    // children.
    u32 i = child_ ? at(child_).nextSibling : at(current_).firstChild;
    for (; i; i = at(i).nextSibling) {
        if (!nameMatches(i, name)) continue;
        child_ = i;
        return true;
    }
    parent_ = savedParent;
    current_ = savedCurrent;
    child_ = savedChild;
    nodeKind_ = savedKind;
    return false;
}

bool XmlDocument::enterElement() {
    if (nextFree_ == 0 || nodeKind_ != 1 || current_ == 0) return false;
    parent_ = current_;
    current_ = child_;
    child_ = 0;
    // When no child had been found, current_ becomes 0. findElement then starts at the first child
    // of the element just entered.
    nodeKind_ = current_ ? 1 : 0;
    return true;
}

bool XmlDocument::leaveElement() {
    if (nextFree_ == 0 || parent_ == 0) return false;
    // The element left becomes child_, so findChildElement goes on after it.
    child_ = current_;
    current_ = parent_;
    parent_ = at(current_).parent;
    nodeKind_ = 1;
    return true;
}

std::u16string XmlDocument::attribute(const char16_t* name) const {
    if (nextFree_ == 0 || nodeKind_ != 1 || current_ == 0 || !name) return {};
    const Element& e = at(current_);
    const char16_t* t = text_.get();
    // Only the start tag is scanned, so attributes are read from the text each time.
    const u32 end = e.start + (e.tagLengths & kStartTagMask);
    u32 p = e.start + 1;
    while (p < end && !endsTagName(t[p])) ++p;  // the element's name
    auto skipSpace = [&] {
        while (p < end && isSpace(t[p])) ++p;
    };
    for (;;) {
        skipSpace();
        if (p >= end) return {};
        const char16_t c = t[p];
        // '/', '>' or '?' end the attribute list, and the name is not found.
        if (c == u'/' || c == u'>' || c == u'?') return {};
        std::u16string_view token;
        // A quoted token is taken as a name, without its quotes.
        if (c == u'"' || c == u'\'') {
            u32 q = p + 1;
            while (q < end && t[q] != c) ++q;
            token = std::u16string_view(t + p + 1, q - p - 1);
            p = q < end ? q + 1 : end;
        } else {
            const u32 s = p;
            while (p < end && t[p] != u'=' && !isSpace(t[p]) && t[p] != u'>' && t[p] != u'/' &&
                   t[p] != u'?')
                ++p;
            token = std::u16string_view(t + s, p - s);
        }
        // The value, when '=' follows (white space around it is allowed).
        const u32 afterName = p;
        skipSpace();
        std::u16string_view value;
        bool hasValue = false;
        if (p < end && t[p] == u'=') {
            ++p;
            skipSpace();
            hasValue = true;
            if (p < end && (t[p] == u'"' || t[p] == u'\'')) {
                const char16_t q = t[p];
                u32 v = p + 1;
                while (v < end && t[v] != q) ++v;
                value = std::u16string_view(t + p + 1, v - p - 1);
                p = v < end ? v + 1 : end;
            } else {
                const u32 s = p;
                while (p < end && !isSpace(t[p]) && t[p] != u'>') ++p;
                value = std::u16string_view(t + s, p - s);
            }
        } else {
            // Without '=', scanning resumes right after the name, and the attribute has no value.
            p = afterName;
        }
        // Example: in "<a x = \"1\" y>", "x" gives "1" decoded, while "y" gives an empty string,
        // the same as an attribute that is missing.
        if (!token.empty() && givenNameMatches(name, token))
            return hasValue ? decodeValue(value) : std::u16string();
        if (token.empty() && !hasValue) ++p;  // a stray character: step over it
    }
}
