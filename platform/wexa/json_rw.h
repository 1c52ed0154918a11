#pragma once
// JSON documents of the utility library, addressed by paths: "/" separates
// nested object member names ("pwd_login/user" is the member "user" of the
// object "pwd_login" at the top level). Text is UTF-8 outside and UTF-16 in
// the calls. Not thread-safe; one document per thread at a time.
#include <memory>
#include <string>

#include "platform/wexa/wexa_api.h"

// What set() writes. Only JSON strings are written.
enum json_value_type {
    json_value_string = 0,
};

class WEXA_API QVJsonRW {
public:
    // Documents nested deeper than this are refused by load().
    static constexpr int kMaxDepth = 256;

    QVJsonRW();
    virtual ~QVJsonRW();
    QVJsonRW(const QVJsonRW&) = delete;
    QVJsonRW& operator=(const QVJsonRW&) = delete;

    // Parses UTF-8 JSON text and replaces the document with it; comments are
    // accepted only when allowComments is true. On failure (null text, not
    // JSON, nested too deeply) the document stays as it was.
    bool load(const char* text, bool allowComments);
    // The document as compact UTF-8 text ("null" for an empty one).
    bool save(std::string& out);
    // Creates or replaces the member at the path, creating the objects on
    // the way. False for an unknown kind, an empty path or name, or when the
    // document or a member on the way is something other than an object
    // (nothing is overwritten then).
    bool set(const char* path, json_value_type kind, const std::u16string& value);
    // The member at the path as text: strings as they are, numbers in
    // decimal, true and false, empty for null, objects and arrays as compact
    // JSON. An absent member clears out and answers false.
    bool get(const char* path, std::u16string& out);
    // Number of elements of the array at the path; 0 when there is no array.
    int getarraycount(const char* path);
    // Reads member `member` of element `index` of the array at the path, as
    // get() reads; a null or empty member reads the element itself. Anything
    // absent clears out and answers false.
    bool getarray(const char* path, int index, std::u16string& out, const char* member);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
