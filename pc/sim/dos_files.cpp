// The file requests of the simulated DOS, over the in-memory disk.
//
// Every request is recorded with its arguments before it is carried out, and
// with its outcome after. A fault the test arranged for it takes the place of
// the disk's own work. A critical error enters the handler behind vector 24h as
// DOS does; its answer decides the outcome: fail makes the request fail with
// 53h, ignore makes it count as done (a read then brings nothing, an open or
// create cannot be ignored and fails), retry carries it out again (a few times
// at most; then it fails). Abort is taken as fail: the run-time's own handler
// never answers at all.
#include <functional>

#include "pc/sim/dos.h"

namespace pc::sim {

namespace {

constexpr int retries = 3;

// Carries out request `index` of the record: the fault arranged for its
// function, or `work`. A request on a standard device's handle (the redirected
// output, say) goes nowhere near the disk, so the faults arranged for the disk
// pass it by.
disk::outcome carry_out(dos& d, std::size_t index, bool can_ignore, std::uint32_t ignored,
                        const std::function<disk::outcome(std::optional<std::uint16_t>)>& work, bool on_disk = true) {
  std::optional<fault> f;
  if (on_disk) f = d.disk.take_fault(d.requests[index].function);
  disk::outcome o;
  for (int attempt = 0;; ++attempt) {
    if (f && f->critical)
      o = {.extended = f->extended, .critical = f->critical};
    else if (f && f->error)
      o = {.error = f->error, .extended = f->extended};
    else
      o = work(f ? f->count : std::nullopt);
    f.reset();  // a fault strikes once; a retry finds the disk as it is
    if (!o.critical) break;

    d.disk.last_error = o.extended ? o.extended : dos_error::of_critical(o.critical->code);
    d.requests[index].critical = o.critical->code;
    d.requests[index].error = dos_error::fail_on_int24;
    const critical_action answer = d.vectors.critical_error(*o.critical);
    if (answer == critical_action::retry && attempt < retries) continue;
    if (answer == critical_action::ignore && can_ignore) {
      o = {.value = ignored};
    } else {
      o = {.error = dos_error::fail_on_int24};
    }
    break;
  }
  if (o.error) d.disk.last_error = o.extended ? o.extended : o.error;
  d.requests[index].error = o.error;
  d.requests[index].result = o.value;
  return o;
}

// The standard devices' handles: 0 to 4.
constexpr bool standard_handle(std::uint16_t handle) { return handle < handles::first_file; }

}  // namespace

std::uint8_t dos::current_drive() {
  const auto i = record({.function = dos_function::current_drive});
  requests[i].result = disk.drive;
  return disk.drive;
}

dos_result<std::string> dos::current_directory(std::uint8_t drive) {
  const auto i = record({.function = dos_function::current_directory, .handle = drive});
  std::string directory;
  const auto o = carry_out(*this, i, false, 0, [&](auto) {
    const auto d = disk.current_directory(static_cast<std::uint8_t>(drive == 0 ? disk.drive : drive - 1));
    if (!d) return disk::outcome{.error = dos_error::invalid_drive};
    directory = *d;
    return disk::outcome{};
  });
  return {o.error ? "" : directory, o.error};
}

dos_result<std::uint16_t> dos::open(std::string_view path, std::uint8_t access) {
  const auto i = record({.function = dos_function::open, .argument = access, .path = std::string(path)});
  const auto o = carry_out(*this, i, false, 0, [&](auto) { return disk.open(path, access); });
  return {static_cast<std::uint16_t>(o.value), o.error};
}

dos_result<std::uint16_t> dos::create(std::string_view path, std::uint16_t attribute) {
  const auto i = record({.function = dos_function::create, .argument = attribute, .path = std::string(path)});
  const auto o = carry_out(*this, i, false, 0, [&](auto) { return disk.create(path, attribute); });
  return {static_cast<std::uint16_t>(o.value), o.error};
}

dos_result<std::uint16_t> dos::read(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) {
  const auto i = record({.function = dos_function::read, .handle = handle, .argument = count});
  const auto o = carry_out(
      *this, i, true, 0,
      [&](std::optional<std::uint16_t> most) {
        // Standard input has nothing to give in the simulation.
        if (standard_handle(handle) && !disk.is_file_handle(handle)) return disk::outcome{};
        return disk.read(handle, buffer, most ? std::min(*most, count) : count);
      },
      disk.is_file_handle(handle));
  return {static_cast<std::uint16_t>(o.value), o.error};
}

dos_result<std::uint16_t> dos::write(std::uint16_t handle, const std::uint8_t* buffer, std::uint16_t count) {
  const auto i = record({.function = dos_function::write, .handle = handle, .argument = count});
  const auto o = carry_out(
      *this, i, true, count,
      [&](std::optional<std::uint16_t> most) {
        const std::uint16_t n = most ? std::min(*most, count) : count;
        if (handle == handles::standard_output) {
          for (std::uint16_t k = 0; k < n; ++k) standard_output_byte(buffer[k]);
          return disk::outcome{.value = n};
        }
        if (standard_handle(handle)) return disk::outcome{.value = n};
        return disk.write(handle, buffer, n);
      },
      disk.is_file_handle(handle));
  return {static_cast<std::uint16_t>(o.value), o.error};
}

dos_result<std::uint32_t> dos::seek(std::uint16_t handle, std::uint8_t method, std::int32_t offset) {
  const auto i = record({.function = dos_function::seek,
                         .handle = handle,
                         .argument = static_cast<std::uint32_t>(offset),
                         .method = method});
  const auto o = carry_out(
      *this, i, true, 0,
      [&](auto) {
        if (standard_handle(handle) && !disk.is_file_handle(handle)) return disk::outcome{};
        return disk.seek(handle, method, offset);
      },
      disk.is_file_handle(handle));
  return {o.value, o.error};
}

dos_result<std::uint16_t> dos::close(std::uint16_t handle) {
  const auto i = record({.function = dos_function::close, .handle = handle});
  const auto o = carry_out(
      *this, i, true, 0,
      [&](auto) {
        if (standard_handle(handle) && !disk.is_file_handle(handle)) return disk::outcome{};
        return disk.close(handle);
      },
      disk.is_file_handle(handle));
  // A close that fails still gives up the handle.
  if (o.error && disk.is_file_handle(handle)) disk.close(handle);
  return {static_cast<std::uint16_t>(o.value), o.error};
}

dos_result<std::uint16_t> dos::get_device_info(std::uint16_t handle) {
  const auto i = record({.function = dos_function::get_device_info, .handle = handle});
  const auto o = carry_out(
      *this, i, false, 0,
      [&](auto) {
        if (handle == handles::standard_input) return disk::outcome{.value = stdin_info};
        if (handle == handles::standard_output) return disk::outcome{.value = stdout_info};
        if (const auto info = disk.device_info(handle)) return disk::outcome{.value = *info};
        if (handle == handles::standard_error) return disk::outcome{.value = device_info::console};
        if (standard_handle(handle)) return disk::outcome{.value = device_info::auxiliary};  // AUX, PRN
        return disk::outcome{.error = dos_error::invalid_handle};
      },
      disk.is_file_handle(handle));
  return {static_cast<std::uint16_t>(o.value), o.error};
}

extended_error dos::get_extended_error() {
  const auto i = record({.function = dos_function::get_extended_error});
  // DOS before 3.0 has no such request.
  if (version.major < 3) return {};
  requests[i].result = disk.last_error;
  return {.code = disk.last_error};
}

void dos::reset_disks() {
  record({.function = dos_function::reset_disks});
  ++disk.resets;
}

}  // namespace pc::sim
