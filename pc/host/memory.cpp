#include "pc/host/memory.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

namespace pc::host {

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

void write_standard_output(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace pc::host
