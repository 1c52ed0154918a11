/*
 * Holds one boost::pool that allocates with new and delete. Its first chunk has 32 blocks and the
 * chunk count has no upper limit (max size 0); free skips null blocks.
 */
#include "base/newkornel/zelmem.h"

#include <boost/pool/pool.hpp>

namespace newkornel {

struct ZelMem::Pool : boost::pool<boost::default_user_allocator_new_delete> {
    explicit Pool(unsigned int size)
        : boost::pool<boost::default_user_allocator_new_delete>(size, 32, 0) {}
};

ZelMem::ZelMem(unsigned int blockSize) : pool_(new Pool(blockSize)) {}

ZelMem::~ZelMem() {
    delete pool_;
}

void* ZelMem::malloc() {
    return pool_->malloc();
}

void ZelMem::free(void* block) {
    if (block) pool_->free(block);
}

}  // namespace newkornel
