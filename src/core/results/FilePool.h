#pragma once
// The threads that share out the parsing or formatting of long tables within one Open or Save.

#include <memory>

#include "parallel/ThreadPool.h"

namespace quorvel {

class FilePool {
  public:
    // The core's pool, taken on first use and held to the end of the Open or Save; nullptr when
    // the thread count is one or no thread can be started, and the caller works alone.
    parallel::ThreadPool* get();

  private:
    std::shared_ptr<parallel::ThreadPool> pool_;
    bool tried_ = false;
};

} // namespace quorvel
