#include "pc/memory_reserve.h"

#include <cstdlib>
#include <new>

namespace pc {

namespace {

// Enough for the exception and for the report that follows it, several
// times over; below the size at which the C library maps a block of its own,
// so that it comes back to the heap that the next allocations use.
constexpr std::size_t reserve_size = 64 * 1024;

void* reserve = nullptr;

void give_back_and_throw() {
  std::free(reserve);
  reserve = nullptr;
  // Later failures throw as usual, from what the reserve left.
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

}  // namespace

bool keep_memory_reserve() {
  // Taken from the C library directly: a failed new, even the kind that
  // answers nullptr, throws on the way, which is what cannot be done here.
  reserve = std::malloc(reserve_size);
  if (reserve == nullptr) return false;
  std::set_new_handler(give_back_and_throw);
  return true;
}

}  // namespace pc
