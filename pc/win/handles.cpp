/*
 * Keeps open files in an array indexed by the DOS handle number itself, where an empty optional
 * marks a free slot.
 */
#include "pc/win/handles.h"

namespace pc::win {

std::optional<std::uint16_t> handle_table::add(open_file&& file) {
  for (std::uint16_t h = handles::first_file; h < handles::table_size; ++h)
    if (!files_[h]) {
      files_[h] = std::move(file);
      return h;
    }
  return std::nullopt;
}

open_file* handle_table::file(std::uint16_t handle) {
  return handle >= handles::first_file && handle < handles::table_size && files_[handle] ? &*files_[handle] : nullptr;
}

std::optional<open_file> handle_table::remove(std::uint16_t handle) {
  if (handle < handles::first_file || handle >= handles::table_size) return std::nullopt;
  // Moving the file out alone would leave the optional engaged, and add would still count the slot
  // as taken.
  return std::exchange(files_[handle], std::nullopt);
}

}  // namespace pc::win
