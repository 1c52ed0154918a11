#pragma once
// The document reader of the web API answers and records: JsonDocument owns
// one parsed tree, JsonObject is a handle on one of its nodes.
//
//   JsonDocument doc;
//   if (!doc.parse(body)) return;
//   const JsonObject root = doc.root();
//   bool found = false;
//   const long long uid = root.getInt64("uid", &found);
//
// Values are read through their text: a number written as a JSON string
// reads as that number, 1.9 reads as 1, and objects, arrays, true, false and
// null read as 0 or "". A handle is valid while its document lives.
#include <cstdint>
#include <string>
#include <string_view>

#include "wbcommon/json_tree.h"

class JsonObject {
public:
    JsonObject() = default;
    JsonObject(const wbjson::JsonTree* tree, std::uint32_t node) : tree_(tree), node_(node) {}

    bool isValid() const { return tree_ && node_ != wbjson::kNoNode; }
    // The node kind (wbjson::JsonNodeKind, 0 to 6); 6 without a node.
    int type() const;
    // Children: an object's keys, an array's elements.
    int size() const;
    // The child at index (below size()); no node otherwise.
    JsonObject at(int index) const;
    // The value of the first child whose text is key; no node when none is.
    JsonObject member(std::string_view key) const;

    // Getters by key. Each clears *found (when given) first and sets it when
    // the member exists, whatever its value.
    bool getBool(std::string_view key, bool* found = nullptr) const;
    int getInt(std::string_view key, bool* found = nullptr) const;
    long long getInt64(std::string_view key, bool* found = nullptr) const;
    std::string getString(std::string_view key, bool* found = nullptr) const;
    std::u16string getWString(std::string_view key, bool* found = nullptr) const;

    // A string: unescaped text; a number: its text as written; else "".
    std::u16string toWString() const;
    // toWString in the ANSI code page (UTF-8).
    std::string toString() const;
    // A string or number node's text as written, read as a 64-bit integer.
    long long toInt64() const;

    // The token text as written (null for containers, literals, no node).
    const char* tokenText() const;

private:
    const wbjson::JsonTree* tree_ = nullptr;
    std::uint32_t node_ = wbjson::kNoNode;
    // Last child reached by at(), so that walking an array in order does
    // not restart from its first element each time.
    mutable int lastIndex_ = -1;
    mutable std::uint32_t lastChild_ = wbjson::kNoNode;
};

class JsonDocument {
public:
    JsonDocument() = default;
    ~JsonDocument() = default;
    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;

    // Parses the whole text into this empty document; true on success (the
    // text must hold one object or array). On failure the document stays
    // empty; a document that already holds a tree refuses.
    bool parse(std::string_view text);
    // The code of the last parse (wbjson::JsonResult); 0 before any.
    int lastResult() const { return lastResult_; }
    JsonObject root() const;
    bool isEmpty() const { return tree_.empty(); }

private:
    wbjson::JsonTree tree_;
    int lastResult_ = 0;
};

namespace wbjson {

// The C runtime's atoi family over a text: leading blanks, an optional sign,
// decimal digits up to the first other character; the result saturates.
long long textToInt64(std::string_view text);
long long textToInt64(std::u16string_view text);
int textToInt(std::u16string_view text);

// A string token's text with its escapes resolved, as UTF-8.
std::string unescapeToken(std::string_view token);

}  // namespace wbjson
