#include "pc/host/locks.h"

#include <sys/file.h>

#include <cerrno>
#include <ctime>

#include "pc/host/signals.h"

namespace pc::host {

namespace {

constexpr long lock_sleep_ns = 10'000'000;

}  // namespace

bool lock_file(int fd, bool exclusive, int& tries) {
  for (;;) {
    if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    // A file system that keeps no locks leaves nothing to wait for.
    if (errno != EWOULDBLOCK) return true;
    if (tries <= 0) return false;
    --tries;
    // What the run holds for standard output goes out before it waits.
    signals::write_held_output();
    timespec pause{0, lock_sleep_ns};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
  }
}

}  // namespace pc::host
