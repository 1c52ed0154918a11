/*
 * Implements the heap kinds of Value as Node subclasses, told apart by their kind field. The last
 * release frees a node through destroy, and mutating accessors clone a shared node before they
 * change it. Read accessors hand back the node's payload, or a never-freed empty one for any other
 * kind. Object lookup scans linearly up to 8 members and binary-searches beyond that, so slot and
 * erase insert and remove at the sorted position.
 */
#include "base/json/json_value.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <utility>

namespace jsoncore {

namespace {

struct RealNode : Node {
    explicit RealNode(double v) : Node(Kind::Real), value(v) {}
    double value;
};

struct StringNode : Node {
    explicit StringNode(std::string s) : Node(Kind::String), value(std::move(s)) {}
    std::string value;
};

struct ArrayNode : Node {
    explicit ArrayNode(std::vector<Value> v) : Node(Kind::Array), items(std::move(v)) {}
    std::vector<Value> items;
};

struct ObjectNode : Node {
    explicit ObjectNode(std::vector<Member> m) : Node(Kind::Object), members(std::move(m)) {}
    std::vector<Member> members;
};

// Node has no virtual destructor, so the node is cast to its concrete type first; the matching
// destructor then runs and frees the payload.
void destroy(Node* n) noexcept {
    switch (n->kind) {
        case Kind::Real:
            delete static_cast<RealNode*>(n);
            break;
        case Kind::String:
            delete static_cast<StringNode*>(n);
            break;
        case Kind::Array:
            delete static_cast<ArrayNode*>(n);
            break;
        case Kind::Object:
            delete static_cast<ObjectNode*>(n);
            break;
        default:
            break;
    }
}

void retain(Node* n) noexcept {
    n->refs.fetch_add(1, std::memory_order_relaxed);
}

void release(Node* n) noexcept {
    // acq_rel ensures the thread that drops the last reference sees every write made through the
    // other handles before destroy runs.
    if (n->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy(n);
}

// An array or object clone copies its vector of Values, and each copy retains its child. Children
// therefore stay shared, one level deep, until they are mutated themselves.
Node* clone(const Node* n) {
    switch (n->kind) {
        case Kind::Real:
            return new RealNode(static_cast<const RealNode*>(n)->value);
        case Kind::String:
            return new StringNode(static_cast<const StringNode*>(n)->value);
        case Kind::Array:
            return new ArrayNode(static_cast<const ArrayNode*>(n)->items);
        case Kind::Object:
            return new ObjectNode(static_cast<const ObjectNode*>(n)->members);
        default:
            return nullptr;
    }
}

// Never freed, so the returned reference stays valid even while static destructors run.
const std::string& emptyString() {
    static const std::string* const s = new std::string;
    return *s;
}
const std::vector<Value>& emptyItems() {
    static const auto* const v = new std::vector<Value>;
    return *v;
}
const std::vector<Member>& emptyMembers() {
    static const auto* const v = new std::vector<Member>;
    return *v;
}

// Finds the first member whose key does not compare less than key; this only works if members are
// sorted by key.
template <typename Members>
auto lowerBound(Members& m, std::string_view key) {
    return std::lower_bound(m.begin(), m.end(), key, [](const Member& a, std::string_view k) {
        return std::string_view(a.key) < k;
    });
}

}  // namespace

Value& Value::operator=(const Value& o) noexcept {
    // Retaining before releasing keeps self-assignment, or two handles on one node, from freeing
    // the node.
    if (o.isNode()) retain(o.node());
    if (isNode()) jsoncore::release(node());
    w_ = o.w_;
    return *this;
}

Value& Value::operator=(Value&& o) noexcept {
    if (this != &o) {
        if (isNode()) jsoncore::release(node());
        w_ = o.w_;
        // The moved-from handle becomes null, so its destructor releases nothing.
        o.w_ = kNullWord;
    }
    return *this;
}

void Value::release() noexcept {
    jsoncore::release(node());
}

// The payload goes in the upper 32 bits, the kind in bits 1 to 3, and bit 0 is set. For example,
// makeInt(-1) gives 0xFFFFFFFF00000003, and kind() reads (3 >> 1) & 7 = Int.
Value Value::immediate(Kind k, std::uint32_t payload) noexcept {
    return Value((static_cast<std::uintptr_t>(payload) << 32) |
                 (static_cast<std::uintptr_t>(k) << 1) | kTagImmediate);
}

// Takes over the node's initial reference of 1. Node alignment leaves bit 0 clear, which is how
// isNode tells a pointer from an immediate.
Value Value::adopt(Node* n) noexcept {
    return Value(reinterpret_cast<std::uintptr_t>(n));
}

Value Value::makeInt(std::int32_t v) noexcept {
    return immediate(Kind::Int, static_cast<std::uint32_t>(v));
}
Value Value::makeUInt(std::uint32_t v) noexcept {
    return immediate(Kind::UInt, v);
}
Value Value::makeBool(bool v) noexcept {
    return immediate(Kind::Bool, v ? 1 : 0);
}
Value Value::makeReal(double v) {
    return adopt(new RealNode(v));
}
Value Value::makeString(std::string s) {
    return adopt(new StringNode(std::move(s)));
}
Value Value::makeArray(std::vector<Value>&& items) {
    return adopt(new ArrayNode(std::move(items)));
}
Value Value::makeObject(std::vector<Member>&& members) {
    return adopt(new ObjectNode(std::move(members)));
}

double Value::realValue() const noexcept {
    return kind() == Kind::Real ? static_cast<const RealNode*>(node())->value : 0.0;
}

const std::string& Value::stringValue() const noexcept {
    return kind() == Kind::String ? static_cast<const StringNode*>(node())->value : emptyString();
}

const std::vector<Value>& Value::items() const noexcept {
    return kind() == Kind::Array ? static_cast<const ArrayNode*>(node())->items : emptyItems();
}

const std::vector<Member>& Value::members() const noexcept {
    return kind() == Kind::Object ? static_cast<const ObjectNode*>(node())->members
                                  : emptyMembers();
}

std::size_t Value::size() const noexcept {
    switch (kind()) {
        case Kind::Array:
            return items().size();
        case Kind::Object:
            return members().size();
        default:
            return 0;
    }
}

const Value* Value::find(std::string_view key) const noexcept {
    if (!isNode() || node()->kind != Kind::Object) return nullptr;
    const auto& m = static_cast<const ObjectNode*>(node())->members;
    if (m.size() <= 8) {
        // Small objects, the usual case: length first, bytes only on a match.
        for (const Member& x : m) {
            const std::size_t n = key.size();
            if (x.key.size() != n) continue;
            // An empty key matches an empty member key at once; otherwise the first byte is
            // checked before memcmp.
            if (n == 0 || (x.key[0] == key[0] && std::memcmp(x.key.data(), key.data(), n) == 0))
                return &x.value;
        }
        return nullptr;
    }
    // Past 8 members, binary search, relying on the sorted order.
    auto it = lowerBound(m, key);
    return it != m.end() && it->key == key ? &it->value : nullptr;
}

void Value::unshare() {
    // With a count of 1 this handle is the sole owner and may write in place; immediates have no
    // node to copy.
    if (!isNode() || node()->refs.load(std::memory_order_acquire) == 1) return;
    // If clone throws, the Value still holds its old node unchanged.
    Node* copy = clone(node());
    jsoncore::release(node());
    w_ = reinterpret_cast<std::uintptr_t>(copy);
}

std::vector<Value>& Value::mutableItems() {
    unshare();
    return static_cast<ArrayNode*>(node())->items;
}

Value& Value::slot(std::string_view key) {
    unshare();
    auto& m = static_cast<ObjectNode*>(node())->members;
    auto it = lowerBound(m, key);
    if (it != m.end() && it->key == key) return it->value;
    // Inserting at the lower bound keeps the order: with keys "a" and "c", slot("b") lands between
    // them as null.
    return m.insert(it, Member{std::string(key), Value()})->value;
}

bool Value::erase(std::string_view key, Value* removed) {
    // Checking first means a missing key never forces a copy of a shared node.
    if (!find(key)) return false;
    unshare();
    auto& m = static_cast<ObjectNode*>(node())->members;
    // Searched again because unshare may have replaced the vector that find looked in.
    auto it = lowerBound(m, key);
    if (removed) *removed = std::move(it->value);
    m.erase(it);
    return true;
}

}  // namespace jsoncore
