/*
 * Holds parsed JSON as JsonValue trees whose object keys are reference-counted wide texts, and
 * reads them through JsonParser. parseJsonText drives the event parser into JsonValueBuilder,
 * which keeps pending members and array elements on two stacks shared by all open containers and
 * moves each container's children into one block when that container closes. A JsonValue owns at
 * most one heap block, picked by its kind, so copy, move and destroy all switch on the kind first.
 * JsonParser keeps pointers into a root it does not own, and its typed getters read only the
 * object the last openData opened, answering defaults until one is open. findJsonValue works on
 * the compact parse tree instead and returns raw token text.
 */
#include "wbcommon/json_value.h"

#include <atomic>
#include <cstring>
#include <iterator>
#include <new>
#include <unordered_map>

#include "platform/win/strings.h"
#include "wbcommon/json_document.h"
#include "wbcommon/json_tree.h"

// The header of a key's single allocation; the UTF-16 text follows it directly in the same block,
// which is why text() points one Rep past this.
struct JsonKey::Rep {
    std::atomic<std::size_t> refs;
    std::size_t size;
    char16_t* text() { return reinterpret_cast<char16_t*>(this + 1); }
};

JsonKey::JsonKey(std::u16string_view text) {
    // Empty text allocates nothing and leaves rep_ null, so empty() reports it and any two empty
    // keys compare equal by pointer.
    if (text.empty()) return;
    // One allocation holds both count and text; a 3-character key takes sizeof(Rep) + 6 bytes.
    void* raw = ::operator new(sizeof(Rep) + text.size() * sizeof(char16_t));
    rep_ = new (raw) Rep{{1}, text.size()};
    std::memcpy(rep_->text(), text.data(), text.size() * sizeof(char16_t));
}

JsonKey::JsonKey(const JsonKey& o) noexcept : rep_(o.rep_) {
    if (rep_) rep_->refs.fetch_add(1, std::memory_order_relaxed);
}

JsonKey& JsonKey::operator=(const JsonKey& o) noexcept {
    // The source is counted before this key releases its own, so assigning a key to itself, or to
    // a copy sharing its block, never frees the block in between.
    if (o.rep_) o.rep_->refs.fetch_add(1, std::memory_order_relaxed);
    release();
    rep_ = o.rep_;
    return *this;
}

JsonKey& JsonKey::operator=(JsonKey&& o) noexcept {
    if (this != &o) {
        release();
        rep_ = o.rep_;
        o.rep_ = nullptr;
    }
    return *this;
}

void JsonKey::release() noexcept {
    // fetch_sub returns the count before the decrement, so 1 means this holder was the last;
    // acq_rel orders the other holders' earlier uses before the free.
    if (rep_ && rep_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        rep_->~Rep();
        ::operator delete(rep_);
    }
    rep_ = nullptr;
}

std::u16string_view JsonKey::view() const {
    return rep_ ? std::u16string_view(rep_->text(), rep_->size) : std::u16string_view();
}

namespace {

using Members = std::vector<JsonMember>;
using Elements = std::vector<JsonValue>;

// Shared empty results let text(), members() and elements() return a reference for other kinds and
// for empty values, which own no block.
const std::u16string& emptyText() {
    static const std::u16string t;
    return t;
}
const Members& emptyMembers() {
    static const Members m;
    return m;
}
const Elements& emptyElements() {
    static const Elements e;
    return e;
}

}  // namespace

JsonValue::JsonValue() = default;

JsonValue::~JsonValue() {
    destroy();
}

void JsonValue::destroy() noexcept {
    // Only String, Object and Array use block_; for the other kinds the union holds scalar bits,
    // which must not be freed.
    if (!ownsBlock() || !block_) return;
    switch (kind_) {
        case Object:
            delete static_cast<Members*>(block_);
            break;
        case Array:
            delete static_cast<Elements*>(block_);
            break;
        // String is the only other kind that owns a block.
        default:
            delete static_cast<std::u16string*>(block_);
            break;
    }
    block_ = nullptr;
}

// Deep copy: a scalar kind copies its 8 bytes, an owning kind gets a new block of its own, and an
// empty one stays null.
JsonValue::JsonValue(const JsonValue& o) : kind_(o.kind_) {
    if (!o.ownsBlock()) {
        scalar_ = o.scalar_;
        return;
    }
    block_ = nullptr;
    if (!o.block_) return;
    switch (kind_) {
        case Object:
            block_ = new Members(*static_cast<const Members*>(o.block_));
            break;
        case Array:
            block_ = new Elements(*static_cast<const Elements*>(o.block_));
            break;
        default:
            block_ = new std::u16string(*static_cast<const std::u16string*>(o.block_));
            break;
    }
}

// A moved-from value keeps its kind and scalar; its text or container is
// empty.
JsonValue::JsonValue(JsonValue&& o) noexcept : kind_(o.kind_) {
    if (o.ownsBlock()) {
        block_ = o.block_;
        o.block_ = nullptr;
    } else {
        scalar_ = o.scalar_;
    }
}

JsonValue& JsonValue::operator=(const JsonValue& o) {
    if (this != &o) {
        // Copying first and then moving in means a failing allocation during the copy leaves this
        // value unchanged.
        JsonValue copy(o);
        *this = std::move(copy);
    }
    return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& o) noexcept {
    if (this == &o) return *this;
    // destroy runs before kind_ changes, because it picks the block type by the old kind.
    destroy();
    kind_ = o.kind_;
    if (o.ownsBlock()) {
        block_ = o.block_;
        o.block_ = nullptr;
    } else {
        scalar_ = o.scalar_;
    }
    return *this;
}

JsonValue JsonValue::fromString(std::u16string text) {
    JsonValue v;
    v.kind_ = String;
    // An empty text owns no block; text() still answers the shared empty string.
    v.block_ = text.empty() ? nullptr : new std::u16string(std::move(text));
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
    v.block_ = nullptr;
    return v;
}

JsonValue JsonValue::array() {
    JsonValue v;
    v.kind_ = Array;
    v.block_ = nullptr;
    return v;
}

const JsonValue& JsonValue::null() {
    // An object of the module's own storage: the classroom plug-in, which
    // holds a copy of this library, is unloaded with it.
    static const JsonValue n;
    return n;
}

const std::u16string& JsonValue::text() const {
    return kind_ == String && block_ ? *static_cast<const std::u16string*>(block_) : emptyText();
}

const std::vector<JsonMember>& JsonValue::members() const {
    return kind_ == Object && block_ ? *static_cast<const Members*>(block_) : emptyMembers();
}

const std::vector<JsonValue>& JsonValue::elements() const {
    return kind_ == Array && block_ ? *static_cast<const Elements*>(block_) : emptyElements();
}

double JsonValue::toDouble() const {
    // Other kinds go through the integer reading: fromUInt32(7) gives 7.0, fromBool(true) gives
    // 1.0, and a string, object or array gives 0.0 because scalar() is zero for them.
    if (kind_ != Double) return static_cast<double>(toInt64());
    double d;
    std::memcpy(&d, &scalar_, sizeof d);
    return d;
}

const JsonMember* JsonValue::findMember(std::u16string_view key) const {
    if (kind_ != Object) return nullptr;
    // Linear scan in document order; with duplicate keys only the first is ever found.
    for (const JsonMember& m : members())
        if (m.key == key) return &m;
    return nullptr;
}

const JsonValue& JsonValue::member(std::u16string_view key) const {
    const JsonMember* m = findMember(key);
    return m ? m->value : null();
}

void JsonValue::appendMember(std::u16string key, JsonValue value) {
    // The key gets a block of its own here, shared with no other member.
    appendMember(JsonKey(key), std::move(value));
}

void JsonValue::appendMember(JsonKey key, JsonValue value) {
    if (kind_ != Object) return;
    // An empty container gets its block only on its first append.
    if (!block_) block_ = new Members();
    static_cast<Members*>(block_)->push_back(JsonMember{std::move(key), std::move(value)});
}

void JsonValue::appendElement(JsonValue value) {
    if (kind_ != Array) return;
    if (!block_) block_ = new Elements();
    static_cast<Elements*>(block_)->push_back(std::move(value));
}

bool JsonParser::hasMember(const std::u16string& key) {
    // Cleared first so a false answer never leaves the previous match visible through foundMember.
    member_ = nullptr;
    if (!root_ || !root_->isObject() || root_->members().size() < 2) return false;
    member_ = root_->findMember(key);
    return member_ != nullptr;
}

bool JsonParser::openData(const std::u16string& key) {
    if (!root_) return false;
    const JsonMember* m = root_->findMember(key);
    // A missing or non-object member leaves any earlier opened data object in place.
    if (!m) return false;
    // A JSON null data member closes any open data object, so the getters then answer their
    // defaults.
    if (m->value.isNull()) {
        data_ = nullptr;
        return true;
    }
    if (!m->value.isObject()) return false;
    data_ = &m->value;
    return true;
}

// Returns by value, so the whole member, nested containers included, is deep-copied.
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
    // The low 32 bits of the scalar: an Integer of 4294967301 (2^32 + 5) gives 5, -1 gives
    // 4294967295, and a string or missing member gives 0.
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

// Builds the value straight from the parser's events, so no parse tree is
// held beside it. Children wait on two stacks shared by all open containers
// and move into a block of their exact count when the container closes.
class JsonValueBuilder final : public wbjson::JsonHandler {
public:
    // Pushes the member with a null value; the next value event fills it through place(), which
    // writes to pending_.back() while an object is innermost.
    void key(std::string_view text) override { pending_.push_back(JsonMember{keyOf(text), {}}); }

    void scalar(std::uint8_t kind, std::string_view text) override {
        switch (kind) {
            case wbjson::kNodeString: {
                JsonValue v = JsonValue::fromString({});
                // Only tokens holding a backslash go through unescapeToken; others decode straight
                // from the UTF-8 view.
                const std::u16string wide = text.find('\\') == std::string_view::npos
                                                ? win::utf8ToUtf16(text)
                                                : win::utf8ToUtf16(wbjson::unescapeToken(text));
                // A copy of its exact size: the decoder reserves for the
                // byte count.
                if (!wide.empty()) v.block_ = new std::u16string(wide.data(), wide.size());
                place(std::move(v));
                break;
            }
            case wbjson::kNodeNumber:
                place(JsonValue::fromInt64(wbjson::textToInt64(text)));
                break;
            case wbjson::kNodeTrue:
                place(JsonValue::fromBool(true));
                break;
            case wbjson::kNodeFalse:
                place(JsonValue::fromBool(false));
                break;
            // kNodeNull lands here as a default-constructed Null value.
            default:
                place(JsonValue());
                break;
        }
    }

    void open(bool object) override {
        // Records where this container's children will start: the member stack for objects, the
        // element stack for arrays.
        open_.push_back(Open{object, object ? pending_.size() : elements_.size()});
    }

    // The innermost container's children are always the top of their stack from first upward. For
    // {"a":[1,2]}: the object opens at pending 0, key a makes pending 1, the array opens at
    // elements 0, two scalars make elements 2; closing the array moves both into its block, cuts
    // elements back to 0 and places the array as a's value; closing the object then moves a out of
    // pending.
    void close() override {
        const Open o = open_.back();
        open_.pop_back();
        JsonValue v = o.object ? JsonValue::object() : JsonValue::array();
        // A container with no children keeps a null block.
        if (o.object && pending_.size() > o.first) {
            v.block_ = new Members(std::make_move_iterator(pending_.begin() + o.first),
                                   std::make_move_iterator(pending_.end()));
            // Truncating to first removes only the moved-from entries; those of outer containers
            // below it stay.
            pending_.resize(o.first);
        } else if (!o.object && elements_.size() > o.first) {
            v.block_ = new Elements(std::make_move_iterator(elements_.begin() + o.first),
                                    std::make_move_iterator(elements_.end()));
            elements_.resize(o.first);
        }
        place(std::move(v));
    }

    JsonValue& root() { return root_; }

private:
    struct Open {
        bool object;
        std::size_t first;  // its first child on its stack
    };

    // An object's value goes to the key waiting on top of the stack.
    void place(JsonValue&& v) {
        // With nothing open the value is the document root, so the last close of a document lands
        // here.
        if (open_.empty())
            root_ = std::move(v);
        else if (open_.back().object)
            pending_.back().value = std::move(v);
        else
            elements_.push_back(std::move(v));
    }

    // Keys are shared by their UTF-8 text (escapes kept as written); a text
    // with a great many distinct keys stops sharing new ones.
    JsonKey keyOf(std::string_view text) {
        // The map's string_view keys point into the parsed text, which outlives the builder
        // because the builder lives only inside parseJsonText.
        const auto it = keys_.find(text);
        // Returning the stored key copies it, adding a reference rather than a new block.
        if (it != keys_.end()) return it->second;
        JsonKey k(win::utf8ToUtf16(text));
        // Past 1024 entries new keys still decode but are not remembered; keys already stored stay
        // shared.
        if (keys_.size() < kMaxSharedKeys) keys_.emplace(text, k);
        return k;
    }

    static constexpr std::size_t kMaxSharedKeys = 1024;

    std::vector<Open> open_;
    std::vector<JsonMember> pending_;
    std::vector<JsonValue> elements_;
    std::unordered_map<std::string_view, JsonKey> keys_;
    JsonValue root_;
};

bool parseJsonText(std::string_view text, JsonValue& out) {
    // Rejects at once a text with no opening brace or bracket, without running the parser.
    if (text.find_first_of("{[") == std::string_view::npos) return false;
    JsonValueBuilder b;
    if (wbjson::parseJsonEvents(text, b, wbjson::jsonMaxDepth()) != wbjson::kJsonSuccess)
        return false;
    // out changes only on success; after a failure the builder's partial document is dropped with
    // it.
    out = std::move(b.root());
    return true;
}

namespace {

using wbjson::JsonTree;
using wbjson::kNoNode;

}  // namespace

bool findJsonValue(const std::string& key, std::string& out, std::string_view text) {
    JsonTree tree;
    if (wbjson::parseJsonTree(text, tree, wbjson::jsonMaxDepth()) != wbjson::kJsonSuccess)
        return false;
    // The root is always a container, so only its children can match.
    for (std::uint32_t n = tree.firstChild(0); n != kNoNode; n = tree.next(n)) {
        // Object keys carry text and have their value as child; an array root's string elements
        // have text but no children and are skipped, and the comparison is against the raw token
        // text with escapes as written.
        const char* t = tree.text(n);
        if (!t || !tree.hasChildren(n) || key != t) continue;
        // A key's value is the node right after it; containers and literals have null text and
        // give an empty out.
        const char* v = tree.text(tree.firstChild(n));
        out = v ? v : "";
        return true;
    }
    return false;
}
