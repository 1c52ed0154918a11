# Writes OUT: the bytes of IN as an array, registered as resource TYPE/NAME of
# the module that the generated code is linked into.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT}
"// Generated from ${IN}; do not edit.
#include \"platform/win/resource.h\"
namespace {
const unsigned char data[] = {${bytes} 0};
struct Reg {
    Reg() { win::registerResource(data, \"${TYPE}\", \"${NAME}\", data, ${size}); }
    ~Reg() { win::unregisterResources(data); }
} reg_${IDENT};
}  // namespace
")
