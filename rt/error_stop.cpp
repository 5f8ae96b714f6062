#include "rt/error_stop.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <string>

#include "rt/error.h"
#include "rt/messages.h"

namespace rt {

namespace {

// --- The file service's tables ------------------------------------------------------------
//
// A row holds a DOS error code and the modes it is for; the first row that
// matches a failure gives its meaning. Each table ends with rows for every other
// code in every mode its request is made in (checked below), so every failure
// finds its row.

// The modes are bits (1, 2 and 8), so that a row can name several; a row for
// any mode holds even before open has checked its mode.
constexpr std::int16_t input = file_mode::input;
constexpr std::int16_t output = file_mode::output;
constexpr std::int16_t append = file_mode::append;
constexpr std::int16_t every_mode = input | output | append;
constexpr std::int16_t any_mode = -1;

// A row for every code that no row before it names. DOS error codes are
// below 100h.
constexpr std::uint16_t any_other = 0xFFFF;
// The request succeeded.
constexpr std::uint16_t none = 0;

struct row {
  std::uint16_t dos_error;
  std::int16_t modes;
  failure_meaning meaning;

  constexpr bool matches(std::uint16_t code, std::int16_t mode) const {
    return (dos_error == code || dos_error == any_other) && (modes == any_mode || (modes & mode) != 0);
  }
};

constexpr failure_meaning raise(std::uint16_t error_number) { return {failure_step::raise, error_number}; }
constexpr failure_meaning sharing_rule{failure_step::sharing_rule};
constexpr failure_meaning directory_entry_rule{failure_step::directory_entry_rule};
constexpr failure_meaning create{failure_step::create};
constexpr failure_meaning write_only_retry{failure_step::write_only_retry};

namespace dos_code = pc::dos_error;

// 47h, the current directory for the full path: DOS cannot give it.
constexpr row current_directory_table[] = {
    {any_other, any_mode, raise(error::device_unavailable)},
};

// 3Dh with the access of the mode (0 input, 1 output, 2 append).
constexpr row first_open_table[] = {
    {dos_code::file_not_found, input, raise(error::file_not_found)},
    {dos_code::file_not_found, output | append, create},
    {dos_code::path_not_found, any_mode, raise(error::path_not_found)},
    {dos_code::access_denied, input | output, sharing_rule},
    {dos_code::access_denied, append, write_only_retry},
    {any_other, input, raise(error::file_not_found)},
    {any_other, output, raise(error::too_many_files)},
    {any_other, append, raise(error::path_file_access_error)},
};

// 3Ch with attribute 0, when the first open found no file; input creates
// nothing, a file that is not there is not found.
constexpr row create_table[] = {
    {dos_code::access_denied, output | append, directory_entry_rule},
    {dos_code::file_not_found, output | append, raise(error::file_not_found)},
    {any_other, output, raise(error::too_many_files)},
    {any_other, append, raise(error::path_file_access_error)},
};

// 3Dh again after the create (and the close of its handle).
constexpr row reopen_table[] = {
    {dos_code::access_denied, output, sharing_rule},
    {dos_code::access_denied, append, write_only_retry},
    {dos_code::file_not_found, output | append, raise(error::file_not_found)},
    {any_other, output, raise(error::too_many_files)},
    {any_other, append, raise(error::path_file_access_error)},
};

// 3Dh with access 1 after an append open was denied (append only). A file
// that opens for writing but not for reading is refused (the file service
// closes the handle again); any other failure counts as one of the first open,
// with writing only from then on.
constexpr row write_only_retry_table[] = {
    {none, append, raise(error::path_file_access_error)},
    {dos_code::access_denied, append, sharing_rule},
    {dos_code::file_not_found, append, create},
    {dos_code::path_not_found, append, raise(error::path_not_found)},
    {any_other, append, raise(error::path_file_access_error)},
};

// The same after the create: a file that vanishes again after its create is
// not found, rather than created twice.
constexpr row write_only_retry_after_create_table[] = {
    {none, append, raise(error::path_file_access_error)},
    {dos_code::access_denied, append, sharing_rule},
    {dos_code::file_not_found, append, raise(error::file_not_found)},
    {dos_code::path_not_found, append, raise(error::path_not_found)},
    {any_other, append, raise(error::path_file_access_error)},
};

// 3Fh, while reading a field or in append positioning.
constexpr row read_table[] = {
    {any_other, any_mode, sharing_rule},
};

// 40h, the buffer write and the truncating write of an output file. A write
// that DOS takes only in part did not fail: the disk is full, which the file
// service tells by the count (61 "Disk full").
constexpr row write_table[] = {
    {any_other, any_mode, sharing_rule},
};

// 3Eh, the close of a file or of a freshly created handle.
constexpr row close_table[] = {
    {any_other, any_mode, sharing_rule},
};

// 42h, in append positioning and before the close of an output file.
constexpr row seek_table[] = {
    {any_other, any_mode, raise(error::bad_record_number)},
};

// Whether a table has rows for every other code in each of `modes`.
constexpr bool answers_every_code(std::span<const row> table, std::int16_t modes) {
  std::int16_t covered = 0;
  for (const row& r : table)
    if (r.dos_error == any_other) covered = static_cast<std::int16_t>(covered | r.modes);
  return (covered & modes) == modes;
}
static_assert(answers_every_code(current_directory_table, every_mode));
static_assert(answers_every_code(first_open_table, every_mode));
static_assert(answers_every_code(create_table, output | append));
static_assert(answers_every_code(reopen_table, output | append));
static_assert(answers_every_code(write_only_retry_table, append));
static_assert(answers_every_code(write_only_retry_after_create_table, append));
static_assert(answers_every_code(read_table, every_mode));
static_assert(answers_every_code(write_table, output | append));
static_assert(answers_every_code(close_table, every_mode));
static_assert(answers_every_code(seek_table, every_mode));

std::span<const row> table_of(file_request request) {
  switch (request) {
    case file_request::current_directory: return current_directory_table;
    case file_request::first_open: return first_open_table;
    case file_request::create: return create_table;
    case file_request::reopen: return reopen_table;
    case file_request::write_only_retry: return write_only_retry_table;
    case file_request::write_only_retry_after_create: return write_only_retry_after_create_table;
    case file_request::read: return read_table;
    case file_request::write: return write_table;
    case file_request::close: return close_table;
    case file_request::seek: break;
  }
  return seek_table;
}

// The extended errors of another program holding the file.
bool sharing_violation(std::optional<std::uint16_t> extended) {
  return extended == dos_code::sharing_violation || extended == dos_code::lock_violation;
}

// --- The critical-error table ---------------------------------------------------------------

enum class device : std::uint8_t { any, disk, character };

// A disk error is one that DOS flags as such (bit 7 of AH clear), or an error
// of the file allocation table on a block device; any other is an error of a
// character device.
device device_of(const pc::critical_error_info& info) {
  constexpr std::uint8_t not_a_disk_error = 0x80;  // AH bit 7
  return (info.ah & not_a_disk_error) == 0 || info.block_device ? device::disk : device::character;
}

// Critical-error codes run from 00h to 0Fh.
constexpr std::uint8_t any_other_critical = 0xFF;

struct critical_row {
  std::uint8_t code;
  device on;
  std::uint16_t error;

  constexpr bool matches(std::uint8_t critical_code, device of) const {
    return (code == critical_code || code == any_other_critical) && (on == device::any || on == of);
  }
};

namespace critical = pc::critical_code;

// In this order, after a sharing or lock violation.
constexpr critical_row critical_table[] = {
    {critical::write_protected, device::any, error::permission_denied},
    {critical::unknown_unit, device::any, error::device_unavailable},
    {critical::out_of_paper, device::any, error::out_of_paper},
    {critical::write_fault, device::any, error::device_fault},
    {critical::not_ready, device::disk, error::disk_not_ready},
    {critical::unknown_media, device::disk, error::disk_media_error},
    {any_other_critical, device::disk, error::device_io_error},
    {critical::not_ready, device::character, error::device_timeout},
    {any_other_critical, device::character, error::device_io_error},
};

// Whether the table has rows for every other code of a disk and of a character device.
constexpr bool answers_every_critical_error(std::span<const critical_row> table) {
  bool disk = false;
  bool character = false;
  for (const critical_row& r : table) {
    if (r.code != any_other_critical) continue;
    disk = disk || r.on != device::character;
    character = character || r.on != device::disk;
  }
  return disk && character;
}
static_assert(answers_every_critical_error(critical_table));

// --- The report ---------------------------------------------------------------------------

// The classes of a run-time error code (error.h): numbered errors 0001h to
// 00FFh, fatal messages 90xxh.
bool is_numbered(std::uint16_t code) { return code >= 1 && code <= 0xFF; }
bool is_fatal(std::uint16_t code) { return (code & 0xFF00) == 0x9000; }

// Four upper-case hexadecimal digits, leading zeros kept.
std::string four_hex_digits(std::uint16_t v) {
  static constexpr char hex[] = "0123456789ABCDEF";
  return std::string{hex[v >> 12], hex[(v >> 8) & 15], hex[(v >> 4) & 15], hex[v & 15]};
}

}  // namespace

failure_meaning meaning_of(file_request request, std::int16_t mode, std::uint16_t dos_error) {
  const std::span<const row> table = table_of(request);
  return std::find_if(table.begin(), table.end(), [&](const row& r) { return r.matches(dos_error, mode); })->meaning;
}

std::optional<std::uint16_t> extended_error(pc::dos& dos, pc::dos_version version) {
  if (version.major < 3) return std::nullopt;
  return dos.get_extended_error().code;
}

std::uint16_t rule_error(failure_step rule, std::optional<std::uint16_t> extended) {
  if (rule == failure_step::directory_entry_rule) {
    // No directory entry could be made: too many files. DOS before 3.0
    // cannot say why, and is taken at its word.
    const bool no_entry = !extended || extended == dos_code::cannot_make_directory_entry;
    return no_entry ? error::too_many_files : error::path_file_access_error;
  }
  // The sharing rule: another program holding the file is 70; any other
  // denial, and every one on a DOS that cannot tell, is 75.
  return sharing_violation(extended) ? error::permission_denied : error::path_file_access_error;
}

std::uint16_t critical_error_number(const pc::critical_error_info& info, std::optional<std::uint16_t> extended) {
  if (sharing_violation(extended)) return error::permission_denied;
  const device on = device_of(info);
  return std::find_if(std::begin(critical_table), std::end(critical_table),
                      [&](const critical_row& r) { return r.matches(info.code, on); })
      ->error;
}

std::uint16_t divide_fault_error() { return error::division_by_zero; }

std::uint16_t overflow_fault_error(bool in_service) {
  return in_service ? error::illegal_function_call : error::overflow;
}

// --- The error stop -----------------------------------------------------------------------

error_stop::error_stop(pc::dos& dos, console& console, files& files) : dos_(dos), console_(console), files_(files) {}

void error_stop::call_begins(location at) {
  location_ = at.value;
  in_service_ = true;
}

void error_stop::stop_on(std::uint16_t code) {
  run_error_code_ = code;
  // A fatal message or a start-up failure has no number to hand back.
  return_code_ = is_numbered(code) ? code : 1;
  files_.end_selections();
  report(code);
  files_.close({});
}

bool error_stop::key_prompt_due() const { return is_numbered(run_error_code_) || is_fatal(run_error_code_); }

void error_stop::console_text(std::string_view text) {
  for (const char c : text) dos_.direct_console_output(static_cast<std::uint8_t>(c));
}

void error_stop::line_end() {
  console_text("\r\n");
  console_.report_line_end();
}

// CR LF, the message, for a numbered error or a fatal message the location
// part (" in module VORNIK10 at address ssss:llll"), CR LF.
void error_stop::report(std::uint16_t code) {
  line_end();
  console_text(error_message(code));
  if (is_numbered(code) || is_fatal(code)) {
    console_text(message_text(message::in));
    console_text(message_text(message::module));
    console_text(module_name);
    console_text(message_text(message::at_address));
    console_text(four_hex_digits(dos_.code_segment()));
    console_text(":");
    console_text(four_hex_digits(location_));
  }
  line_end();
}

void error_stop::key_prompt() {
  line_end();
  console_text(message_text(message::hit_any_key));
  // A pause of 200 x 1,000 steps of an empty counting loop: a fixed amount of
  // work, not a timed interval, that the optimiser may not remove.
  volatile unsigned steps = 0;
  for (unsigned i = 0; i < 200; ++i)
    for (unsigned j = 0; j < 1000; ++j) steps = steps + 1;
  dos_.flush_and_read_key();
  line_end();
}

void error_stop::low_level_report(std::uint16_t message) {
  // The return code of a low-level failure, apart from every numbered error.
  return_code_ = 255;
  console_text(message_text(message::run_time_error_heading));
  console_text(message_text(message));
}

}  // namespace rt
