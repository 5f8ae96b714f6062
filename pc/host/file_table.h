// The host's DOS handles: POSIX file descriptors behind DOS handle numbers.
#pragma once

namespace pc::host {

struct file_table {};

}  // namespace pc::host
