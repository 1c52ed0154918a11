#pragma once
// The value tree under the JSON document classes of jeskel (zel::) and
// kornel (newkornel::), compiled into both with hidden symbols.
//
// A Value is one word. Null, booleans and 32-bit integers are held in the
// word itself; doubles, strings, arrays and objects live in reference-counted
// nodes that copies share. A node is never changed while it is shared: the
// mutating accessors first give the Value a node of its own (copy on write),
// so a copy behaves as a deep copy and shared nodes may be read from several
// threads at once. The word 0 is "no value", the state of a handle whose
// allocation failed.
//
// Integers are 32 bits wide as the documents define them: a number that does
// not fit a signed or unsigned 32-bit integer is held as a double. Object
// members are kept sorted by the bytes of their keys.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace jsoncore {

enum class Kind : std::uint8_t { Null, Int, UInt, Real, String, Bool, Array, Object };

// The shared part of every heap value; the payload follows in its kind's node.
struct Node {
    explicit Node(Kind k) : kind(k) {}
    std::atomic<std::uint32_t> refs{1};
    const Kind kind;
};

struct Member;

class Value {
public:
    Value() noexcept : w_(kNullWord) {}
    Value(const Value& o) noexcept : w_(o.w_) {
        if (isNode()) node()->refs.fetch_add(1, std::memory_order_relaxed);
    }
    Value(Value&& o) noexcept : w_(o.w_) { o.w_ = kNullWord; }
    Value& operator=(const Value& o) noexcept;
    Value& operator=(Value&& o) noexcept;
    ~Value() {
        if (isNode()) release();
    }

    static Value absent() noexcept { return Value(std::uintptr_t{0}); }
    static Value makeInt(std::int32_t v) noexcept;
    static Value makeUInt(std::uint32_t v) noexcept;
    static Value makeBool(bool v) noexcept;
    // These allocate and throw std::bad_alloc on failure.
    static Value makeReal(double v);
    static Value makeString(std::string s);
    static Value makeArray(std::vector<Value>&& items = {});
    // Members sorted by key, without duplicates.
    static Value makeObject(std::vector<Member>&& members);

    bool isAbsent() const noexcept { return w_ == 0; }
    Kind kind() const noexcept {
        return isNode() ? node()->kind : static_cast<Kind>((w_ >> 1) & 7);
    }

    // Payloads; each only for its kind.
    std::int32_t intValue() const noexcept { return static_cast<std::int32_t>(payload()); }
    std::uint32_t uintValue() const noexcept { return payload(); }
    bool boolValue() const noexcept { return payload() != 0; }
    double realValue() const noexcept;
    const std::string& stringValue() const noexcept;
    const std::vector<Value>& items() const noexcept;
    const std::vector<Member>& members() const noexcept;

    // Element count of an array or object, else 0.
    std::size_t size() const noexcept;
    // The member named key of an object; null when absent or not an object.
    const Value* find(std::string_view key) const noexcept;

    // Copy-on-write access; only for an array or an object.
    std::vector<Value>& mutableItems();
    // The member named key, inserted as null when missing; only for an object.
    Value& slot(std::string_view key);
    // Takes the member out; false when there is none.
    bool erase(std::string_view key, Value* removed);

private:
    static constexpr std::uintptr_t kTagImmediate = 1;
    static constexpr std::uintptr_t kNullWord = kTagImmediate | (0u << 1);

    explicit Value(std::uintptr_t w) noexcept : w_(w) {}
    static Value immediate(Kind k, std::uint32_t payload) noexcept;
    static Value adopt(Node* n) noexcept;
    bool isNode() const noexcept { return w_ != 0 && (w_ & kTagImmediate) == 0; }
    Node* node() const noexcept { return reinterpret_cast<Node*>(w_); }
    std::uint32_t payload() const noexcept { return static_cast<std::uint32_t>(w_ >> 32); }
    // Replaces a shared node by a private copy.
    void unshare();
    // Drops this handle's reference; the last one frees the node.
    void release() noexcept;

    std::uintptr_t w_;
};

struct Member {
    std::string key;
    Value value;
};

// Parses JSON text (RFC 8259 with // and /* */ comments wherever white space
// may stand; any value may be the root). False on any error; `out` is then
// unchanged.
bool parse(std::string_view text, Value& out);

// Compact text of a value, ending in a line feed.
void write(const Value& v, std::string& out);

}  // namespace jsoncore
