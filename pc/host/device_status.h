// What an open descriptor is, asked of the system in as few questions as the
// answer needs: its status, and for a character device whether it is the
// null device or a terminal. A file or a pipe is never asked whether it is a
// terminal, nor the null device whether it is one.
#pragma once

#include <sys/stat.h>

namespace pc::host {

struct device_status {
  bool known = false;  // the system told the status
  struct stat status {};
  bool null_device = false;
  bool terminal = false;
};

device_status device_status_of(int fd);

}  // namespace pc::host
