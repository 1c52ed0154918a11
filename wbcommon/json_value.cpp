#include "wbcommon/json_value.h"

#include <cstring>

#include "platform/win/strings.h"
#include "wbcommon/json_document.h"
#include "wbcommon/json_tree.h"

JsonValue::JsonValue() = default;
JsonValue::~JsonValue() = default;
JsonValue::JsonValue(const JsonValue&) = default;
JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue&) = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;

JsonValue JsonValue::fromString(std::u16string text) {
    JsonValue v;
    v.kind_ = String;
    v.text_ = std::move(text);
    return v;
}

JsonValue JsonValue::fromBool(bool b) {
    JsonValue v;
    v.kind_ = Bool;
    v.scalar_ = b ? 1 : 0;
    return v;
}

JsonValue JsonValue::fromInt64(std::int64_t n) {
    JsonValue v;
    v.kind_ = Integer;
    v.scalar_ = static_cast<std::uint64_t>(n);
    return v;
}

JsonValue JsonValue::fromDouble(double d) {
    JsonValue v;
    v.kind_ = Double;
    std::memcpy(&v.scalar_, &d, sizeof d);
    return v;
}

JsonValue JsonValue::fromUInt32(std::uint32_t n) {
    JsonValue v;
    v.kind_ = UInt32;
    v.scalar_ = n;
    return v;
}

JsonValue JsonValue::object() {
    JsonValue v;
    v.kind_ = Object;
    return v;
}

JsonValue JsonValue::array() {
    JsonValue v;
    v.kind_ = Array;
    return v;
}

const JsonValue& JsonValue::null() {
    // An object of the module's own storage: the classroom plug-in, which
    // holds a copy of this library, is unloaded with it.
    static const JsonValue n;
    return n;
}

double JsonValue::toDouble() const {
    if (kind_ != Double) return static_cast<double>(toInt64());
    double d;
    std::memcpy(&d, &scalar_, sizeof d);
    return d;
}

const JsonMember* JsonValue::findMember(std::u16string_view key) const {
    if (kind_ != Object) return nullptr;
    for (const JsonMember& m : members_)
        if (m.key == key) return &m;
    return nullptr;
}

const JsonValue& JsonValue::member(std::u16string_view key) const {
    const JsonMember* m = findMember(key);
    return m ? m->value : null();
}

void JsonValue::appendMember(std::u16string key, JsonValue value) {
    members_.push_back(JsonMember{std::move(key), std::move(value)});
}

void JsonValue::appendElement(JsonValue value) {
    elements_.push_back(std::move(value));
}

bool JsonParser::hasMember(const std::u16string& key) {
    member_ = nullptr;
    if (!root_ || !root_->isObject() || root_->members().size() < 2) return false;
    member_ = root_->findMember(key);
    return member_ != nullptr;
}

bool JsonParser::openData(const std::u16string& key) {
    if (!root_) return false;
    const JsonMember* m = root_->findMember(key);
    if (!m) return false;
    if (m->value.isNull()) {
        data_ = nullptr;
        return true;
    }
    if (!m->value.isObject()) return false;
    data_ = &m->value;
    return true;
}

JsonValue JsonParser::value(const std::u16string& key) const {
    return dataMember(key);
}

const JsonValue& JsonParser::dataMember(const std::u16string& key) const {
    return data_ ? data_->member(key) : JsonValue::null();
}

bool JsonParser::toBool(const std::u16string& key) const {
    return dataMember(key).toBool();
}

std::uint32_t JsonParser::toUInt(const std::u16string& key) const {
    return static_cast<std::uint32_t>(dataMember(key).scalar());
}

std::string JsonParser::toString(const std::u16string& key) const {
    const JsonValue& v = dataMember(key);
    return v.isString() ? win::utf16ToAnsi(v.text()) : std::string();
}

std::u16string JsonParser::toWString(const std::u16string& key) const {
    const JsonValue& v = dataMember(key);
    return v.isString() ? v.text() : std::u16string();
}

namespace {

using wbjson::JsonTree;
using wbjson::kNoNode;

// Depth is bounded by the parser's nesting limit.
bool convert(const JsonTree& tree, std::uint32_t n, JsonValue& out) {
    if (n == kNoNode) return false;
    switch (tree.kind(n)) {
        case wbjson::kNodeString: {
            const char* t = tree.text(n);
            out = JsonValue::fromString(
                win::utf8ToUtf16(wbjson::unescapeToken(t ? std::string_view(t) : "")));
            return true;
        }
        case wbjson::kNodeNumber: {
            const char* t = tree.text(n);
            out = JsonValue::fromInt64(wbjson::textToInt64(std::string_view(t ? t : "")));
            return true;
        }
        case wbjson::kNodeObject: {
            out = JsonValue::object();
            for (std::uint32_t k = tree.firstChild(n); k != kNoNode; k = tree.next(k)) {
                if (!tree.hasChildren(k)) continue;
                JsonValue v;
                if (!convert(tree, tree.firstChild(k), v)) return false;
                const char* t = tree.text(k);
                out.appendMember(win::utf8ToUtf16(t ? t : ""), std::move(v));
            }
            return true;
        }
        case wbjson::kNodeArray: {
            out = JsonValue::array();
            for (std::uint32_t e = tree.firstChild(n); e != kNoNode; e = tree.next(e)) {
                JsonValue v;
                if (!convert(tree, e, v)) return false;
                out.appendElement(std::move(v));
            }
            return true;
        }
        case wbjson::kNodeTrue:
            out = JsonValue::fromBool(true);
            return true;
        case wbjson::kNodeFalse:
            out = JsonValue::fromBool(false);
            return true;
        default:
            out = JsonValue();
            return true;
    }
}

}  // namespace

bool parseJsonText(std::string_view text, JsonValue& out) {
    if (text.find_first_of("{[") == std::string_view::npos) return false;
    JsonTree tree;
    if (wbjson::parseJsonTree(text, tree, wbjson::jsonMaxDepth()) != wbjson::kJsonSuccess)
        return false;
    return convert(tree, 0, out);
}

bool findJsonValue(const std::string& key, std::string& out, std::string_view text) {
    JsonTree tree;
    if (wbjson::parseJsonTree(text, tree, wbjson::jsonMaxDepth()) != wbjson::kJsonSuccess)
        return false;
    // The root is always a container, so only its children can match.
    for (std::uint32_t n = tree.firstChild(0); n != kNoNode; n = tree.next(n)) {
        const char* t = tree.text(n);
        if (!t || !tree.hasChildren(n) || key != t) continue;
        const char* v = tree.text(tree.firstChild(n));
        out = v ? v : "";
        return true;
    }
    return false;
}
