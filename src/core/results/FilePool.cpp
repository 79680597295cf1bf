#include "results/FilePool.h"

#include <system_error>

namespace quorvel {

parallel::ThreadPool* FilePool::get() {
    if (!tried_) {
        tried_ = true;
        if (parallel::threadCount() > 1) {
            try {
                pool_ = parallel::corePool();
            } catch (const std::system_error&) {
                // no threads to be had: one is enough
            }
        }
    }
    return pool_ && pool_->size() > 1 ? pool_.get() : nullptr;
}

} // namespace quorvel
