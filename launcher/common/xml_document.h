#pragma once
// XmlDocument: the read-only XML reader of the launcher and the installer.
//
// A load decodes the UTF-8 file into UTF-16 text and scans it once into a
// table of element positions; no node objects, no copies of names or values.
// Structural errors never stop the scan: every element that can be placed is
// placed and the first error is kept in result(). The caller then walks the
// elements with a cursor of three positions (parent, current, child) and
// reads attributes, decoded on demand.
//
// Not thread-safe; one document per thread. Writing is not supported.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class XmlDocument {
public:
    // One element table entry: eight 32-bit fields. Left uninitialised in
    // the table until an element takes it.
    struct Element {
        std::uint32_t start;       // offset of the start tag's '<'
        std::uint32_t length;      // '<' of the start tag to the end of the end tag
        std::uint32_t tagLengths;  // end-tag length << 22 | start-tag length
        std::uint32_t flagsLevel;  // flags (below) | nesting level in the low 16 bits
        std::uint32_t parent;
        std::uint32_t firstChild;
        std::uint32_t nextSibling;
        // For a first child: the parent's last child, so appending needs no walk.
        std::uint32_t prevSibling;
    };

    static constexpr std::uint32_t kEmptyElement = 1u << 16;  // the start tag ends in "/>"
    static constexpr std::uint32_t kFirstChild = 1u << 17;    // first child when it was added
    static constexpr std::uint32_t kNotEnded = 1u << 18;      // closed without its end tag
    static constexpr std::uint32_t kBadMarkup = 1u << 19;     // bad markup lies directly inside
    static constexpr std::uint32_t kIllFormed = 1u << 20;     // entry 0 only
    static constexpr std::uint32_t kLevelMask = 0xFFFF;
    static constexpr std::uint32_t kStartTagBits = 22;  // start tags are shorter than 1 << 22

    XmlDocument();
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // Reads and parses the file (UTF-8 path). True when it was read and is
    // well formed. The cursor is reset.
    bool load(const std::string& path);
    // The same for bytes already in memory (the file's contents).
    bool loadFromMemory(const void* data, std::size_t size);

    // No structural error, a top-level element, and nothing beside it.
    bool isWellFormed() const;

    // Cursor moves; each returns false and leaves the cursor as it was when
    // there is nothing to find. A null or empty name matches any element.
    bool findElement(const char16_t* name = nullptr);
    bool findChildElement(const char16_t* name = nullptr);
    bool enterElement();
    bool leaveElement();

    // The decoded value of the current element's attribute; empty when no
    // element is selected or it has no such attribute.
    std::u16string attribute(const char16_t* name) const;

    // The conversion figures of the last load, then ", " and the first error.
    const std::u16string& result() const { return result_; }

    // Read-only view of the parse, for callers that need positions.
    std::u16string_view text() const { return {text_.get(), textLength_}; }
    std::uint32_t nextFree() const { return nextFree_; }
    // Entry 0 is the document; null for an index that was never filled.
    const Element* element(std::uint32_t index) const;
    // The element's name as names are compared (empty for entry 0).
    std::u16string_view elementName(std::uint32_t index) const;
    std::uint32_t parent() const { return parent_; }
    std::uint32_t current() const { return current_; }
    std::uint32_t child() const { return child_; }
    int nodeKind() const { return nodeKind_; }

private:
    struct Open;
    class Parser;

    void reset();
    bool finishLoad(std::unique_ptr<char16_t[]> text, std::size_t length, std::uint64_t bytes);
    void parse();
    void reserveEntries(std::uint64_t capacity);
    Element& at(std::uint32_t i) { return segments_[i >> 16][i & 0xFFFF]; }
    const Element& at(std::uint32_t i) const { return segments_[i >> 16][i & 0xFFFF]; }
    bool nameMatches(std::uint32_t index, const char16_t* name) const;

    std::unique_ptr<char16_t[]> text_;
    std::uint32_t textLength_ = 0;
    std::u16string result_;
    // Segments of up to 65536 entries; only the last may be partly allocated.
    std::vector<std::unique_ptr<Element[]>> segments_;
    std::uint32_t lastSegmentSize_ = 0;
    std::uint64_t capacity_ = 0;
    std::uint32_t nextFree_ = 0;  // 0: no table
    std::uint32_t parent_ = 0;
    std::uint32_t current_ = 0;
    std::uint32_t child_ = 0;
    int nodeKind_ = 0;
};
