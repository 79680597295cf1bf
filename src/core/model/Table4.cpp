#include "model/Table4.h"

#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quorvel {

namespace tablestorage {

namespace {
constexpr std::size_t LargePage = std::size_t{2} << 20;
}

void* allocateLarge(std::size_t bytes) {
    if (bytes > std::numeric_limits<std::size_t>::max() - LargePage) throw std::bad_alloc();
    const std::size_t rounded = (bytes + LargePage - 1) / LargePage * LargePage;
    void* p = std::aligned_alloc(LargePage, rounded);
    if (p == nullptr) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only a hint: a system that refuses it keeps the small pages. The last part of a large page
    // that the table does not fill keeps small pages too, so that the table takes no more memory
    // than its values.
    if (bytes >= LargePage) madvise(p, bytes / LargePage * LargePage, MADV_HUGEPAGE);
#endif
    return p;
}

void releaseLarge(void* p) noexcept {
    std::free(p);
}

} // namespace tablestorage

std::size_t Table4::elementCount(std::int32_t u0, std::int32_t u1, std::int32_t u2,
                                 std::int32_t u3) noexcept {
    std::size_t count = 1;
    for (std::int32_t u : {u0, u1, u2, u3}) {
        if (u < 0) return 0;
        auto n = static_cast<std::size_t>(u) + 1;
        if (count > std::numeric_limits<std::size_t>::max() / n) return 0;
        count *= n;
    }
    return count;
}

bool Table4::recreate(std::int32_t u0, std::int32_t u1, std::int32_t u2, std::int32_t u3) noexcept {
    return reshape(u0, u1, u2, u3, true);
}

bool Table4::recreateUnfilled(std::int32_t u0, std::int32_t u1, std::int32_t u2, std::int32_t u3) noexcept {
    return reshape(u0, u1, u2, u3, false);
}

bool Table4::reshape(std::int32_t u0, std::int32_t u1, std::int32_t u2, std::int32_t u3, bool fill) noexcept {
    std::size_t count = elementCount(u0, u1, u2, u3);
    if (count == 0 || count > data_.max_size()) return false;
    try {
        decltype(data_) fresh;
        if (fill)
            fresh.assign(count, 0.0);
        else
            fresh.resize(count);
        data_.swap(fresh);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    extent_ = {u0 + 1, u1 + 1, u2 + 1, u3 + 1};
    stride_[0] = 1;
    for (std::size_t k = 1; k < 4; ++k)
        stride_[k] = stride_[k - 1] * static_cast<std::size_t>(extent_[k - 1]);
    return true;
}

} // namespace quorvel
