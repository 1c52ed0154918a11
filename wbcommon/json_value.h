#pragma once
// The classroom's parsed JSON value and the small reader over it.
//
//   JsonValue v;
//   if (!parseJsonText(data, v)) return;           // host command text
//   JsonParser p(v);
//   if (p.hasMember(u"cmd") && p.openData(u"data")) {
//       const unsigned uid = p.toUInt(u"uid");
//
// Strings hold the wide text decoded from the UTF-8 of the JSON text;
// numbers are kept as their leading 64-bit integer (1.9 is 1). Object
// members keep their document order, duplicate keys included.
//
// A value is 16 bytes: the kind and either the scalar or one owned block
// (the text, the members or the elements); an empty text or container owns
// none. Member keys are shared immutable texts, so the keys of a parsed list
// of records are stored once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct JsonMember;

// An object member's key: an immutable wide text whose copies share one
// block (counted with atomics, so copies may be made and dropped on any
// thread).
class JsonKey {
public:
    JsonKey() = default;
    explicit JsonKey(std::u16string_view text);
    ~JsonKey() { release(); }
    JsonKey(const JsonKey& o) noexcept;
    JsonKey(JsonKey&& o) noexcept : rep_(o.rep_) { o.rep_ = nullptr; }
    JsonKey& operator=(const JsonKey& o) noexcept;
    JsonKey& operator=(JsonKey&& o) noexcept;

    std::u16string_view view() const;
    std::u16string str() const { return std::u16string(view()); }
    operator std::u16string_view() const { return view(); }
    operator std::u16string() const { return str(); }
    const char16_t* data() const { return view().data(); }
    std::size_t size() const { return view().size(); }
    bool empty() const { return rep_ == nullptr; }

    friend bool operator==(const JsonKey& a, std::u16string_view b) { return a.view() == b; }
    friend bool operator==(const JsonKey& a, const JsonKey& b) {
        return a.rep_ == b.rep_ || a.view() == b.view();
    }

private:
    struct Rep;
    void release() noexcept;

    Rep* rep_ = nullptr;
};

class JsonValue {
public:
    enum Kind : int {
        Object = 0,
        Array = 1,
        String = 2,
        Bool = 3,
        Integer = 4,
        Double = 5,
        UInt32 = 6,
        Null = 7,
    };

    JsonValue();
    ~JsonValue();
    JsonValue(const JsonValue&);
    JsonValue(JsonValue&&) noexcept;
    JsonValue& operator=(const JsonValue&);
    JsonValue& operator=(JsonValue&&) noexcept;

    static JsonValue fromString(std::u16string text);
    static JsonValue fromBool(bool v);
    static JsonValue fromInt64(std::int64_t v);
    static JsonValue fromDouble(double v);
    static JsonValue fromUInt32(std::uint32_t v);
    static JsonValue object();
    static JsonValue array();
    // The process-wide null value that lookups answer when they find nothing.
    static const JsonValue& null();

    int kind() const { return kind_; }
    bool isNull() const { return kind_ == Null; }
    bool isObject() const { return kind_ == Object; }
    bool isArray() const { return kind_ == Array; }
    bool isString() const { return kind_ == String; }

    // Empty for the other kinds.
    const std::u16string& text() const;
    const std::vector<JsonMember>& members() const;
    const std::vector<JsonValue>& elements() const;
    // The 8 scalar bytes: a bool in its lowest byte, a signed 64-bit integer,
    // a double's bits or a 32-bit value; zero for the other kinds.
    std::uint64_t scalar() const { return ownsBlock() ? 0 : scalar_; }
    bool toBool() const { return (scalar() & 0xFF) != 0; }
    std::int64_t toInt64() const { return static_cast<std::int64_t>(scalar()); }
    double toDouble() const;

    // The first member of that key; the null value when absent or when this
    // is not an object.
    const JsonValue& member(std::u16string_view key) const;
    const JsonMember* findMember(std::u16string_view key) const;

    // Append to an object or an array; a value of another kind is left as
    // it is.
    void appendMember(std::u16string key, JsonValue value);
    void appendMember(JsonKey key, JsonValue value);
    void appendElement(JsonValue value);

private:
    friend class JsonValueBuilder;

    bool ownsBlock() const { return kind_ == Object || kind_ == Array || kind_ == String; }
    void destroy() noexcept;

    union {
        std::uint64_t scalar_ = 0;
        void* block_;  // the kind's block; null when empty
    };
    int kind_ = Null;
};

struct JsonMember {
    JsonKey key;
    JsonValue value;
};

// Reads a parsed value: a root, the member the last hasMember found, and the
// object the last openData opened. Holds pointers only; the root must
// outlive the reader.
class JsonParser {
public:
    JsonParser() = default;
    explicit JsonParser(const JsonValue& root) : root_(&root) {}

    // False unless the root is an object with at least two members; else
    // whether the key is among them (first match kept).
    bool hasMember(const std::u16string& key);
    // Opens the root's member of that key as the data object: true for an
    // object (now open) or JSON null (nothing open); false otherwise.
    bool openData(const std::u16string& key);
    // The data object's member of that key (a copy); null when absent.
    JsonValue value(const std::u16string& key) const;
    bool toBool(const std::u16string& key) const;
    std::uint32_t toUInt(const std::u16string& key) const;
    // A string member's text in the ANSI code page (UTF-8); "" otherwise.
    std::string toString(const std::u16string& key) const;
    std::u16string toWString(const std::u16string& key) const;

    const JsonValue* root() const { return root_; }
    const JsonMember* foundMember() const { return member_; }
    const JsonValue* data() const { return data_; }

private:
    const JsonValue& dataMember(const std::u16string& key) const;

    const JsonValue* root_ = nullptr;
    const JsonMember* member_ = nullptr;
    const JsonValue* data_ = nullptr;
};

// Parses a JSON text (an object or an array) into out; false when the text
// holds neither "{" nor "[", or does not parse.
bool parseJsonText(std::string_view text, JsonValue& out);

// The token text of the top-level object's member of that key (strings
// without quotes and with their escapes as written, numbers as written, ""
// for containers and literals); false when the text does not parse or the
// key is not there.
bool findJsonValue(const std::string& key, std::string& out, std::string_view text);
