// Seen first in ThreadSanitizer builds only (see the top-level CMakeLists.txt).
// Under __SANITIZE_THREAD__ protobuf's map_field.h gives MapFieldBase two more
// members; Debian's libprotobuf.so was built without them, so code compiled
// against the sanitizer layout reads its map fields at the wrong offsets and
// crashes in Clear(). Reading the header as the library was built keeps both
// sides on one layout; only protobuf's own map access checks are lost.
#pragma push_macro("__SANITIZE_THREAD__")
#undef __SANITIZE_THREAD__
#include_next <google/protobuf/map_field.h>
#pragma pop_macro("__SANITIZE_THREAD__")
