/*
 * Repeats unbuffered writes until the bytes are out, dropping the rest unreported on failure.
 */
#include "pc/host/standard_output.h"

#include <unistd.h>

#include <cerrno>

namespace pc::host {

void write_standard_output(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // A write may take 4 of 10 bytes; the next turn sends the other 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace pc::host
