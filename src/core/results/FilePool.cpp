#include "results/FilePool.h"

#include <system_error>

#include "fit/Compute.h"

namespace quorvel {

fit::ThreadPool* FilePool::get() {
    if (!tried_) {
        tried_ = true;
        if (const int threads = fitThreads(); threads > 1) {
            try {
                pool_.emplace(threads);
            } catch (const std::system_error&) {
                // no threads to be had: one is enough
            }
        }
    }
    return pool_ ? &*pool_ : nullptr;
}

} // namespace quorvel
