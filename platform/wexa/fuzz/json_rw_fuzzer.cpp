// JSON answers of the account service as the login library reads them: a
// load, the reads of a login answer's paths and array, and a save whose text
// loads again to the same text. Inputs over 64 KiB are skipped.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/wexa/json_rw.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    QVJsonRW doc;
    if (!doc.load(text.c_str(), false)) return 0;
    std::u16string out;
    for (const char* path :
         {"op_cmd", "login_res/errcode", "login_res/uid", "sendsms_res/description", "a/b/c"})
        doc.get(path, out);
    const int n = doc.getarraycount("login_res/next_verify");
    for (int i = 0; i < n && i < 64; ++i) {
        doc.getarray("login_res/next_verify", i, out, "data");
        doc.getarray("login_res/next_verify", i, out, nullptr);
    }
    doc.set("login_res/context", json_value_string, u"x");
    std::string saved;
    doc.save(saved);
    QVJsonRW again;
    if (!again.load(saved.c_str(), false)) __builtin_trap();
    std::string resaved;
    again.save(resaved);
    if (resaved != saved) __builtin_trap();
    return 0;
}
