// Allocation failures on demand, for the native libraries' test programs.
//
// Replaces the global operator new of the one test program that includes
// it (include it from exactly one source file). While a FailingAllocations
// lives, every allocation on its thread larger than the given size throws
// std::bad_alloc, as a process out of memory would; other threads (a peer
// server in the same program) allocate as usual. Memory still comes from
// malloc, so objects allocated before or after keep working.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace brenk::testing {

inline thread_local std::size_t fail_above = 0;  // 0: nothing fails

class FailingAllocations {
 public:
  explicit FailingAllocations(std::size_t above) { fail_above = above; }
  ~FailingAllocations() { fail_above = 0; }
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
};

}  // namespace brenk::testing

// A replacement pair: what this operator new returns, this delete frees.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (brenk::testing::fail_above != 0 && size > brenk::testing::fail_above) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
