#pragma once
// The threads that share out the parsing or formatting of long tables within one Open or Save.

#include <optional>

#include "fit/ThreadPool.h"

namespace quorvel {

class FilePool {
  public:
    // The pool, made on first use with the fit's number of threads; nullptr when that is one or
    // no thread can be started, and the caller works alone.
    fit::ThreadPool* get();

  private:
    std::optional<fit::ThreadPool> pool_;
    bool tried_ = false;
};

} // namespace quorvel
