// Every allocation of the program that includes this (once, in one file): a test of a path that
// must allocate nothing counts them over the steps it watches.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace halvix::testing {
inline std::atomic<std::size_t> allocations{0};
}  // namespace halvix::testing

// The compiler sees malloc inside and then the library's delete, and takes the pair for a mistake.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// The library's own operator delete frees what malloc gave.
void* operator new(std::size_t size) {
  halvix::testing::allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
