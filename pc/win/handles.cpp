#include "pc/win/handles.h"

namespace pc::win {

std::optional<std::uint16_t> handle_table::add(open_file&& file) {
  for (std::uint16_t h = first_file_handle; h < handles; ++h)
    if (!files_[h]) {
      files_[h] = std::move(file);
      return h;
    }
  return std::nullopt;
}

open_file* handle_table::file(std::uint16_t handle) {
  return handle >= first_file_handle && handle < handles && files_[handle] ? &*files_[handle] : nullptr;
}

std::optional<open_file> handle_table::remove(std::uint16_t handle) {
  if (handle < first_file_handle || handle >= handles) return std::nullopt;
  return std::exchange(files_[handle], std::nullopt);
}

}  // namespace pc::win
