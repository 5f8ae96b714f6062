// The file requests of DOS on this operating system.
#include <unistd.h>

#include "pc/host/dos.h"

namespace pc::host {

std::uint8_t dos::current_drive() { return 2; }
dos_result<std::string> dos::current_directory(std::uint8_t) { return {"", 0}; }
dos_result<std::uint16_t> dos::open(std::string_view, std::uint8_t) { return {0, dos_error::invalid_function}; }
dos_result<std::uint16_t> dos::create(std::string_view, std::uint16_t) { return {0, dos_error::invalid_function}; }
dos_result<std::uint16_t> dos::read(std::uint16_t, std::uint8_t*, std::uint16_t) { return {0, dos_error::invalid_function}; }
dos_result<std::uint16_t> dos::write(std::uint16_t handle, const std::uint8_t* buffer, std::uint16_t count) {
  if (handle == 1) {
    for (std::uint16_t k = 0; k < count; ++k) standard_output_byte(buffer[k]);
    return {count, 0};
  }
  return {0, dos_error::invalid_function};
}
dos_result<std::uint32_t> dos::seek(std::uint16_t, std::uint8_t, std::int32_t) { return {0, dos_error::invalid_function}; }
dos_result<std::uint16_t> dos::close(std::uint16_t) { return {0, dos_error::invalid_function}; }
dos_result<std::uint16_t> dos::get_device_info(std::uint16_t handle) {
  if (handle <= 1) return {static_cast<std::uint16_t>(isatty(handle) ? 0x80D3 : 0), 0};
  return {0, dos_error::invalid_handle};
}
extended_error dos::get_extended_error() { return {}; }
void dos::reset_disks() {}

}  // namespace pc::host
