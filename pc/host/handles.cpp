/*
 * Keeps open files in an array indexed by DOS handle number, where a negative descriptor marks a
 * free slot that add may take.
 */
#include "pc/host/handles.h"

#include <utility>

namespace pc::host {

std::optional<std::uint16_t> handle_table::add(descriptor fd, bool regular) {
  for (std::uint16_t h = handles::first_file; h < handles::table_size; ++h)
    if (files_[h].fd.get() < 0) {
      // The whole entry is replaced, since remove takes out only the descriptor and leaves the old
      // file pointer behind.
      files_[h] = open_file{.fd = std::move(fd), .regular = regular};
      return h;
    }
  return std::nullopt;
}

open_file* handle_table::file(std::uint16_t handle) {
  return file_handle(handle) && files_[handle].fd.get() >= 0 ? &files_[handle] : nullptr;
}

int handle_table::fd(std::uint16_t handle) const { return file_handle(handle) ? files_[handle].fd.get() : -1; }

descriptor handle_table::remove(std::uint16_t handle) {
  if (!file_handle(handle)) return {};
  return std::move(files_[handle].fd);
}

}  // namespace pc::host
