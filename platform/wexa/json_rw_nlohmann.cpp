/*
 * Backs QVJsonRW with one nlohmann JSON value in Impl. load first scans the text for nesting
 * depth, then parses without exceptions and swaps in the result only on success. Paths are split
 * into member names by splitPath. find walks objects by those names for the reads, and set walks
 * them while creating objects. Every read converts a value to UTF-8 text through textOf and then
 * to UTF-16.
 */
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/wexa/json_rw.h"
#include "platform/win/strings.h"

using Json = nlohmann::json;

struct QVJsonRW::Impl {
    Json doc;
};

namespace {

// Depth of the deepest array or object of the text, counted outside strings.
// Keeps the recursive parts of the JSON library (its writer) off deep input.
bool nestedWithin(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // A backslash skips the escaped character, so \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // E.g. "[[1]]" with a limit of 1 fails at the second '['.
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// The path's member names; false for a null or empty path or an empty name.
bool splitPath(const char* path, std::vector<std::string_view>& names) {
    if (!path || !*path) return false;
    std::string_view rest(path);
    while (true) {
        const std::size_t slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        // Catches a leading, trailing or doubled slash: "/a", "a/" and "a//b" all fail.
        if (name.empty()) return false;
        names.push_back(name);
        if (slash == std::string_view::npos) return true;
        rest.remove_prefix(slash + 1);
    }
}

const Json* find(const Json& doc, const char* path) {
    std::vector<std::string_view> names;
    if (!splitPath(path, names)) return nullptr;
    const Json* at = &doc;
    for (std::string_view name : names) {
        if (!at->is_object()) return nullptr;
        const auto it = at->find(name);
        if (it == at->end()) return nullptr;
        // The pointer stays valid only until the document changes.
        at = &*it;
    }
    return at;
}

std::string textOf(const Json& v) {
    switch (v.type()) {
        case Json::value_t::string:
            return v.get_ref<const std::string&>();
        case Json::value_t::null:
            return {};
        default:
            // Numbers, booleans and containers come out as compact JSON, e.g. 3, true or [1,2];
            // invalid UTF-8 inside strings is replaced instead of making dump throw.
            return v.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

bool readInto(const Json* v, std::u16string& out) {
    out.clear();
    if (!v) return false;
    out = win::utf8ToUtf16(textOf(*v));
    return true;
}

}  // namespace

QVJsonRW::QVJsonRW() : impl_(std::make_unique<Impl>()) {}
QVJsonRW::~QVJsonRW() = default;

bool QVJsonRW::load(const char* text, bool allowComments) {
    if (!text) return false;
    const std::string_view t(text);
    if (!nestedWithin(t, kMaxDepth)) return false;
    // With exceptions off, a parse failure gives a discarded value, and the old document is kept.
    Json parsed = Json::parse(t, nullptr, false, allowComments);
    if (parsed.is_discarded()) return false;
    impl_->doc = std::move(parsed);
    return true;
}

bool QVJsonRW::save(std::string& out) {
    // The replace handler keeps dump from throwing on invalid UTF-8 in strings, so save always
    // succeeds.
    out = impl_->doc.dump(-1, ' ', false, Json::error_handler_t::replace);
    return true;
}

bool QVJsonRW::set(const char* path, json_value_type kind, const std::u16string& value) {
    std::vector<std::string_view> names;
    if (kind != json_value_string || !splitPath(path, names)) return false;
    Json* at = &impl_->doc;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        if (at->is_null()) *at = Json::object();
        if (!at->is_object()) return false;
        // operator[] adds a missing member as null, which the next turn turns into an object.
        at = &(*at)[std::string(names[i])];
    }
    if (at->is_null()) *at = Json::object();
    if (!at->is_object()) return false;
    (*at)[std::string(names.back())] = win::utf16ToUtf8(value);
    return true;
}

bool QVJsonRW::get(const char* path, std::u16string& out) {
    return readInto(find(impl_->doc, path), out);
}

int QVJsonRW::getarraycount(const char* path) {
    const Json* a = find(impl_->doc, path);
    if (!a || !a->is_array()) return 0;
    // Clamped so a huge array cannot overflow the int.
    return a->size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(a->size());
}

bool QVJsonRW::getarray(const char* path, int index, std::u16string& out, const char* member) {
    const Json* a = find(impl_->doc, path);
    if (!a || !a->is_array() || index < 0 || static_cast<std::size_t>(index) >= a->size())
        return readInto(nullptr, out);
    const Json& element = (*a)[static_cast<std::size_t>(index)];
    if (!member || !*member) return readInto(&element, out);
    if (!element.is_object()) return readInto(nullptr, out);
    const auto it = element.find(std::string_view(member));
    return readInto(it == element.end() ? nullptr : &*it, out);
}
