// JSON texts from the host, the whiteboard server and the web API: the
// document reader, the value conversion and the key lookup. A text the
// document reader accepts converts into a value, and the two agree on the
// top-level members. Inputs over 64 KiB are skipped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "wbcommon/json_document.h"
#include "wbcommon/json_value.h"

namespace {

// Reads every node through every getter; returns the number of nodes seen.
std::size_t walk(const JsonObject& o, int depth) {
    if (!o.isValid() || depth > 600) return 0;
    std::size_t n = 1;
    (void)o.toWString();
    (void)o.toString();
    (void)o.toInt64();
    const int size = o.size();
    for (int i = 0; i < size; ++i) {
        const JsonObject c = o.at(i);
        if (!c.isValid()) __builtin_trap();
        n += walk(c, depth + 1);
        if (const char* key = c.tokenText(); key && o.type() == 2) {
            bool found = false;
            (void)o.getInt64(key, &found);
            (void)o.getBool(key);
            (void)o.getWString(key);
            if (!found) __builtin_trap();
            n += walk(o.member(key), depth + 1);
        }
    }
    if (o.at(size).isValid()) __builtin_trap();
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    JsonDocument doc;
    const bool parsed = doc.parse(text);
    if (parsed != (doc.lastResult() == 1) || parsed == doc.isEmpty()) __builtin_trap();
    walk(doc.root(), 0);

    JsonValue v;
    const bool converted = parseJsonText(text, v);
    if (converted != parsed) __builtin_trap();
    if (converted && v.kind() == JsonValue::Object) {
        if (static_cast<int>(v.members().size()) != doc.root().size()) __builtin_trap();
        std::string out;
        if (!v.members().empty() && !findJsonValue("a", out, text) && v.findMember(u"a"))
            __builtin_trap();
    }
    JsonParser p(v);
    p.hasMember(u"cmd");
    if (p.openData(u"data")) {
        (void)p.toUInt(u"uid");
        (void)p.toString(u"name");
    }
    return 0;
}
