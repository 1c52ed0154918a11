#pragma once
// The JSON document classes, written once for the two libraries that export
// them: jeskel as zel::jsonObject / zel::jsonDocument and kornel as
// newkornel::jsonObject / newkornel::jsonDocument. Each library derives its
// named classes from these templates and instantiates them in one source
// file (json_classes_impl.h), so each exports its own symbols.
//
// jsonObject is a handle on one JSON value. Every member, element or removed
// member comes back as a new handle that behaves as a deep copy: changing it
// never changes the parent (a caller that edits a nested value stores it back
// with a setter). Copies share the tree until one of them changes, so a copy
// costs one reference count.
//
// Each operation that takes a key, a text or a file name comes as a plain
// form (std::string), an A form (narrow const char*, UTF-8) and a W form
// (UTF-16). Getters take a default and an optional bool* that reports whether
// the member was there. A null key or text finds nothing and sets nothing.
//
// Not thread-safe: one thread uses a handle or a document at a time (handles
// that share a tree may be used by different threads).
#include <string>

#include "base/json/json_value.h"

#define ORV_JSON_CLASS __attribute__((visibility("default")))

namespace jsoncore {

template <class Object>
class ORV_JSON_CLASS basic_jsonObject {
public:
    // The result of type().
    enum jsonValueType {
        stringValue = 0,
        booleanValue = 1,
        intValue = 2,  // signed or unsigned
        realValue = 3,
        objectValue = 4,
        arrayValue = 5,
        nullValue = 6,  // null, or no value held
    };

    // A null value.
    basic_jsonObject();
    basic_jsonObject(const basic_jsonObject& other);
    // Assigning a handle that holds no value leaves this one unchanged.
    basic_jsonObject& operator=(const basic_jsonObject& other);
    ~basic_jsonObject();

    // An element of an array, or the member at that position in key order of
    // an object; a null value when out of range or for any other value.
    Object operator[](int index) const;
    Object getChildObject(int index) const;
    // A member of an object; a null value when missing or not an object.
    Object operator[](const char* key) const;
    Object operator[](const std::string& key) const;
    Object operator[](const char16_t* key) const;
    Object getChildObject(const std::string& key) const;
    Object getChildObjectA(const char* key) const;
    Object getChildObjectW(const char16_t* key) const;
    // Elements of an array, members of an object, else 0.
    int getChildCount() const;

    bool isNull() const;
    bool isBool() const;
    bool isInt() const;
    bool isUInt() const;
    bool isIntegral() const;  // signed, unsigned, boolean
    bool isDouble() const;
    bool isNumeric() const;  // signed, unsigned, double, boolean
    bool isString() const;
    bool isArray() const;   // also true for null: an empty array
    bool isObject() const;  // also true for null: an empty object
    jsonValueType type() const;

    // A member converted, or the default when it is missing or null (*ok
    // false). *ok is true whenever the member is there, also when its kind
    // does not convert and the default comes back.
    std::string value(const std::string& key, const std::string& def, bool* ok = nullptr) const;
    std::string valueA(const char* key, const std::string& def, bool* ok = nullptr) const;
    std::u16string valueW(const char16_t* key, const std::u16string& def, bool* ok = nullptr) const;
    bool valueBool(const std::string& key, bool def, bool* ok = nullptr) const;
    bool valueBoolA(const char* key, bool def, bool* ok = nullptr) const;
    bool valueBoolW(const char16_t* key, bool def, bool* ok = nullptr) const;
    int valueInt(const std::string& key, int def, bool* ok = nullptr) const;
    int valueIntA(const char* key, int def, bool* ok = nullptr) const;
    int valueIntW(const char16_t* key, int def, bool* ok = nullptr) const;
    unsigned int valueUInt(const std::string& key, unsigned int def, bool* ok = nullptr) const;
    unsigned int valueUIntA(const char* key, unsigned int def, bool* ok = nullptr) const;
    unsigned int valueUIntW(const char16_t* key, unsigned int def, bool* ok = nullptr) const;
    long long valueInt64(const std::string& key, long long def, bool* ok = nullptr) const;
    long long valueInt64A(const char* key, long long def, bool* ok = nullptr) const;
    long long valueInt64W(const char16_t* key, long long def, bool* ok = nullptr) const;
    unsigned long long valueUInt64(const std::string& key, unsigned long long def,
                                   bool* ok = nullptr) const;
    unsigned long long valueUInt64A(const char* key, unsigned long long def,
                                    bool* ok = nullptr) const;
    unsigned long long valueUInt64W(const char16_t* key, unsigned long long def,
                                    bool* ok = nullptr) const;
    double valueDouble(const std::string& key, double def, bool* ok = nullptr) const;
    double valueDoubleA(const char* key, double def, bool* ok = nullptr) const;
    double valueDoubleW(const char16_t* key, double def, bool* ok = nullptr) const;

    // The held value itself converted.
    std::string value(const std::string& def) const;
    std::string valueA(const std::string& def) const;
    std::u16string valueW(const std::u16string& def) const;
    bool valueBool(bool def) const;
    bool valueBoolA(bool def) const;
    bool valueBoolW(bool def) const;
    int valueInt(int def) const;
    int valueIntA(int def) const;
    int valueIntW(int def) const;
    unsigned int valueUInt(unsigned int def) const;
    unsigned int valueUIntA(unsigned int def) const;
    unsigned int valueUIntW(unsigned int def) const;
    long long valueInt64(long long def) const;
    long long valueInt64A(long long def) const;
    long long valueInt64W(long long def) const;
    unsigned long long valueUInt64(unsigned long long def) const;
    unsigned long long valueUInt64A(unsigned long long def) const;
    unsigned long long valueUInt64W(unsigned long long def) const;
    double valueDouble(double def) const;
    double valueDoubleA(double def) const;
    double valueDoubleW(double def) const;

    // Sets a member of the held object (a held null becomes an object). The
    // 64-bit integers keep their low 32 bits. A held value that is neither
    // an object nor null is left unchanged.
    void write(const std::string& key, const std::string& value);
    void write(const std::string& key, const char* value);
    void write(const std::string& key, const basic_jsonObject& value);
    void write(const std::string& key, int value);
    void write(const std::string& key, unsigned int value);
    void write(const std::string& key, double value);
    void write(const std::string& key, long long value);
    void write(const std::string& key, unsigned long long value);
    void write(const std::string& key, bool value);
    void writeA(const char* key, const char* value);
    void writeA(const char* key, const basic_jsonObject& value);
    void writeA(const char* key, int value);
    void writeA(const char* key, unsigned int value);
    void writeA(const char* key, double value);
    void writeA(const char* key, long long value);
    void writeA(const char* key, unsigned long long value);
    void writeA(const char* key, bool value);
    void writeW(const char16_t* key, const char16_t* value);
    void writeW(const char16_t* key, const basic_jsonObject& value);
    void writeW(const char16_t* key, int value);
    void writeW(const char16_t* key, unsigned int value);
    void writeW(const char16_t* key, double value);
    void writeW(const char16_t* key, long long value);
    void writeW(const char16_t* key, unsigned long long value);
    void writeW(const char16_t* key, bool value);

    // Appends to the array held in a member (a missing or null member becomes
    // an array). A member that is neither an array nor null is left unchanged.
    void append(const std::string& key, const std::string& value);
    void append(const std::string& key, const char* value);
    void append(const std::string& key, const basic_jsonObject& value);
    void append(const std::string& key, int value);
    void append(const std::string& key, unsigned int value);
    void append(const std::string& key, double value);
    void append(const std::string& key, long long value);
    void append(const std::string& key, unsigned long long value);
    void append(const std::string& key, bool value);
    void appendA(const char* key, const char* value);
    void appendA(const char* key, const basic_jsonObject& value);
    void appendA(const char* key, int value);
    void appendA(const char* key, unsigned int value);
    void appendA(const char* key, double value);
    void appendA(const char* key, long long value);
    void appendA(const char* key, unsigned long long value);
    void appendA(const char* key, bool value);
    void appendW(const char16_t* key, const char16_t* value);
    void appendW(const char16_t* key, const basic_jsonObject& value);
    void appendW(const char16_t* key, int value);
    void appendW(const char16_t* key, unsigned int value);
    void appendW(const char16_t* key, double value);
    void appendW(const char16_t* key, long long value);
    void appendW(const char16_t* key, unsigned long long value);
    void appendW(const char16_t* key, bool value);
    // Appends to the held array (a held null becomes an array); a null
    // `other` appends nothing.
    void append(const basic_jsonObject& other);

    // Takes a member out of the held object; a null value when there is none.
    Object remove(const std::string& key);
    Object removeA(const char* key);
    Object removeW(const char16_t* key);

private:
    template <class>
    friend class basic_jsonDocument;

    static Object wrap(Value v);
    Object child(const char* key) const;
    const Value* member(const char* key, bool* ok) const;
    void writeValue(const char* key, Value v);
    void appendValue(const char* key, Value v);

    Value value_;
};

template <class Object>
class ORV_JSON_CLASS basic_jsonDocument {
public:
    basic_jsonDocument();
    // A copy holds its own parse state with a copy of the tree; assigning an
    // unloaded document unloads this one.
    basic_jsonDocument(const basic_jsonDocument& other);
    basic_jsonDocument& operator=(const basic_jsonDocument& other);
    ~basic_jsonDocument();

    // True when the text was parsed into this document. A loaded document is
    // never loaded again; a failed load leaves it unloaded.
    bool loadFromDataA(const char* text);
    bool loadFromData(const std::string& text);
    bool loadFromDataW(const char16_t* text);
    bool loadFromFileA(const char* fileName);
    bool loadFromFile(const std::string& fileName);
    bool loadFromFileW(const char16_t* fileName);

    // A copy of the root; a null value while unloaded.
    Object root() const;
    // A copy of the root array's element; a null value when out of range.
    Object object(int index) const;
    // 0 while unloaded or for a null root, the elements of an array root, else 1.
    int count() const;

    // Compact text of obj with a line feed at the end; false when obj holds
    // no value (out is then unchanged). The document's own state plays no part.
    bool saveToDataA(const Object& obj, std::string& out) const;
    bool saveToData(const Object& obj, std::string& out) const;
    bool saveToDataW(const Object& obj, std::u16string& out) const;
    // Writes that text to the file, replacing it; false when the file cannot
    // be written.
    bool saveToFileA(const Object& obj, const char* fileName) const;
    bool saveToFile(const Object& obj, const std::string& fileName) const;
    bool saveToFileW(const Object& obj, const char16_t* fileName) const;

private:
    struct State;
    State* state_;
};

}  // namespace jsoncore
