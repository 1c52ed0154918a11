// Exit code 1 when tessim's pool is switched off (a 10-byte request is not a
// 12-byte pool block), 0 when it is on.
#include "mediakit/tessim/zelmempool.h"

int main() {
    void* p = zel::ZelMemPool::alloc(10);
    const bool off = zel::ZelMemPool::size(p) != 12;
    zel::ZelMemPool::free(p);
    return off ? 1 : 0;
}
