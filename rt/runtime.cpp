#include "rt/runtime.h"

#include <array>
#include <optional>
#include <string>

#include "rt/error.h"
#include "rt/float_fault.h"
#include "rt/messages.h"
#include "rt/number_text.h"

namespace rt {

namespace {

bool is_numbered(std::uint16_t code) { return code >= 1 && code <= 0xFF; }
bool is_fatal(std::uint16_t code) { return (code & 0xFF00) == 0x9000; }

// The far addresses of the run-time's own entry points in the code segment.
enum entry_offset : std::uint16_t {
  low_level_divide_entry = 0x0010,
  divide_trap_entry = 0x0020,
  overflow_trap_entry = 0x0030,
  critical_error_trap_entry = 0x0040,
  coprocessor_nmi_entry = 0x0050,
  ctrl_c_entry = 0x0060,
  floating_point_entries = 0x0100,  // one per vector 34h to 3Dh, 8 bytes apart
};

// The coprocessor's status word: the exception flags.
namespace fpu_status {
constexpr std::uint16_t invalid = 0x0001;
constexpr std::uint16_t zero_divide = 0x0004;
constexpr std::uint16_t overflow = 0x0008;
constexpr std::uint16_t stack_fault = 0x0040;
}  // namespace fpu_status

namespace critical = pc::critical_code;

}  // namespace

// One service call of the main sequence: its location value is the one a
// failure inside it reports. The value stays after the call, for a fault in the
// main sequence's own arithmetic that follows it.
class runtime::call {
 public:
  call(runtime& rt, location at) : rt_(rt) {
    rt_.location_ = at.value;
    rt_.in_service_ = true;
  }
  ~call() { rt_.in_service_ = false; }
  call(const call&) = delete;
  call& operator=(const call&) = delete;

 private:
  runtime& rt_;
};

// Vector 00h from start-up step 4 to step 7, and again at the very end: a
// divide fault there is the low-level failure R6003.
class runtime::low_level_divide_handler final : public pc::interrupt_code {
 public:
  void interrupt(std::uint8_t, std::uint16_t) override { throw low_level_failure{message::integer_divide_by_zero}; }
};

// The traps that turn faults and critical errors into run-time errors while the
// main sequence runs.
class runtime::traps final : public pc::interrupt_code {
 public:
  explicit traps(runtime& rt) : rt_(rt) {}

  void interrupt(std::uint8_t number, std::uint16_t status) override {
    switch (number) {
      case 0x00:
        raise_error(error::division_by_zero);
      case 0x04:
        // INTO in the main sequence's own code, or inside a service.
        raise_error(rt_.in_service_ ? error::illegal_function_call : error::overflow);
      case 0x02:
        raise_fp_fault(fault_of(status));
      case 0x23:
        ctrl_c();
        return;
      default:
        return;
    }
  }

  pc::critical_action critical_error(const pc::critical_error_info& info) override {
    // A critical error that the disk reset below runs into is answered at once.
    if (resetting_) return pc::critical_action::ignore;
    pc::dos& dos = rt_.machine_.dos;
    if (info.code == critical::write_protected) {
      resetting_ = true;
      dos.reset_disks();
      resetting_ = false;
    }
    bool sharing = false;
    if (rt_.version_.major >= 3) {
      const std::uint16_t extended = dos.get_extended_error().code;
      sharing = extended == pc::dos_error::sharing_violation || extended == pc::dos_error::lock_violation;
    }
    dos.get_version();
    rt_.files_.release_interrupted();
    raise_error(error_of(info, sharing));
  }

 private:
  static fp_fault fault_of(std::uint16_t status) {
    if (status & fpu_status::stack_fault) return fp_fault::other;
    if (status & fpu_status::overflow) return fp_fault::overflow;
    if (status & fpu_status::invalid) return fp_fault::invalid_operation;
    if (status & fpu_status::zero_divide) return fp_fault::zero_divide;
    return fp_fault::other;
  }

  static std::uint16_t error_of(const pc::critical_error_info& info, bool sharing) {
    if (sharing) return error::permission_denied;
    switch (info.code) {
      case critical::write_protected: return error::permission_denied;
      case critical::unknown_unit: return error::device_unavailable;
      case critical::out_of_paper: return error::out_of_paper;
      case critical::write_fault: return error::device_fault;
      default: break;
    }
    const bool disk = (info.ah & 0x80) == 0 || info.block_device;
    if (disk) {
      if (info.code == critical::not_ready) return error::disk_not_ready;
      if (info.code == critical::unknown_media) return error::disk_media_error;
      return error::device_io_error;
    }
    return info.code == critical::not_ready ? error::device_timeout : error::device_io_error;
  }

  // With the coprocessor in use, Ctrl-C gives vectors 02h and 23h back and
  // passes control to the handler that was there before.
  void ctrl_c() {
    pc::dos& dos = rt_.machine_.dos;
    dos.set_vector(0x02, rt_.saved_coprocessor_[0]);
    dos.set_vector(0x23, rt_.saved_coprocessor_[1]);
    rt_.taken_.coprocessor_vectors = false;
    if (auto* previous = rt_.saved_coprocessor_[1].code) previous->interrupt(0x23, 0);
  }

  runtime& rt_;
  bool resetting_ = false;
};

runtime::runtime(pc::machine& machine)
    : machine_(machine),
      console_(machine),
      files_(machine.dos, texts_),
      traps_(std::make_unique<traps>(*this)),
      low_level_divide_(std::make_unique<low_level_divide_handler>()) {}

runtime::~runtime() = default;

int runtime::run(main_sequence_fn main_sequence) {
  try {
    try {
      start_up();
      if (version_.major < 2) return 0;  // DOS 1.x: the old termination, nothing shown
      main_sequence(*this);
    } catch (const run_error& e) {
      error_stop(e.code);
    }
    exit_sequence();
  } catch (const low_level_failure& failure) {
    // Its own report, then the exit sequence with 255; the run error code
    // stays as it was, so no key prompt follows.
    console_text(message_text(message::run_time_error_heading));
    console_text(message_text(failure.message));
    return_code_ = 255;
    try {
      exit_sequence();
    } catch (const low_level_failure&) {
      // A second divide fault on the way out changes nothing: the code is 255.
    }
  }
  return return_code_;
}

void runtime::save_and_set(std::uint8_t number, pc::vector v, pc::vector& saved) {
  saved = machine_.dos.get_vector(number);
  machine_.dos.set_vector(number, v);
}

void runtime::start_up() {
  pc::dos& dos = machine_.dos;
  const std::uint16_t cs = dos.code_segment();
  const auto entry = [cs](std::uint16_t offset, pc::interrupt_code* code) {
    return pc::vector{pc::far_ptr{cs, offset}, code};
  };

  // 1. DOS version.
  version_ = dos.get_version();
  if (version_.major < 2) return;

  // 2. Memory: the data area is one segment of at most 64 KB above the code;
  // the rest of the block goes back to DOS.
  const std::size_t block = dos.memory_paragraphs();
  const std::size_t below_data = 0x10 + code_paragraphs;
  const std::size_t data_paragraphs = block > below_data ? std::min<std::size_t>(block - below_data, data_area_limit / 16) : 0;
  const std::size_t data_area = data_paragraphs * 16;
  if (block > below_data + data_paragraphs) dos.resize_memory(static_cast<std::uint16_t>(below_data + data_paragraphs));

  // 3. The main sequence's variables start as 0 and the empty text: they are
  // made so when it begins.

  // 4. Low-level divide handler.
  save_and_set(0x00, entry(low_level_divide_entry, low_level_divide_.get()), saved_low_level_divide_);
  taken_.low_level_divide = true;

  // 5. Floating point.
  const std::optional<std::string_view> no87 = no87_entry(dos.environment());
  if (no87) write_no87_text(*no87);
  if (!no87 && (machine_.bios.equipment_list() & 0x0002)) {
    save_and_set(0x02, entry(coprocessor_nmi_entry, traps_.get()), saved_coprocessor_[0]);
    save_and_set(0x23, entry(ctrl_c_entry, traps_.get()), saved_coprocessor_[1]);
    taken_.coprocessor_vectors = true;
  }
  for (std::uint8_t i = 0; i < 10; ++i)
    save_and_set(static_cast<std::uint8_t>(0x34 + i),
                 entry(static_cast<std::uint16_t>(floating_point_entries + 8 * i), nullptr),
                 saved_floating_point_[i]);
  taken_.floating_point_vectors = true;
  // The arithmetic itself (extended precision, round to nearest, overflow,
  // invalid operation and division by zero trapping, the rest masked) is fixed
  // in the software extended type; its faults go to the fault mapping.

  // 6. DOS 2.10 or later.
  if (version_.major == 2 && version_.minor < 10) raise_error(code::requires_dos_2_10);

  // 7. Traps.
  save_and_set(0x00, entry(divide_trap_entry, traps_.get()), saved_traps_[0]);
  save_and_set(0x04, entry(overflow_trap_entry, traps_.get()), saved_traps_[1]);
  save_and_set(0x24, entry(critical_error_trap_entry, traps_.get()), saved_traps_[2]);
  taken_.traps = true;

  // 8. Console preparation.
  console_.prepare();
  taken_.console = true;

  // 9. The data area must reach above the top of the stack.
  if (data_area <= static_data_size + stack_size) raise_error(code::startup_out_of_memory);

  // 10. Output kind, and Ctrl-Break checking saved and switched off.
  console_.output_kind_test();
  saved_break_ = dos.get_break_checking();
  dos.set_break_checking(false);
  taken_.break_setting = true;

  // 11. Text space.
  texts_.set_up(data_area - static_data_size - stack_size);

  // 12. Floating-point reset: the software arithmetic keeps no state to reset.
}

// The text of the first environment entry that begins with exactly "NO87=".
std::optional<std::string_view> runtime::no87_entry(std::string_view environment) {
  while (!environment.empty() && environment.front() != '\0') {
    const std::size_t end = environment.find('\0');
    const std::string_view entry = environment.substr(0, end);
    if (entry.starts_with("NO87=")) return entry.substr(5);
    if (end == std::string_view::npos) break;
    environment.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// The entry's text after leading blanks, if any is left, is shown with CR LF.
void runtime::write_no87_text(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (text.empty()) return;
  std::string line(text);
  line += "\r\n";
  machine_.dos.write(1, reinterpret_cast<const std::uint8_t*>(line.data()), static_cast<std::uint16_t>(line.size()));
}

void runtime::console_text(std::string_view text) {
  for (const char c : text) machine_.dos.direct_console_output(static_cast<std::uint8_t>(c));
}

void runtime::console_line_end() {
  console_text("\r\n");
  console_.report_line_end();
}

void runtime::report(std::uint16_t code) {
  console_line_end();
  console_text(error_message(code));
  if (is_numbered(code) || is_fatal(code)) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const auto four = [](std::uint16_t v) {
      return std::string{hex[v >> 12], hex[(v >> 8) & 15], hex[(v >> 4) & 15], hex[v & 15]};
    };
    console_text(message_text(message::in));
    console_text(message_text(message::module));
    console_text(module_name);
    console_text(message_text(message::at_address));
    console_text(four(machine_.dos.code_segment()));
    console_text(":");
    console_text(four(location_));
  }
  console_line_end();
}

void runtime::error_stop(std::uint16_t code) {
  // A failure while the files are closed starts the stop again, with the
  // location value of the same call; the file that failed is closed by then.
  for (;;) {
    run_error_code_ = code;
    return_code_ = is_numbered(code) ? code : 1;
    files_.end_selections();
    report(code);
    try {
      files_.close({});
      return;
    } catch (const run_error& again) {
      code = again.code;
    }
  }
}

void runtime::key_prompt() {
  console_line_end();
  console_text(message_text(message::hit_any_key));
  // A fixed amount of work, not a timed interval.
  volatile unsigned steps = 0;
  for (unsigned i = 0; i < 200; ++i)
    for (unsigned j = 0; j < 1000; ++j) steps = steps + 1;
  machine_.dos.flush_and_read_key();
  console_line_end();
}

void runtime::exit_sequence() {
  pc::dos& dos = machine_.dos;
  // 1. Every open file closed once more.
  for (;;) {
    try {
      files_.close({});
      break;
    } catch (const run_error& e) {
      error_stop(e.code);
    }
  }
  // 2. Key prompt.
  if (!key_prompt_done_ && (is_numbered(run_error_code_) || is_fatal(run_error_code_)) && taken_.break_setting &&
      console_.input_is_console() && console_.output_is_console()) {
    key_prompt_done_ = true;
    key_prompt();
  }
  // What start-up took over is given back once; a part counts as given back
  // only when all of it is, so that a divide fault in the middle of it (the
  // low-level failure, which runs this sequence again) leaves nothing behind.
  const auto give_back = [](bool& taken, auto&& steps) {
    if (!taken) return;
    steps();
    taken = false;
  };
  // 3. Console finish.
  give_back(taken_.console, [&] { console_.finish(); });
  // 4. Ctrl-Break checking as it was.
  give_back(taken_.break_setting, [&] { dos.set_break_checking(saved_break_); });
  // 5. The traps' vectors.
  give_back(taken_.traps, [&] {
    dos.set_vector(0x00, saved_traps_[0]);
    dos.set_vector(0x04, saved_traps_[1]);
    dos.set_vector(0x24, saved_traps_[2]);
  });
  // 6. The floating-point vectors, then the low-level divide handler's.
  give_back(taken_.floating_point_vectors, [&] {
    for (std::uint8_t i = 0; i < 10; ++i) dos.set_vector(static_cast<std::uint8_t>(0x34 + i), saved_floating_point_[i]);
  });
  give_back(taken_.coprocessor_vectors, [&] {
    dos.set_vector(0x02, saved_coprocessor_[0]);
    dos.set_vector(0x23, saved_coprocessor_[1]);
  });
  give_back(taken_.low_level_divide, [&] { dos.set_vector(0x00, saved_low_level_divide_); });
  // 7. Back to DOS with the return code (the caller hands it on).
}

// --- The services --------------------------------------------------------------

temp_text runtime::command_tail(location at) {
  call c(*this, at);
  return rt::command_tail(texts_, machine_.dos.program_segment_prefix_tail());
}

temp_text runtime::clock_text(location at) {
  call c(*this, at);
  return rt::clock_text(texts_, machine_.dos.get_time());
}

temp_text runtime::left_part(location at, text_arg t, std::int16_t n) {
  call c(*this, at);
  return rt::left_part(texts_, std::move(t), n);
}

temp_text runtime::right_part(location at, text_arg t, std::int16_t n) {
  call c(*this, at);
  return rt::right_part(texts_, std::move(t), n);
}

temp_text runtime::middle_part(location at, text_arg t, std::int16_t start, std::int16_t n) {
  call c(*this, at);
  return rt::middle_part(texts_, std::move(t), start, n);
}

temp_text runtime::lower_case(location at, text_arg t) {
  call c(*this, at);
  return rt::lower_case(texts_, std::move(t));
}

temp_text runtime::concatenation(location at, text_arg a, text_arg b) {
  call c(*this, at);
  return rt::concatenation(texts_, std::move(a), std::move(b));
}

bool runtime::equal(location at, text_arg a, text_arg b) {
  call c(*this, at);
  return text_equal(std::move(a), std::move(b));
}

void runtime::assign(location at, text_var& variable, text_arg t) {
  call c(*this, at);
  t.assign_to(variable);
}

temp_text runtime::number_text(location at, float x) {
  call c(*this, at);
  return temp_text(texts_, rt::number_text(x));
}

double runtime::text_to_number(location at, text_arg t) {
  call c(*this, at);
  return rt::text_to_number(t.view());
}

void runtime::clear_screen(location at) {
  call c(*this, at);
  console_.clear_screen();
}

void runtime::write_line(location at, text_arg t) {
  call c(*this, at);
  if (files_.output_selected())
    files_.write_line(t.view());
  else
    console_.write_line(t.view());
}

void runtime::open(location at, text_arg name, std::int16_t file_number, std::int16_t mode) {
  call c(*this, at);
  files_.open(name.view(), file_number, -1, mode);
}

void runtime::select_output(location at, std::int16_t file_number) {
  call c(*this, at);
  files_.select_output(file_number);
}

void runtime::select_input(location at, std::int16_t file_number) {
  call c(*this, at);
  files_.select_input(file_number);
}

void runtime::read_field(location at, text_var& variable) {
  call c(*this, at);
  variable.assign(temp_text(texts_, files_.read_field()));
}

void runtime::end_input_statement(location at) {
  call c(*this, at);
  files_.end_input_statement();
}

void runtime::close(location at, std::int16_t file_number) {
  call c(*this, at);
  files_.close({file_number});
}

void runtime::normal_end(location at) {
  // The run error code is still 0: an error stop never comes back here.
  call c(*this, at);
  files_.close({});
}

}  // namespace rt
