/*
 * Defines the members of the JSON object and document templates. basic_jsonObject<O> holds one
 * Value. Its lookups, kind tests and getters never change it; they hand back a new O from wrap,
 * with a null Value for anything missing, so chained lookups through absent paths give null rather
 * than failing. Setters first turn a null or absent value into an object (an array when appending
 * a whole object) and do nothing on other kinds. basic_jsonDocument owns a heap State holding the
 * parsed root; state_ is null until a load succeeds, after which further loads are refused. Wide
 * and std::string keys reach the const char* path as UTF-8.
 */
#pragma once
// Member definitions of the JSON document class templates. Included by the
// one source file of each library that instantiates them:
//
//   template class jsoncore::basic_jsonObject<zel::jsonObject>;
//   template class jsoncore::basic_jsonDocument<zel::jsonObject>;
#include <cstdio>
#include <new>
#include <utility>

#include "base/json/json_classes.h"
#include "base/json/json_convert.h"
#include "platform/win/strings.h"

namespace jsoncore {

namespace detail {

// A wide key or text as narrow UTF-8; null stays null.
inline const char* narrow(const char16_t* w, std::string& buf) {
    // The returned pointer points into buf, so it is valid only while the caller's buf lives
    // unchanged. Each caller therefore keeps buf as a local across the call that uses the key. A
    // null input stays null so the key checks downstream reject it.
    if (!w) return nullptr;
    buf = win::utf16ToUtf8(w);
    return buf.c_str();
}

// Keeps only the low 32 bits, read as signed: 4294967301 (2^32 + 5) gives 5, and 3000000000 gives
// -1294967296.
inline Value low32(long long v) {
    return Value::makeInt(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
}
// Keeps the low 32 bits as unsigned: 4294967301 gives 5.
inline Value low32(unsigned long long v) {
    return Value::makeUInt(static_cast<std::uint32_t>(v));
}
inline Value text(const char* s) {
    return Value::makeString(std::string(s));
}

}  // namespace detail

// --- jsonObject ------------------------------------------------------------

template <class O>
O basic_jsonObject<O>::wrap(Value v) {
    O o;
    // The cast to the base reaches value_ through basic_jsonObject, which requires O to derive
    // from basic_jsonObject<O>.
    static_cast<basic_jsonObject&>(o).value_ = std::move(v);
    return o;
}

template <class O>
basic_jsonObject<O>::basic_jsonObject() = default;

template <class O>
basic_jsonObject<O>::basic_jsonObject(const basic_jsonObject& other) : value_(other.value_) {}

template <class O>
basic_jsonObject<O>& basic_jsonObject<O>::operator=(const basic_jsonObject& other) {
    // Assigning from an absent object leaves this one unchanged, whereas the copy constructor
    // takes other.value_ as it is.
    if (!other.value_.isAbsent()) value_ = other.value_;
    return *this;
}

template <class O>
basic_jsonObject<O>::~basic_jsonObject() = default;

template <class O>
O basic_jsonObject<O>::operator[](int index) const {
    // A negative index would become a huge size_t, so index >= 0 is tested before the size. For an
    // object the index picks the member in stored order, which for parsed objects is key order
    // because the parser sorts them. Index 5 of a two-element array gives null.
    const auto i = static_cast<std::size_t>(index);
    switch (value_.kind()) {
        case Kind::Array: {
            const auto& items = value_.items();
            return wrap(index >= 0 && i < items.size() ? items[i] : Value());
        }
        case Kind::Object: {
            const auto& members = value_.members();
            return wrap(index >= 0 && i < members.size() ? members[i].value : Value());
        }
        // Scalars and null have no children, so every index gives null.
        default:
            return wrap(Value());
    }
}

template <class O>
O basic_jsonObject<O>::getChildObject(int index) const {
    return (*this)[index];
}

template <class O>
O basic_jsonObject<O>::child(const char* key) const {
    // A null key and a missing key both give a null child.
    const Value* m = key ? value_.find(key) : nullptr;
    return wrap(m ? *m : Value());
}

template <class O>
O basic_jsonObject<O>::operator[](const char* key) const {
    return child(key);
}
template <class O>
O basic_jsonObject<O>::operator[](const std::string& key) const {
    return child(key.c_str());
}
template <class O>
O basic_jsonObject<O>::operator[](const char16_t* key) const {
    std::string k;
    return child(detail::narrow(key, k));
}
template <class O>
O basic_jsonObject<O>::getChildObject(const std::string& key) const {
    return child(key.c_str());
}
template <class O>
O basic_jsonObject<O>::getChildObjectA(const char* key) const {
    return child(key);
}
template <class O>
O basic_jsonObject<O>::getChildObjectW(const char16_t* key) const {
    std::string k;
    return child(detail::narrow(key, k));
}

template <class O>
int basic_jsonObject<O>::getChildCount() const {
    return static_cast<int>(value_.size());
}

template <class O>
bool basic_jsonObject<O>::isNull() const {
    // An absent value is not counted as null; only a real JSON null is.
    return !value_.isAbsent() && value_.kind() == Kind::Null;
}
template <class O>
bool basic_jsonObject<O>::isBool() const {
    return value_.kind() == Kind::Bool;
}
template <class O>
bool basic_jsonObject<O>::isInt() const {
    return value_.kind() == Kind::Int;
}
template <class O>
bool basic_jsonObject<O>::isUInt() const {
    return value_.kind() == Kind::UInt;
}
template <class O>
bool basic_jsonObject<O>::isIntegral() const {
    const Kind k = value_.kind();
    // Bool counts as integral; a Real never does, even when it holds 2.0.
    return k == Kind::Int || k == Kind::UInt || k == Kind::Bool;
}
template <class O>
bool basic_jsonObject<O>::isDouble() const {
    return value_.kind() == Kind::Real;
}
template <class O>
bool basic_jsonObject<O>::isNumeric() const {
    const Kind k = value_.kind();
    return k == Kind::Int || k == Kind::UInt || k == Kind::Real || k == Kind::Bool;
}
template <class O>
bool basic_jsonObject<O>::isString() const {
    return value_.kind() == Kind::String;
}
template <class O>
bool basic_jsonObject<O>::isArray() const {
    // A null value also passes as an array, and as an object below. That includes a missing child,
    // since lookups return null for it, so callers can treat it as an empty container.
    return value_.kind() == Kind::Array || isNull();
}
template <class O>
bool basic_jsonObject<O>::isObject() const {
    return value_.kind() == Kind::Object || isNull();
}

template <class O>
typename basic_jsonObject<O>::jsonValueType basic_jsonObject<O>::type() const {
    // Int and UInt both report intValue; any kind not listed gives nullValue.
    switch (value_.kind()) {
        case Kind::String:
            return stringValue;
        case Kind::Bool:
            return booleanValue;
        case Kind::Int:
        case Kind::UInt:
            return intValue;
        case Kind::Real:
            return realValue;
        case Kind::Object:
            return objectValue;
        case Kind::Array:
            return arrayValue;
        default:
            return nullValue;
    }
}

template <class O>
const Value* basic_jsonObject<O>::member(const char* key, bool* ok) const {
    // *ok is cleared first so every early return reports failure. A member holding JSON null
    // counts as missing, and the getters then return def with *ok false.
    if (ok) *ok = false;
    const Value* m = key ? value_.find(key) : nullptr;
    if (!m || m->kind() == Kind::Null) return nullptr;
    if (ok) *ok = true;
    return m;
}

// The keyed getters, each in its three forms.
#define ORV_JSON_GETTER(Name, Type, Convert)                                           \
    template <class O>                                                                 \
    Type basic_jsonObject<O>::Name##A(const char* key, Type def, bool* ok) const {     \
        const Value* m = member(key, ok);                                              \
        return m ? Convert(*m, def) : def;                                             \
    }                                                                                  \
    template <class O>                                                                 \
    Type basic_jsonObject<O>::Name(const std::string& key, Type def, bool* ok) const { \
        return Name##A(key.c_str(), def, ok);                                          \
    }                                                                                  \
    template <class O>                                                                 \
    Type basic_jsonObject<O>::Name##W(const char16_t* key, Type def, bool* ok) const { \
        std::string k;                                                                 \
        return Name##A(detail::narrow(key, k), def, ok);                               \
    }                                                                                  \
    template <class O>                                                                 \
    Type basic_jsonObject<O>::Name(Type def) const {                                   \
        return Convert(value_, def);                                                   \
    }                                                                                  \
    template <class O>                                                                 \
    Type basic_jsonObject<O>::Name##A(Type def) const {                                \
        return Convert(value_, def);                                                   \
    }                                                                                  \
    template <class O>                                                                 \
    Type basic_jsonObject<O>::Name##W(Type def) const {                                \
        return Convert(value_, def);                                                   \
    }

// Keyed forms pass through member(), so null members yield def. Keyless forms hand this object's
// own value to the converter, which returns def for kinds it does not convert. For {"n":"12abc"},
// valueIntA("n", 7, &ok) gives 12 with ok true, as textToInt reads the leading digits; for
// {"n":null} it gives 7 with ok false.
ORV_JSON_GETTER(valueBool, bool, toBool)
ORV_JSON_GETTER(valueInt, int, toInt)
ORV_JSON_GETTER(valueUInt, unsigned int, toUInt)
ORV_JSON_GETTER(valueInt64, long long, toInt64)
ORV_JSON_GETTER(valueUInt64, unsigned long long, toUInt64)
ORV_JSON_GETTER(valueDouble, double, toDouble)
#undef ORV_JSON_GETTER

template <class O>
std::string basic_jsonObject<O>::valueA(const char* key, const std::string& def, bool* ok) const {
    const Value* m = member(key, ok);
    // Non-string members become text through toText: 2.5 gives "2.500000" and true gives "1".
    return m ? toText(*m, def) : def;
}
template <class O>
std::string basic_jsonObject<O>::value(const std::string& key, const std::string& def,
                                       bool* ok) const {
    return valueA(key.c_str(), def, ok);
}
template <class O>
std::u16string basic_jsonObject<O>::valueW(const char16_t* key, const std::u16string& def,
                                           bool* ok) const {
    std::string k;
    // def goes to UTF-8 and the result comes back to UTF-16, so even a default returned unchanged
    // passes through both conversions.
    return win::utf8ToUtf16(valueA(detail::narrow(key, k), win::utf16ToUtf8(def), ok));
}
template <class O>
std::string basic_jsonObject<O>::value(const std::string& def) const {
    return toText(value_, def);
}
template <class O>
std::string basic_jsonObject<O>::valueA(const std::string& def) const {
    return toText(value_, def);
}
template <class O>
std::u16string basic_jsonObject<O>::valueW(const std::u16string& def) const {
    return win::utf8ToUtf16(toText(value_, win::utf16ToUtf8(def)));
}

template <class O>
void basic_jsonObject<O>::writeValue(const char* key, Value v) {
    // A null key does nothing, and an absent v is stored as null. A null or absent target becomes
    // an empty object first. An array, string or number target is left as it is and the call does
    // nothing. The assignment replaces whatever the key held.
    if (!key) return;
    if (v.isAbsent()) v = Value();
    if (value_.isAbsent() || value_.kind() == Kind::Null) value_ = Value::makeObject({});
    if (value_.kind() != Kind::Object) return;
    value_.slot(key) = std::move(v);
}

template <class O>
void basic_jsonObject<O>::appendValue(const char* key, Value v) {
    if (!key) return;
    if (v.isAbsent()) v = Value();
    if (value_.isAbsent() || value_.kind() == Kind::Null) value_ = Value::makeObject({});
    if (value_.kind() != Kind::Object) return;
    // Only a missing, null or array member takes the append. Appending 2 to "a" leaves {"a":1}
    // unchanged, turns {"a":null} into {"a":[2]} and turns {"a":[1]} into {"a":[1,2]}.
    const Value* existing = value_.find(key);
    if (existing && existing->kind() != Kind::Null && existing->kind() != Kind::Array) return;
    Value& m = value_.slot(key);
    if (m.kind() != Kind::Array) m = Value::makeArray();
    m.mutableItems().push_back(std::move(v));
}

// The setters and appends of one value type, each in its three forms.
#define ORV_JSON_SETTER(Method, Type, Make)                            \
    template <class O>                                                 \
    void basic_jsonObject<O>::Method##A(const char* key, Type v) {     \
        Method##Value(key, Make);                                      \
    }                                                                  \
    template <class O>                                                 \
    void basic_jsonObject<O>::Method(const std::string& key, Type v) { \
        Method##Value(key.c_str(), Make);                              \
    }                                                                  \
    template <class O>                                                 \
    void basic_jsonObject<O>::Method##W(const char16_t* key, Type v) { \
        std::string k;                                                 \
        Method##Value(detail::narrow(key, k), Make);                   \
    }

// A null const char* or char16_t* value is ignored rather than stored; the std::string value form
// has no such case. long long and unsigned long long values pass through low32, so only their low
// 32 bits are stored.
#define ORV_JSON_SETTERS(Method)                                                       \
    ORV_JSON_SETTER(Method, const basic_jsonObject&, v.value_)                         \
    ORV_JSON_SETTER(Method, int, Value::makeInt(v))                                    \
    ORV_JSON_SETTER(Method, unsigned int, Value::makeUInt(v))                          \
    ORV_JSON_SETTER(Method, double, Value::makeReal(v))                                \
    ORV_JSON_SETTER(Method, long long, detail::low32(v))                               \
    ORV_JSON_SETTER(Method, unsigned long long, detail::low32(v))                      \
    ORV_JSON_SETTER(Method, bool, Value::makeBool(v))                                  \
    template <class O>                                                                 \
    void basic_jsonObject<O>::Method##A(const char* key, const char* v) {              \
        if (v) Method##Value(key, detail::text(v));                                    \
    }                                                                                  \
    template <class O>                                                                 \
    void basic_jsonObject<O>::Method(const std::string& key, const char* v) {          \
        if (v) Method##Value(key.c_str(), detail::text(v));                            \
    }                                                                                  \
    template <class O>                                                                 \
    void basic_jsonObject<O>::Method(const std::string& key, const std::string& v) {   \
        Method##Value(key.c_str(), detail::text(v.c_str()));                           \
    }                                                                                  \
    template <class O>                                                                 \
    void basic_jsonObject<O>::Method##W(const char16_t* key, const char16_t* v) {      \
        if (!v) return;                                                                \
        std::string k;                                                                 \
        Method##Value(detail::narrow(key, k), Value::makeString(win::utf16ToUtf8(v))); \
    }

// Each expansion gives every value type in its const char*, std::string and char16_t key forms,
// all ending in writeValue or appendValue.
ORV_JSON_SETTERS(write)
ORV_JSON_SETTERS(append)
#undef ORV_JSON_SETTERS
#undef ORV_JSON_SETTER

template <class O>
void basic_jsonObject<O>::append(const basic_jsonObject& other) {
    // Unlike the keyed appends, this makes the target an array. An other that is null or absent
    // adds nothing, and a target of another kind is left unchanged.
    if (other.value_.kind() == Kind::Null) return;  // null, or no value
    if (value_.isAbsent() || value_.kind() == Kind::Null) value_ = Value::makeArray();
    if (value_.kind() != Kind::Array) return;
    Value copy = other.value_;
    value_.mutableItems().push_back(std::move(copy));
}

template <class O>
O basic_jsonObject<O>::removeA(const char* key) {
    // Whatever erase moves into out is returned. A null key, or erase reporting no member, gives
    // null.
    Value out;
    if (key && value_.erase(key, &out)) return wrap(std::move(out));
    return wrap(Value());
}
template <class O>
O basic_jsonObject<O>::remove(const std::string& key) {
    return removeA(key.c_str());
}
template <class O>
O basic_jsonObject<O>::removeW(const char16_t* key) {
    std::string k;
    return removeA(detail::narrow(key, k));
}

// --- jsonDocument ----------------------------------------------------------

template <class O>
struct basic_jsonDocument<O>::State {
    // While state_ is null nothing is loaded, and root(), count() and object() give null or zero.
    Value root;
};

template <class O>
basic_jsonDocument<O>::basic_jsonDocument() : state_(nullptr) {}

template <class O>
basic_jsonDocument<O>::basic_jsonDocument(const basic_jsonDocument& other)
    : state_(other.state_ ? new State(*other.state_) : nullptr) {}

template <class O>
basic_jsonDocument<O>& basic_jsonDocument<O>::operator=(const basic_jsonDocument& other) {
    if (this != &other) {
        // The copy is built before the old state is deleted, so if new throws, this document keeps
        // its previous state.
        State* copy = other.state_ ? new State(*other.state_) : nullptr;
        delete state_;
        state_ = copy;
    }
    return *this;
}

template <class O>
basic_jsonDocument<O>::~basic_jsonDocument() {
    delete state_;
}

template <class O>
bool basic_jsonDocument<O>::loadFromDataA(const char* text) {
    // A document loads only once: if state_ is already set, or the text is null, the call fails
    // without parsing. A parse failure leaves state_ null, and an allocation failure in parse or
    // in new State is reported as false.
    if (!text || state_) return false;
    try {
        Value root;
        if (!parse(text, root)) return false;
        state_ = new State{std::move(root)};
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
template <class O>
bool basic_jsonDocument<O>::loadFromData(const std::string& text) {
    return loadFromDataA(text.c_str());
}
template <class O>
bool basic_jsonDocument<O>::loadFromDataW(const char16_t* text) {
    std::string t;
    return loadFromDataA(detail::narrow(text, t));
}

template <class O>
bool basic_jsonDocument<O>::loadFromFileA(const char* fileName) {
    if (!fileName || state_) return false;
    std::FILE* f = std::fopen(fileName, "rb");
    if (!f) return false;
    std::string data;
    // The loop ends at the first short read, which is either end of file or an error; ferror tells
    // them apart. A bad_alloc while growing data counts as failure, and the file is still closed.
    char chunk[65536];
    bool failed = false;
    try {
        for (;;) {
            const std::size_t n = std::fread(chunk, 1, sizeof chunk, f);
            data.append(chunk, n);
            if (n < sizeof chunk) break;
        }
        failed = std::ferror(f) != 0;
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    std::fclose(f);
    if (failed) return false;
    // Read as text: a carriage return before a line feed is dropped.
    std::size_t out = 0;
    // Compacts in place: "a\r\n\rb\r" becomes "a\n\rb\r", because a carriage return not followed
    // by a line feed is kept.
    for (std::size_t i = 0; i < data.size(); ++i)
        if (!(data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n')) data[out++] = data[i];
    data.resize(out);
    // Passing data.c_str() means a zero byte in the file ends the text that parse reads.
    return loadFromDataA(data.c_str());
}
template <class O>
bool basic_jsonDocument<O>::loadFromFile(const std::string& fileName) {
    return loadFromFileA(fileName.c_str());
}
template <class O>
bool basic_jsonDocument<O>::loadFromFileW(const char16_t* fileName) {
    std::string n;
    return loadFromFileA(detail::narrow(fileName, n));
}

template <class O>
O basic_jsonDocument<O>::root() const {
    return basic_jsonObject<O>::wrap(state_ ? state_->root : Value());
}

template <class O>
int basic_jsonDocument<O>::count() const {
    // An array root counts its elements, a null root counts 0, and any other root (an object or a
    // scalar) counts as one object.
    if (!state_) return 0;
    switch (state_->root.kind()) {
        case Kind::Array:
            return static_cast<int>(state_->root.size());
        case Kind::Null:
            return 0;
        default:
            return 1;
    }
}

template <class O>
O basic_jsonDocument<O>::object(int index) const {
    // Only an array root has indexed objects. With any other root every index gives null, and so
    // does an index outside 0..count()-1.
    if (!state_ || state_->root.kind() != Kind::Array || index < 0 || index >= count())
        return basic_jsonObject<O>::wrap(Value());
    return basic_jsonObject<O>::wrap(state_->root.items()[static_cast<std::size_t>(index)]);
}

template <class O>
bool basic_jsonDocument<O>::saveToDataA(const O& obj, std::string& out) const {
    // Reaches value_ through the base class. An absent value fails without touching out; otherwise
    // out is replaced, and the result is true only if write produced text.
    const Value& v = static_cast<const basic_jsonObject<O>&>(obj).value_;
    if (v.isAbsent()) return false;
    std::string text;
    write(v, text);
    out = std::move(text);
    return !out.empty();
}
template <class O>
bool basic_jsonDocument<O>::saveToData(const O& obj, std::string& out) const {
    return saveToDataA(obj, out);
}
template <class O>
bool basic_jsonDocument<O>::saveToDataW(const O& obj, std::u16string& out) const {
    std::string narrowText;
    const bool ok = saveToDataA(obj, narrowText);
    // out is assigned even when the save failed, from whatever narrow text there is.
    out = win::utf8ToUtf16(narrowText);
    return ok;
}

template <class O>
bool basic_jsonDocument<O>::saveToFileA(const O& obj, const char* fileName) const {
    if (!fileName) return false;
    // The file is opened, and so created or truncated, before serializing, so a save that fails
    // can still leave the file empty or partly written.
    std::FILE* f = std::fopen(fileName, "wb");
    if (!f) return false;
    std::string text;
    bool ok = saveToDataA(obj, text);
    // A write that did not reach the file is a failure; closing is not checked.
    if (ok) ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
    std::fclose(f);
    return ok;
}
template <class O>
bool basic_jsonDocument<O>::saveToFile(const O& obj, const std::string& fileName) const {
    return saveToFileA(obj, fileName.c_str());
}
template <class O>
bool basic_jsonDocument<O>::saveToFileW(const O& obj, const char16_t* fileName) const {
    std::string n;
    return saveToFileA(obj, detail::narrow(fileName, n));
}

}  // namespace jsoncore
