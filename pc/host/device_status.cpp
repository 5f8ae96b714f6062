#include "pc/host/device_status.h"

#include <sys/sysmacros.h>
#include <unistd.h>

namespace pc::host {

namespace {

// The null device is character device 1, 3 on Linux, numbers that never
// change: the device is known by them without a look at /dev/null.
const dev_t null_device = makedev(1, 3);

}  // namespace

device_status device_status_of(int fd) {
  device_status d;
  d.known = fstat(fd, &d.status) == 0;
  if (d.known && S_ISCHR(d.status.st_mode)) {
    d.null_device = d.status.st_rdev == null_device;
    d.terminal = !d.null_device && isatty(fd);
  }
  return d;
}

}  // namespace pc::host
