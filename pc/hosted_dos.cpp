#include "pc/hosted_dos.h"

namespace pc {

namespace {

// Where the program segment prefix lies on the PC this machine stands for; the
// code begins 10h paragraphs above it, at 0F8Ch, the segment every report of
// the program shows.
constexpr std::uint16_t psp_segment = 0x0F7C;

}  // namespace

std::optional<std::uint32_t> seek_target(std::uint8_t method, std::int32_t offset, std::uint64_t position,
                                         std::uint64_t size) {
  std::int64_t target;
  switch (method) {
    case seek_from::start: target = static_cast<std::uint32_t>(offset); break;
    case seek_from::current: target = static_cast<std::int64_t>(position) + offset; break;
    case seek_from::end: target = static_cast<std::int64_t>(size) + offset; break;
    default: return std::nullopt;
  }
  if (target < 0 || static_cast<std::uint64_t>(target) > largest_dos_position) return std::nullopt;
  return static_cast<std::uint32_t>(target);
}

std::uint16_t hosted_dos::code_segment() { return psp_segment + program_prefix::paragraphs; }

// The version 30h reports: 6.22, the last of the stand-alone versions.
dos_version hosted_dos::get_version() { return {6, 22}; }

dos_result<std::uint16_t> hosted_dos::resize_memory(std::uint16_t paragraphs) {
  if (paragraphs > memory_paragraphs_) return {memory_paragraphs_, dos_error::insufficient_memory};
  memory_paragraphs_ = paragraphs;
  return {paragraphs, 0};
}

std::uint8_t hosted_dos::current_drive() { return drive_c; }

const std::optional<std::string>& hosted_dos::dos_directory() {
  if (!dos_directory_) dos_directory_ = find_current_directory();
  return *dos_directory_;
}

dos_result<std::string> hosted_dos::current_directory(std::uint8_t drive) {
  if (drive != 0 && drive != drive_c + 1) return failed<std::string>(dos_error::invalid_drive);
  const auto& current = dos_directory();
  if (!current) return failed<std::string>(dos_error::invalid_drive);
  return {*current, 0};
}

extended_error hosted_dos::get_extended_error() { return {.code = last_error_}; }

// Writes reach the system at once; there are no DOS buffers to flush.
void hosted_dos::reset_disks() {}

}  // namespace pc
