#pragma once
// The JSON text writer of every message for the host and the web API side.
//
//   JSonObject j(QStringLiteral("app.readied"), true);
//   j.addNumber("code", 0);
//   send(j.toUtf8String());   // {"cmd":"app.readied","data":{"code":0}}
//
// Items are written in call order, separated by commas. Keys and command
// names are written as given (they are the code's own constants); string
// values and array elements are escaped. Taking the text closes it once.
#include <QString>
#include <concepts>
#include <cstdint>
#include <string>

class JSonObject {
public:
    explicit JSonObject(bool isArray = false);
    // The command form: {"cmd":"<cmd>","data":{ ... }} with data, else
    // {"cmd":"<cmd>" ... }.
    JSonObject(const QString& cmd, bool withData);
    JSonObject(const std::u16string& cmd, bool withData);

    void addBool(const QString& key, bool value);
    void addNumber(const QString& key, std::int64_t value);
    void addNumber(const QString& key, std::uint64_t value);
    template <std::integral T>
    requires(!std::same_as<T, bool>) void addNumber(const QString& key, T value) {
        if constexpr (std::is_signed_v<T>)
            addNumber(key, static_cast<std::int64_t>(value));
        else
            addNumber(key, static_cast<std::uint64_t>(value));
    }
    // A nested JSON text, written unchanged.
    void addRaw(const QString& key, const QString& json);
    void addString(const QString& key, const QString& value);
    // Array writers only; an object writer ignores it.
    void addElement(const QString& value);

    std::string toStdString();
    std::string toUtf8String();
    QString toQString();

private:
    void beginItem();
    void close();

    QString text_;
    int count_ = 0;
    bool withData_ = false;
    bool isArray_ = false;
    bool closed_ = false;
};

// The message escaping of string values: \\ \" \/ \b \f \n \r \t, other
// bytes below 0x20 as \u00XX; applied to the UTF-8 bytes.
QString escapeJsonMessage(const QString& value);
// The embedding escaping: backslashes dropped, bytes below 0x20 as \u00XX,
// everything else unchanged.
QString escapeJsonEmbedded(const QString& value);
// Removes the quotes around embedded objects and arrays: "[ → [, ]" → ],
// "{ → {, }" → }.
QString unquoteNestedJson(const QString& text);
