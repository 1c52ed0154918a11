// Exit code 1 when the pool is switched off (no request made a chunk, and
// its blocks belong to the C heap), 0 when it serves them.
#include <cstdlib>

#include "installer/qvui/core/qvmempool.h"

int main() {
    void* p = mp_alloc(16);
    p = mp_realloc(p, 24);
    const bool off = qvpool::chunkCount() == 0 && !qvpool::isPoolBlock(p);
    if (off)
        std::free(p);  // the C heap's own release must take it
    else
        mp_free(p);
    return off ? 1 : 0;
}
