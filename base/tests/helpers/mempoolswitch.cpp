// Exit code 1 when the pool is switched off (a 10-byte request is not a
// 12-byte pool block), 0 when it is on.
#include "base/mempool/mempool.h"

int main() {
    void* p = mp_alloc(10);
    const bool off = mp_size(p) != 12;
    mp_free(p);
    return off ? 1 : 0;
}
