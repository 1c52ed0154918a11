#pragma once
// The parse tree behind JsonDocument and parseJsonText.
//
// Nodes are stored in the order the parser meets them (preorder), so a
// container's first child and a key's value are always the node right after
// it; each node keeps only its kind, its token text and its next sibling.
// Containers keep their child count where other nodes keep their text. Token
// texts (NUL-terminated, escapes kept as written) live in blocks owned by the
// tree. This keeps a parsed document within a small multiple of its text.
//
// A tree is built once by parseJsonTree and read afterwards; it is not for
// concurrent building, but any number of threads may read a finished tree.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace wbjson {

// Node kinds (the reader's numbering).
enum JsonNodeKind : std::uint8_t {
    kNodeString = 0,
    kNodeNumber = 1,
    kNodeObject = 2,
    kNodeArray = 3,
    kNodeTrue = 4,
    kNodeFalse = 5,
    kNodeNull = 6,
};

// Results of a document parse.
enum JsonResult : int {
    kJsonSuccess = 1,
    kJsonIncomplete = 2,
    kJsonWaitingForEnd = 3,
    kJsonMalformed = 4,
    kJsonOutOfMemory = 6,
    kJsonIllegalCharacter = 7,
    kJsonBadTreeStructure = 8,
    kJsonUnknownProblem = 10,
};

inline constexpr std::uint32_t kNoNode = 0xFFFFFFFFu;

class JsonTree {
public:
    JsonTree() = default;
    ~JsonTree() = default;
    JsonTree(const JsonTree&) = delete;
    JsonTree& operator=(const JsonTree&) = delete;

    bool empty() const { return count_ == 0; }
    std::uint32_t nodeCount() const { return count_; }

    std::uint8_t kind(std::uint32_t n) const { return chunk(n).kind[n & kChunkMask] & kKindMask; }
    bool hasChildren(std::uint32_t n) const {
        return (chunk(n).kind[n & kChunkMask] & kHasChildren) != 0;
    }
    std::uint32_t firstChild(std::uint32_t n) const { return hasChildren(n) ? n + 1 : kNoNode; }
    std::uint32_t next(std::uint32_t n) const { return chunk(n).next[n & kChunkMask]; }
    // Children of a node: an object's keys, an array's elements, a key's value.
    std::uint32_t childCount(std::uint32_t n) const;
    // The token text; null for containers and literals.
    const char* text(std::uint32_t n) const;

    // Building (the parser's side). Throw std::bad_alloc when storage fails.
    std::uint32_t addNode(std::uint8_t kind, const char* text, std::size_t length);
    void setNext(std::uint32_t n, std::uint32_t next) { chunk(n).next[n & kChunkMask] = next; }
    void markHasChildren(std::uint32_t n) { chunk(n).kind[n & kChunkMask] |= kHasChildren; }
    void setChildCount(std::uint32_t n, std::uint32_t count) {
        chunk(n).text[n & kChunkMask] = count;
    }
    void clear();

private:
    static constexpr unsigned kChunkBits = 12;
    static constexpr std::uint32_t kChunkNodes = 1u << kChunkBits;
    static constexpr std::uint32_t kChunkMask = kChunkNodes - 1;
    static constexpr std::uint8_t kKindMask = 0x07;
    static constexpr std::uint8_t kHasChildren = 0x80;
    struct Chunk {
        std::uint32_t text[kChunkNodes];  // text index, or child count of a container
        std::uint32_t next[kChunkNodes];
        std::uint8_t kind[kChunkNodes];
    };

    // Token texts: an index space of 64 KiB slots. Small texts share a block
    // of one slot; a larger text gets a block of its own spanning as many
    // slots as it needs, each slot pointing at its part of that block.
    static constexpr unsigned kSlotBits = 16;
    static constexpr std::uint32_t kSlotSize = 1u << kSlotBits;
    static constexpr std::uint32_t kNoText = 0xFFFFFFFFu;

    Chunk& chunk(std::uint32_t n) { return *chunks_[n >> kChunkBits]; }
    const Chunk& chunk(std::uint32_t n) const { return *chunks_[n >> kChunkBits]; }
    std::uint32_t storeText(const char* s, std::size_t n);

    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::uint32_t count_ = 0;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<char*> slots_;
    char* cursor_ = nullptr;
    std::uint32_t cursorIndex_ = 0;
    std::uint32_t left_ = 0;
};

// The deepest nesting of containers a text may have ([wbcommon]
// JsonMaxDepth, 512 by default); deeper texts are malformed.
int jsonMaxDepth();

// Receives a document in the order the parser meets it. Token texts are
// views into the parsed text, escapes kept as written; a failing parse stops
// midway and leaves the receiver with part of a document. A receiver may
// throw std::bad_alloc, which fails the parse as out of memory.
class JsonHandler {
public:
    virtual void key(std::string_view text) = 0;
    // kind is a scalar node kind; text is empty for the literals.
    virtual void scalar(std::uint8_t kind, std::string_view text) = 0;
    virtual void open(bool object) = 0;
    virtual void close() = 0;

protected:
    ~JsonHandler() = default;
};

// Parses a whole text into a receiver; the same rules and results as
// parseJsonTree.
int parseJsonEvents(std::string_view text, JsonHandler& handler, int maxDepth);

// Parses a whole text into an empty tree. Returns kJsonSuccess (the tree
// holds the document) or the failure code (the tree is left empty).
int parseJsonTree(std::string_view text, JsonTree& tree, int maxDepth);

}  // namespace wbjson
