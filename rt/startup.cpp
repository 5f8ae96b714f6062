#include "rt/startup.h"

#include <algorithm>
#include <new>
#include <string>

#include "rt/error.h"
#include "rt/float_fault.h"
#include "rt/messages.h"

namespace rt {

namespace {

// The offsets of the run-time's own entry points in its code segment, which
// the vectors it takes over point at. On this machine no code lies there (a
// vector also names the code it enters); the values keep each vector distinct
// and recognisable in the vector table.
enum entry_offset : std::uint16_t {
  low_level_divide_entry = 0x0010,
  divide_trap_entry = 0x0020,
  overflow_trap_entry = 0x0030,
  critical_error_trap_entry = 0x0040,
  coprocessor_nmi_entry = 0x0050,
  ctrl_c_entry = 0x0060,
  floating_point_entries = 0x0100,  // one per vector 34h to 3Dh, 8 bytes apart
};

// The vectors start-up takes over.
namespace vector_number {
constexpr std::uint8_t divide_error = 0x00;
constexpr std::uint8_t coprocessor_nmi = 0x02;
constexpr std::uint8_t overflow_check = 0x04;
constexpr std::uint8_t ctrl_c = 0x23;
constexpr std::uint8_t critical_error = 0x24;
// The floating-point instructions 34h to 3Dh: ten vectors.
constexpr std::uint8_t first_floating_point = 0x34;
constexpr std::uint8_t floating_point_count = 10;
}  // namespace vector_number

// Bit 1 of the BIOS equipment list (INT 11h): a coprocessor is installed.
constexpr std::uint16_t equipment_coprocessor = 0x0002;

// The coprocessor's status word: the exception flags.
namespace fpu_status {
constexpr std::uint16_t invalid = 0x0001;
constexpr std::uint16_t zero_divide = 0x0004;
constexpr std::uint16_t overflow = 0x0008;
constexpr std::uint16_t stack_fault = 0x0040;
}  // namespace fpu_status

namespace critical = pc::critical_code;

// Raises a flag for as long as a step runs, whatever way the step is left.
class raised {
 public:
  explicit raised(bool& flag) : flag_(flag) { flag_ = true; }
  raised(const raised&) = delete;
  raised& operator=(const raised&) = delete;
  ~raised() { flag_ = false; }

 private:
  bool& flag_;
};

}  // namespace

// Vector 00h from its installation at start-up until the traps take it over,
// and again at the very end of the exit sequence once the traps have given it
// back: a divide fault there is the low-level failure R6003.
class startup::low_level_divide_handler final : public pc::interrupt_code {
 public:
  void interrupt(std::uint8_t, std::uint16_t) override { throw low_level_failure{message::integer_divide_by_zero}; }
};

// The traps that turn faults and critical errors into run-time errors while the
// main sequence runs.
class startup::traps final : public pc::interrupt_code {
 public:
  explicit traps(startup& frame) : frame_(frame) {}

  void interrupt(std::uint8_t number, std::uint16_t status) override {
    switch (number) {
      case vector_number::divide_error: raise_error(divide_fault_error());
      case vector_number::overflow_check:
        // INTO in the main sequence's own code, or inside a service.
        raise_error(overflow_fault_error(frame_.error_stop_.in_service()));
      case vector_number::coprocessor_nmi: raise_fp_fault(fault_of(status));
      case vector_number::ctrl_c: ctrl_c(); return;
      default: return;
    }
  }

  pc::critical_action critical_error(const pc::critical_error_info& info) override {
    // A critical error that the disk reset below runs into is answered at
    // once; one that giving back the interrupted file runs into is answered
    // with fail, so that the file service stops there: the run is already on
    // its way to the error stop with this one.
    if (resetting_) return pc::critical_action::ignore;
    if (releasing_) return pc::critical_action::fail;
    pc::dos& dos = frame_.machine_.dos;
    if (info.code == critical::write_protected) {
      const raised resetting(resetting_);
      dos.reset_disks();
    }
    const std::optional<std::uint16_t> extended = extended_error(dos, frame_.version_);
    dos.get_version();
    {
      const raised releasing(releasing_);
      frame_.files_.release_interrupted();
    }
    raise_error(critical_error_number(info, extended));
  }

 private:
  static fp_fault fault_of(std::uint16_t status) {
    if (status & fpu_status::stack_fault) return fp_fault::other;
    if (status & fpu_status::overflow) return fp_fault::overflow;
    if (status & fpu_status::invalid) return fp_fault::invalid_operation;
    if (status & fpu_status::zero_divide) return fp_fault::zero_divide;
    return fp_fault::other;
  }

  // With the coprocessor in use, Ctrl-C gives vectors 02h and 23h back and
  // passes control to the handler that was there before.
  void ctrl_c() {
    for (taken_vector& t : frame_.coprocessor_vectors_) frame_.give_back(t);
    if (auto* previous = frame_.coprocessor_vectors_[1].saved.code) previous->interrupt(vector_number::ctrl_c, 0);
  }

  startup& frame_;
  bool resetting_ = false;
  bool releasing_ = false;
};

startup::startup(pc::machine& machine, text_space& texts, console& console, files& files, error_stop& stop)
    : machine_(machine),
      texts_(texts),
      console_(console),
      files_(files),
      error_stop_(stop),
      traps_(std::make_unique<traps>(*this)),
      low_level_divide_(std::make_unique<low_level_divide_handler>()),
      low_level_divide_vector_{vector_number::divide_error},
      trap_vectors_{{vector_number::divide_error}, {vector_number::overflow_check}, {vector_number::critical_error}},
      coprocessor_vectors_{{vector_number::coprocessor_nmi}, {vector_number::ctrl_c}} {
  for (std::uint8_t i = 0; i < vector_number::floating_point_count; ++i)
    floating_point_vectors_[i].number = static_cast<std::uint8_t>(vector_number::first_floating_point + i);
}

startup::~startup() = default;

int startup::run(main_sequence_fn main_sequence, runtime& services) {
  // The run goes from stage to stage. A failure in any of them (an error
  // raised, a fault that a trap turns into one, a failed allocation, a
  // low-level failure) makes the error stop or the low-level report the next
  // stage, which the exit sequence follows; the exit sequence, entered again,
  // goes on with what is still to be given back.
  enum class stage { start, error_stop, low_level_report, exit };
  stage next = stage::start;
  std::uint16_t code = 0;  // the error to stop on, or the low-level failure's message
  for (;;) {
    try {
      switch (next) {
        case stage::start:
          start_up();
          if (version_.major < 2) return 0;  // DOS 1.x: the old termination, nothing shown
          main_sequence_entered_ = true;
          main_sequence(services);
          break;
        case stage::error_stop: error_stop_.stop_on(code); break;
        case stage::low_level_report: error_stop_.low_level_report(code); break;
        case stage::exit: exit_sequence(); return error_stop_.return_code();
      }
      next = stage::exit;
    } catch (const run_error& e) {
      code = e.code;
      next = stage::error_stop;
    } catch (const std::bad_alloc&) {
      // Memory a service could not have is error 7; memory start-up could not
      // have is its own failure.
      code = main_sequence_entered_ ? error::out_of_memory : code::startup_out_of_memory;
      next = stage::error_stop;
    } catch (const low_level_failure& failure) {
      // Its own report, then the exit sequence with 255; the run error code
      // stays as it was, so no key prompt follows.
      code = failure.message;
      next = stage::low_level_report;
    }
  }
}

void startup::take(taken_vector& t, pc::vector v) {
  t.saved = machine_.dos.get_vector(t.number);
  machine_.dos.set_vector(t.number, v);
  t.taken = true;
}

void startup::give_back(taken_vector& t) {
  if (!t.taken) return;
  machine_.dos.set_vector(t.number, t.saved);
  t.taken = false;
}

void startup::start_up() {
  pc::dos& dos = machine_.dos;
  const std::uint16_t cs = dos.code_segment();
  const auto entry = [cs](std::uint16_t offset, pc::interrupt_code* code) {
    return pc::vector{pc::far_ptr{cs, offset}, code};
  };

  // DOS 1.x ends at once, before anything is taken over.
  version_ = dos.get_version();
  if (version_.major < 2) return;

  // Memory: the data area is one segment of at most 64 KB above the code;
  // the rest of the block goes back to DOS.
  const std::size_t block = dos.memory_paragraphs();
  const std::size_t below_data = pc::program_prefix::paragraphs + code_paragraphs;
  const std::size_t data_paragraphs =
      block > below_data ? std::min<std::size_t>(block - below_data, data_area_limit / paragraph_size) : 0;
  const std::size_t data_area = data_paragraphs * paragraph_size;
  if (block > below_data + data_paragraphs) dos.resize_memory(static_cast<std::uint16_t>(below_data + data_paragraphs));

  // The main sequence's variables start as 0 and the empty text: they are made
  // so when it begins.

  // The low-level divide handler, until the traps are in place.
  take(low_level_divide_vector_, entry(low_level_divide_entry, low_level_divide_.get()));

  // Floating point: the coprocessor is used when the BIOS reports one and the
  // environment holds no NO87 entry.
  const std::optional<std::string_view> no87 = no87_entry(dos.environment());
  if (no87) write_no87_text(*no87);
  if (!no87 && (machine_.bios.equipment_list() & equipment_coprocessor)) {
    take(coprocessor_vectors_[0], entry(coprocessor_nmi_entry, traps_.get()));
    take(coprocessor_vectors_[1], entry(ctrl_c_entry, traps_.get()));
  }
  for (std::uint8_t i = 0; i < vector_number::floating_point_count; ++i)
    take(floating_point_vectors_[i], entry(static_cast<std::uint16_t>(floating_point_entries + 8 * i), nullptr));
  // The arithmetic itself (extended precision, round to nearest, overflow,
  // invalid operation and division by zero trapping, the rest masked) is fixed
  // in the software extended type; its faults go to the fault mapping.

  // DOS 2.10 or later: 2.00 and 2.01 are refused.
  if (version_.major == 2 && version_.minor < 10) raise_error(code::requires_dos_2_10);

  // The traps.
  take(trap_vectors_[0], entry(divide_trap_entry, traps_.get()));
  take(trap_vectors_[1], entry(overflow_trap_entry, traps_.get()));
  take(trap_vectors_[2], entry(critical_error_trap_entry, traps_.get()));

  console_.prepare();
  taken_.console = true;

  // The data area must reach above the top of the stack.
  if (data_area <= static_data_size + stack_size) raise_error(code::startup_out_of_memory);

  // Output kind, and Ctrl-Break checking saved and switched off.
  console_.output_kind_test();
  saved_break_ = dos.get_break_checking();
  dos.set_break_checking(false);
  taken_.break_setting = true;

  texts_.set_up(data_area - static_data_size - stack_size);

  // The floating-point reset: the software arithmetic keeps no state to reset.
}

// The text of the first environment entry that begins with exactly "NO87=".
std::optional<std::string_view> startup::no87_entry(std::string_view environment) {
  constexpr std::string_view name = "NO87=";
  while (!environment.empty() && environment.front() != '\0') {
    const std::size_t end = environment.find('\0');
    const std::string_view entry = environment.substr(0, end);
    if (entry.starts_with(name)) return entry.substr(name.size());
    if (end == std::string_view::npos) break;
    environment.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// The entry's text after leading blanks, if any is left, is shown with CR LF.
void startup::write_no87_text(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (text.empty()) return;
  std::string line(text);
  line += "\r\n";
  machine_.dos.write(pc::handles::standard_output, reinterpret_cast<const std::uint8_t*>(line.data()),
                     static_cast<std::uint16_t>(line.size()));
}

void startup::exit_sequence() {
  // Every open file closed once more.
  files_.close({});
  // The key prompt, once, when the report is on the console: start-up has come
  // as far as the output kind, and both standard input and output are the console.
  if (!key_prompt_done_ && error_stop_.key_prompt_due() && taken_.break_setting && console_.input_is_console() &&
      console_.output_is_console()) {
    key_prompt_done_ = true;
    error_stop_.key_prompt();
  }
  // What start-up took over is given back once, in the reverse order; a part
  // counts as given back only when all of it is, and a vector as soon as it
  // is, so that a fault in the middle of it (which runs this sequence again)
  // leaves nothing behind and gives nothing back twice.
  if (taken_.console) {
    console_.finish();
    taken_.console = false;
  }
  if (taken_.break_setting) {
    machine_.dos.set_break_checking(saved_break_);
    taken_.break_setting = false;
  }
  for (taken_vector& t : trap_vectors_) give_back(t);
  // The floating-point vectors, then the low-level divide handler's.
  for (taken_vector& t : floating_point_vectors_) give_back(t);
  for (taken_vector& t : coprocessor_vectors_) give_back(t);
  give_back(low_level_divide_vector_);
  // Back to DOS with the return code: run() hands it on.
}

}  // namespace rt
