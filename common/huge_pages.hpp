// The hint that asks Linux for huge pages under a large block of memory,
// the ledger's storage. Relies on madvise on Linux; elsewhere it does
// nothing.
#ifndef FINANCE_TRACKER_COMMON_HUGE_PAGES_HPP
#define FINANCE_TRACKER_COMMON_HUGE_PAGES_HPP

#include <cstddef>
#include <memory>

#ifdef __linux__
#include <sys/mman.h>
#endif

// Asks Linux to back the whole pages of [data, data + size) with huge pages
// of 2 MiB, where its transparent huge pages are enabled for the memory a
// program asks them for: a large ledger is touched once, record by record,
// and a fault for each 2 MiB costs far less than one for each 4 KiB. Only
// for blocks of at least 2 MiB, which the allocator maps apart from the
// heap. A hint: where it is refused, or on another system, nothing changes.
inline void adviseHugePages([[maybe_unused]] void* data,
                            [[maybe_unused]] std::size_t size) {
#ifdef __linux__
  constexpr std::size_t hugePage = std::size_t{1} << 21;
  constexpr std::size_t page = 4096;
  if (size < hugePage) {
    return;
  }
  void* first = data;  // moved up to the first whole page
  if (std::align(page, page, first, size) != nullptr) {
    static_cast<void>(madvise(first, size & ~(page - 1), MADV_HUGEPAGE));
  }
#endif
}

#endif
