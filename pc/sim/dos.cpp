/*
 * Plays DOS for a test: the request methods here pass through record, then answer from public
 * fields the test can set and read back. Output bytes meet in standard_output_byte, which sends
 * them to the BIOS or to a string, so console output also appears in the BIOS's own record.
 */
#include "pc/sim/dos.h"

#include <algorithm>

namespace pc::sim {

dos::dos(pc::bios& bios) : bios_(bios) {
  // Every vector starts at an address of its own (in the BIOS's segment,
  // F000h, four bytes apart), so that a test can tell whether each one was
  // given back.
  for (unsigned n = 0; n < 256; ++n)
    vectors.set(static_cast<std::uint8_t>(n),
                vector{far_ptr{0xF000, static_cast<std::uint16_t>(0x1000 + 4 * n)}, nullptr});
  set_command_tail("");
}

void dos::set_command_tail(std::string_view typed) { program_prefix::put_tail(psp_, typed); }

void dos::set_environment(std::initializer_list<std::string_view> entries) {
  environment_block.clear();
  for (std::string_view e : entries) {
    environment_block.append(e);
    environment_block.push_back('\0');
  }
  // The extra zero ends the block: "A=1" and "B=2" become A=1\0B=2\0\0.
  environment_block.push_back('\0');
}

// The hook sees the request before it is stored, so a throw from it leaves no entry. The result is
// an index because a reference could dangle once the vector grows.
std::size_t dos::record(request r) {
  if (before_request) before_request(r);
  requests.push_back(std::move(r));
  return requests.size() - 1;
}

std::vector<request> dos::requests_of(std::uint16_t function) const {
  std::vector<request> out;
  std::copy_if(requests.begin(), requests.end(), std::back_inserter(out),
               [function](const request& r) { return r.function == function; });
  return out;
}

dos_version dos::get_version() {
  record({.function = dos_function::get_version});
  return version;
}

dos_time dos::get_time() {
  record({.function = dos_function::get_time});
  return time;
}

void dos::standard_output_byte(std::uint8_t ch) {
  // The device bit has to be tested first, as the low bits of a disk file's information hold its
  // drive number instead.
  const bool device = stdout_info & device_info::character_device;
  if (device && (stdout_info & device_info::console_output))
    bios_.teletype(ch);
  else if (!(device && (stdout_info & device_info::null_device)))  // NUL swallows it
    standard_output.push_back(static_cast<char>(ch));
}

void dos::direct_console_output(std::uint8_t ch) {
  record({.function = dos_function::direct_console_output, .handle = ch});
  standard_output_byte(ch);
}

std::uint8_t dos::flush_and_read_key() {
  record({.function = dos_function::flush_and_read_key});
  // Keys typed ahead are thrown away and never returned; the answer comes from keys alone.
  // keys_read also counts the Enter given when none is arranged.
  typed_ahead.clear();
  ++keys_read;
  if (keys.empty()) return 0x0D;  // no key arranged: Enter
  const std::uint8_t k = keys.front();
  keys.pop_front();
  return k;
}

bool dos::get_break_checking() {
  record({.function = dos_function::get_break_checking});
  return break_checking;
}

void dos::set_break_checking(bool on) {
  record({.function = dos_function::set_break_checking, .argument = on});
  break_checking = on;
}

vector dos::get_vector(std::uint8_t number) {
  record({.function = dos_function::get_vector, .handle = number});
  return vectors.get(number);
}

void dos::set_vector(std::uint8_t number, vector v) {
  record({.function = dos_function::set_vector, .handle = number});
  vectors.set(number, v);
}

dos_result<std::uint16_t> dos::resize_memory(std::uint16_t paragraphs) {
  const auto i = record({.function = dos_function::resize_memory, .argument = paragraphs});
  // The present block is the ceiling, so memory once given back cannot be regained: after
  // shrinking to 1000h, asking for 2000h fails and returns 1000h, with the block unchanged.
  if (paragraphs > memory_block) {
    requests[i].error = dos_error::insufficient_memory;
    return {memory_block, dos_error::insufficient_memory};
  }
  memory_block = paragraphs;
  return {paragraphs, 0};
}

}  // namespace pc::sim
