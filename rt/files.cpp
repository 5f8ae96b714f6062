#include "rt/files.h"

#include <algorithm>
#include <array>
#include <utility>

#include "rt/error.h"
#include "rt/error_stop.h"

namespace rt {

namespace {

// The PC's character set (ASCII below 80h).
constexpr std::uint8_t nul = 0x00;
constexpr std::uint8_t tab = 0x09;
constexpr std::uint8_t lf = 0x0A;
constexpr std::uint8_t cr = 0x0D;
constexpr std::uint8_t end_of_file = 0x1A;  // Ctrl-Z, the end mark of a text file
constexpr std::uint8_t blank = 0x20;
constexpr std::uint8_t quote = 0x22;
constexpr std::uint8_t comma = 0x2C;

constexpr int end_of_data = -1;
// File numbers are 1 to 255: one byte.
constexpr std::int16_t max_file_number = 255;
// The buffer of a file opened with the default record length: 512 bytes, one
// disk sector, so that every read and every full buffer write moves whole
// sectors.
constexpr std::size_t default_buffer = 512;
// Append positioning looks for the 1Ah bytes that end a file among this many
// bytes before the end: a text file padded with 1Ah fills only its last
// 128-byte record, the unit in which the systems before DOS kept files.
constexpr std::uint32_t append_scan = 128;
// What a line taken back writes over the end-of-file bytes it had overwritten.
constexpr auto end_of_file_bytes = [] {
  std::array<std::uint8_t, append_scan> bytes{};
  bytes.fill(end_of_file);
  return bytes;
}();
// A field is gathered in pieces of this many bytes, the most a one-byte count
// holds, which are joined as texts are.
constexpr std::size_t field_piece = 255;

// Sets a marker for as long as a step runs, whatever way the step is left.
class marking {
 public:
  marking(std::int16_t& marker, std::int16_t value) : marker_(marker), saved_(std::exchange(marker, value)) {}
  marking(const marking&) = delete;
  marking& operator=(const marking&) = delete;
  ~marking() { marker_ = saved_; }

 private:
  std::int16_t& marker_;
  std::int16_t saved_;
};

// Runs a step when a scope is left, whatever way it is left.
template <class Step>
class on_leaving {
 public:
  explicit on_leaving(Step step) : step_(std::move(step)) {}
  on_leaving(const on_leaving&) = delete;
  on_leaving& operator=(const on_leaving&) = delete;
  ~on_leaving() { step_(); }

 private:
  Step step_;
};

// Trimming of a collected field: leading blanks, tabs and LFs go; a quote then
// starts the text, which runs to the next quote or the end; otherwise trailing
// blanks go and trailing tabs stay.
std::string trimmed(const std::string& got) {
  std::size_t from = 0;
  while (from < got.size() && (got[from] == blank || got[from] == tab || got[from] == lf)) ++from;
  if (from < got.size() && got[from] == quote) {
    const std::size_t start = from + 1;
    const std::size_t stop = got.find(static_cast<char>(quote), start);
    return got.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
  }
  std::size_t to = got.size();
  while (to > from && got[to - 1] == blank) --to;
  return got.substr(from, to - from);
}

}  // namespace

files::files(pc::dos& dos, text_space& space) : dos_(dos), space_(space) {}

files::~files() {
  // The buffers go back to the text space; the handles are DOS's business once
  // the run is over (every ending closes the files before this).
  for (const auto& r : records_) space_.give_back_top(r->buffer.size());
}

bool files::is_open(std::int16_t file_number) const { return find(file_number) != nullptr; }

files::record* files::find(std::int16_t file_number) const {
  for (const auto& r : records_)
    if (r->number == file_number) return r.get();
  return nullptr;
}

files::record& files::selected(std::int16_t file_number) const {
  record* r = file_number >= 1 && file_number <= max_file_number ? find(file_number) : nullptr;
  if (r == nullptr) raise_error(error::bad_file_name_or_number);
  return *r;
}

void files::release(record& r) {
  const std::int16_t n = r.number;
  if (output_selection_ == n) output_selection_ = 0;
  if (input_selection_ == n) input_selection_ = 0;
  if (interrupted_ == n) interrupted_ = 0;
  space_.give_back_top(r.buffer.size());
  std::erase_if(records_, [&r](const std::unique_ptr<record>& p) { return p.get() == &r; });
}

void files::close_and_release(record& r) {
  const std::uint16_t handle = r.handle;
  release(r);
  close_fresh_handle(handle);
}

pc::dos_result<std::uint16_t> files::close_fresh_handle(std::uint16_t handle) {
  // Should anything interrupt this close, the trap or the closing of every
  // file closes the handle again.
  loose_handle_ = handle;
  const auto closed = dos_.close(handle);
  loose_handle_.reset();
  return closed;
}

void files::close_loose_handle() {
  // Forgotten before DOS is asked, so that nothing is left half released
  // should the close itself fail.
  if (loose_handle_) dos_.close(*std::exchange(loose_handle_, std::nullopt));
}

void files::release_interrupted() {
  if (record* r = writing_ != 0 ? find(writing_) : nullptr) take_back(*r);
  close_loose_handle();
  if (record* r = interrupted_ != 0 ? find(interrupted_) : nullptr) close_and_release(*r);
  interrupted_ = 0;
}

// --- Errors -----------------------------------------------------------------

std::uint16_t files::error_number(failure_meaning meaning) {
  if (meaning.step == failure_step::raise) return meaning.error;
  return rule_error(meaning.step, extended_error(dos_, dos_.get_version()));
}

void files::fail(failure_meaning meaning) { raise_error(error_number(meaning)); }

void files::request_failed(record& r, file_request request, std::uint16_t dos_error) {
  // DOS is asked why the request failed before anything else is asked of it.
  const std::uint16_t code = error_number(meaning_of(request, r.mode, dos_error));
  if (request == file_request::write) take_back(r);
  if (interrupted_ == r.number) close_and_release(r);
  raise_error(code);
}

// --- Open ---------------------------------------------------------------------

std::string files::full_path(std::string_view name, std::int16_t mode) {
  const std::uint8_t drive = dos_.current_drive();
  const auto directory = dos_.current_directory(static_cast<std::uint8_t>(drive + 1));
  if (!directory.ok()) fail(meaning_of(file_request::current_directory, mode, directory.error));
  std::string path;
  path.push_back(static_cast<char>('A' + drive));
  path += ":\\";
  path += directory.value;
  if (path.back() != '\\') path.push_back('\\');
  path += pc::ascii_upper(name);
  return path;
}

void files::open(std::string_view name, std::int16_t file_number, std::int16_t record_length, std::int16_t mode) {
  if (name.empty()) raise_error(error::bad_file_name_or_number);
  std::string path = full_path(name, mode);
  if (file_number < 1 || file_number > max_file_number) raise_error(error::bad_file_name_or_number);
  if (find(file_number) != nullptr) raise_error(error::file_already_open);
  if (record_length == 0 || record_length < -1) raise_error(error::illegal_function_call);
  if (mode != file_mode::input && mode != file_mode::output && mode != file_mode::append)
    raise_error(error::illegal_function_call);
  const std::size_t size = record_length == -1 ? default_buffer : static_cast<std::size_t>(record_length);
  if (mode != file_mode::input)
    for (const auto& r : records_)
      if (r->full_path == path) raise_error(error::file_already_open);

  // The record's memory is had before DOS is asked, so that a handle DOS
  // gives never waits for memory that may not come.
  auto made = std::make_unique<record>();
  made->number = file_number;
  made->mode = mode;
  made->buffer.resize(size);
  made->full_path = std::move(path);
  made->truncate_pending = mode == file_mode::output;
  records_.reserve(records_.size() + 1);

  const std::uint16_t handle = open_at_dos(made->full_path, mode);

  if (!space_.take_top(size)) {
    // No record can be made: the handle must not stay open at DOS without one.
    close_fresh_handle(handle);
    raise_error(error::out_of_memory);
  }
  made->handle = handle;
  record& r = *made;
  records_.push_back(std::move(made));

  // A disk file needs nothing further from its device information.
  dos_.get_device_info(handle);
  if (mode == file_mode::append) append_positioning(r);
}

std::uint16_t files::open_at_dos(const std::string& path, std::int16_t mode) {
  std::uint8_t access = mode == file_mode::input    ? pc::access::read
                        : mode == file_mode::output ? pc::access::write
                                                    : pc::access::read_write;
  file_request request = file_request::first_open;
  for (;;) {
    const auto opened = dos_.open(path, access);
    if (opened.ok()) return opened.value;
    failure_meaning meaning = meaning_of(request, mode, opened.error);

    if (meaning.step == failure_step::write_only_retry) {
      // An open for writing only tells why the append open was denied.
      const file_request retry = request == file_request::first_open ? file_request::write_only_retry
                                                                     : file_request::write_only_retry_after_create;
      const auto write_only = dos_.open(path, pc::access::write);
      if (write_only.ok()) close_fresh_handle(write_only.value);
      meaning = meaning_of(retry, mode, write_only.error);
      access = pc::access::write;
    }
    if (meaning.step != failure_step::create) fail(meaning);

    // The file is not there yet: it is made empty, then opened like an
    // existing one.
    const auto made = dos_.create(path, 0);
    if (!made.ok()) fail(meaning_of(file_request::create, mode, made.error));
    const auto closed = close_fresh_handle(made.value);
    if (!closed.ok()) fail(meaning_of(file_request::close, mode, closed.error));
    request = file_request::reopen;
  }
}

void files::append_positioning(record& r) {
  const marking positioning(interrupted_, r.number);
  const auto end = dos_.seek(r.handle, pc::seek_from::end, 0);
  if (!end.ok()) request_failed(r, file_request::seek, end.error);
  const std::uint32_t size = end.value;
  if (size == 0) return;

  // Writing starts at the first of the 1Ah bytes that end the file, as far
  // back as the last 128 bytes go, or at the end when the file does not end in
  // 1Ah: only end-of-file bytes are ever written over. Every byte of those 128
  // is looked at, each with a seek before it; they come through the buffer,
  // so one read brings them in whatever the file's size, and one that brings
  // nothing marks the end.
  std::uint32_t offset = size > append_scan ? size - append_scan : 0;
  std::uint32_t start = offset;
  r.count = r.position = 0;
  r.more_data = true;
  // However positioning ends (a fault, a failed allocation, or a failed
  // request that has released the record already), what the buffer read is no
  // output: the buffer is emptied.
  const on_leaving emptied([this, number = r.number] {
    if (record* left = find(number)) {
      left->count = left->position = 0;
      left->more_data = true;
    }
  });
  const auto seek_to = [&](std::uint32_t at) {
    const auto moved = dos_.seek(r.handle, pc::seek_from::start, static_cast<std::int32_t>(at));
    if (!moved.ok()) request_failed(r, file_request::seek, moved.error);
  };
  for (;;) {
    seek_to(offset);
    const int byte = next_byte(r);
    if (byte == end_of_data) break;
    ++offset;
    if (byte != end_of_file) start = offset;
  }
  r.end_marks = offset - start;
  seek_to(start);
}

// --- Selection ------------------------------------------------------------------

void files::select_output(std::int16_t file_number) {
  const record& r = selected(file_number);
  if (r.mode == file_mode::input) raise_error(error::bad_file_mode);
  output_selection_ = file_number;
}

void files::select_input(std::int16_t file_number) {
  const record& r = selected(file_number);
  if (r.mode != file_mode::input) raise_error(error::input_past_end);
  input_selection_ = file_number;
}

bool files::output_selected() const { return output_selection_ != 0; }

void files::end_input_statement() { input_selection_ = 0; }

void files::end_selections() {
  input_selection_ = 0;
  output_selection_ = 0;
}

// --- Writing ------------------------------------------------------------------------

void files::write_line(std::string_view text) {
  // The selection holds for this one line only.
  const std::int16_t number = std::exchange(output_selection_, 0);
  record& r = selected(number);
  try {
    for (const char c : text) put_byte(r, static_cast<std::uint8_t>(c));
    put_byte(r, cr);
    put_byte(r, lf);
  } catch (...) {
    // A line that does not reach the buffer whole (a fault or a failed
    // allocation in the middle of a buffer write) goes: what of it an append
    // file has written is taken back, and nothing of it is left to be written.
    if (record* left = find(number)) take_back(*left);
    throw;
  }
}

void files::put_byte(record& r, std::uint8_t byte) {
  if (r.position == r.buffer.size()) buffer_write(r);
  r.buffer[r.position++] = byte;
}

void files::buffer_write(record& r) {
  if (r.truncate_pending) {
    // A zero-byte write cuts an output file at offset 0: its old contents last
    // until the first buffer write. The cut counts as made once DOS has
    // answered: a fault that strikes before leaves it for the closing.
    const auto cut = dos_.write(r.handle, r.buffer.data(), 0);
    r.truncate_pending = false;
    if (!cut.ok()) request_failed(r, file_request::write, cut.error);
  }
  // With nothing held there is no data write: a zero-byte write here would cut
  // the file at the current position.
  if (r.position == 0) return;
  const auto held = static_cast<std::uint16_t>(r.position);
  const auto written = [&] {
    const marking writing(writing_, r.number);
    return dos_.write(r.handle, r.buffer.data(), held);
  }();
  if (!written.ok()) request_failed(r, file_request::write, written.error);
  r.written += written.value;
  if (written.value < held) {
    // The disk is full: the file goes, and what DOS took stays, unless the
    // file is appended to.
    take_back(r);
    close_and_release(r);
    raise_error(error::disk_full);
  }
  r.position = 0;
}

void files::take_back(record& r) {
  if (r.mode != file_mode::append) return;
  // Nothing more of the line goes out, whatever comes next.
  r.position = 0;
  const std::uint32_t written = std::exchange(r.written, 0);
  if (written == 0) return;
  // Where writing started: DOS tells where the pointer stands, past all that
  // this open wrote, wherever DOS put it. The end-of-file bytes that were
  // written over go back first, which takes no room on the disk; then the
  // file ends after them, as long as it was. A disk that refuses any of this
  // ends it there: the error on its way is the one reported.
  const auto here = dos_.seek(r.handle, pc::seek_from::current, 0);
  if (!here.ok()) return;
  const auto back = dos_.seek(r.handle, pc::seek_from::start, static_cast<std::int32_t>(here.value - written));
  if (!back.ok()) return;
  if (r.end_marks != 0) {
    const auto marks = static_cast<std::uint16_t>(r.end_marks);
    const auto rewritten = dos_.write(r.handle, end_of_file_bytes.data(), marks);
    if (!rewritten.ok() || rewritten.value < marks) return;
  }
  dos_.write(r.handle, end_of_file_bytes.data(), 0);
}

// --- Reading --------------------------------------------------------------------------

int files::next_byte(record& r) {
  if (!r.more_data) return end_of_data;
  if (r.position >= r.count) {
    const auto got = dos_.read(r.handle, r.buffer.data(), static_cast<std::uint16_t>(r.buffer.size()));
    if (!got.ok()) request_failed(r, file_request::read, got.error);
    if (got.value == 0) {
      r.more_data = false;
      return end_of_data;
    }
    r.count = std::min<std::size_t>(got.value, r.buffer.size());
    r.position = 0;
  }
  return r.buffer[r.position++];
}

int files::take_byte(record& r) {
  const int byte = next_byte(r);
  if (byte == end_of_file) {
    r.more_data = false;
    return end_of_data;
  }
  return byte;
}

std::string files::read_field() {
  record& r = selected(input_selection_);
  // The byte just taken goes back: it is still in the buffer.
  const auto give_back = [&r] { --r.position; };

  int b = take_byte(r);
  while (b == blank) b = take_byte(r);
  if (b == end_of_data) raise_error(error::input_past_end);

  std::string got;
  const auto collect = [this, &got](int byte) {
    if (byte == nul) return;
    // The pieces are joined as texts are: never longer than the longest text,
    // and only with room for the joined text in the text space.
    if (got.size() == max_text_length) raise_error(error::illegal_function_call);
    got.push_back(static_cast<char>(byte));
    if (got.size() % field_piece == 0 && text_space::cost(got.size()) > space_.room())
      raise_error(error::out_of_string_space);
  };

  if (b == quote) {
    collect(b);
    for (b = take_byte(r); b != end_of_data && b != quote; b = take_byte(r)) collect(b);
    // After the closing quote, or at the end of the data.
    do b = take_byte(r);
    while (b == blank);
    if (b == cr) {
      b = take_byte(r);
      if (b != lf && b != end_of_data) give_back();
    } else if (b != comma && b != end_of_data) {
      give_back();
    }
  } else {
    for (;;) {
      if (b == end_of_data || b == comma) break;
      if (b == cr) {
        b = take_byte(r);
        if (b != lf && b != end_of_data) give_back();
        break;
      }
      if (b == lf) {
        // A lone LF is no line end: it goes, with any LFs after it and one CR
        // after those, and the field runs on.
        do b = take_byte(r);
        while (b == lf);
        if (b == cr) b = take_byte(r);
        continue;
      }
      collect(b);
      b = take_byte(r);
    }
  }
  if (text_space::cost(got.size()) > space_.room()) raise_error(error::out_of_string_space);
  return trimmed(got);
}

// --- Close ------------------------------------------------------------------------------

void files::close(std::initializer_list<std::int16_t> file_numbers) {
  if (file_numbers.size() == 0) {
    close_loose_handle();
    while (!records_.empty()) close_file(*records_.front());
    return;
  }
  for (const std::int16_t n : file_numbers)
    if (record* r = find(n)) close_file(*r);
}

void files::close_file(record& r) {
  const marking closing(interrupted_, r.number);
  if (r.mode != file_mode::input) {
    buffer_write(r);
    const auto end = dos_.seek(r.handle, pc::seek_from::end, 0);
    if (!end.ok()) request_failed(r, file_request::seek, end.error);
  }
  const auto closed = dos_.close(r.handle);
  if (!closed.ok()) {
    const std::uint16_t code = error_number(meaning_of(file_request::close, r.mode, closed.error));
    release(r);
    raise_error(code);
  }
  release(r);
}

}  // namespace rt
