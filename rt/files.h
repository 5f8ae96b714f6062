// Sequential text files under file numbers 1 to 255.
//
// Each open file has one record: its DOS handle, a buffer taken from the top of
// the text space, and the flags that decide when DOS is asked for anything. Lines
// end with CR LF, no end-of-file byte is ever written, and on reading a byte 1Ah
// ends the data. Every failure raises its numbered error: a failed DOS request
// asks the tables of error_stop.h what it means, and the file service carries
// out what they say. A DOS critical error leaves through the trap installed at
// vector 24h, which calls `release_interrupted()` before it raises its error.
//
// A file opened for append is written from the first of the 1Ah bytes that end
// it, as far back as its last 128 bytes, or from its end: only end-of-file
// bytes are ever written over. It gains a whole line or nothing: when a data
// write fails, or DOS takes only part of it, everything this open has written
// goes back out of the file (the end-of-file bytes written over are put back,
// and the file ends where it ended), and nothing more of the line is written.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"
#include "rt/text.h"

namespace rt {

struct failure_meaning;
enum class file_request : std::uint8_t;

namespace file_mode {
inline constexpr std::int16_t input = 1;
inline constexpr std::int16_t output = 2;
inline constexpr std::int16_t append = 8;
}  // namespace file_mode

class files {
 public:
  files(pc::dos& dos, text_space& space);
  files(const files&) = delete;
  files& operator=(const files&) = delete;
  ~files();

  // `record_length` -1 asks for the default buffer of 512 bytes.
  void open(std::string_view name, std::int16_t file_number, std::int16_t record_length, std::int16_t mode);
  void select_output(std::int16_t file_number);
  void select_input(std::int16_t file_number);
  // Whether a file is selected for output: write line then goes to it.
  bool output_selected() const;
  // Write line to the file selected for output; ends the selection.
  void write_line(std::string_view text);
  // Read field from the file selected for input: the field's bytes.
  std::string read_field();
  void end_input_statement();
  // Closes each listed file that is open, in list order; an empty list closes
  // all, and a handle whose close was interrupted.
  void close(std::initializer_list<std::int16_t> file_numbers);
  // The error stop: the input selection ended, any output selection dropped.
  void end_selections();
  // The critical-error trap: what the data write that the error struck had
  // written taken back (append), then the file being closed, or the handle
  // being read by append positioning, or the handle open has just created,
  // closed at DOS and released.
  void release_interrupted();

  // Whether a file number has an open file record.
  bool is_open(std::int16_t file_number) const;

 private:
  struct record {
    std::int16_t number = 0;
    std::int16_t mode = 0;
    std::uint16_t handle = 0;
    std::vector<std::uint8_t> buffer;
    std::size_t count = 0;     // valid bytes in the buffer (input)
    std::size_t position = 0;  // the next byte (input), the bytes held (output)
    bool more_data = true;
    bool truncate_pending = false;
    std::uint32_t written = 0;  // append: the bytes DOS took from this open's data writes
    std::size_t end_marks = 0;  // append: the 1Ah bytes from where writing starts to the end
    int width = 255;            // 255 is no width: lines written to a file are never broken
    std::string full_path;
  };

  record* find(std::int16_t file_number) const;
  record& selected(std::int16_t file_number) const;
  void release(record& r);
  // The record goes, then its handle is closed at DOS.
  void close_and_release(record& r);
  void close_file(record& r);

  std::string full_path(std::string_view name, std::int16_t mode);
  std::uint16_t open_at_dos(const std::string& path, std::int16_t mode);
  // Closes a handle that has no record; what DOS answered.
  pc::dos_result<std::uint16_t> close_fresh_handle(std::uint16_t handle);
  void close_loose_handle();
  void append_positioning(record& r);

  // The error number that a failure means (error_stop.h): a rule asks DOS
  // for its version and the extended error first.
  std::uint16_t error_number(failure_meaning meaning);
  [[noreturn]] void fail(failure_meaning meaning);
  // A read, write or seek request on an open file failed: while the file is
  // being closed or positioned it is closed first; otherwise it stays open.
  [[noreturn]] void request_failed(record& r, file_request request, std::uint16_t dos_error);

  void put_byte(record& r, std::uint8_t byte);
  void buffer_write(record& r);
  // An append file's data write failed, or DOS took only part of it: what
  // this open wrote goes back out of the file, and the buffer is emptied.
  void take_back(record& r);
  // The next byte of the file, or -1 at its end.
  int next_byte(record& r);
  // The next byte of an input file, or -1 at the end of the data (a 1Ah too).
  int take_byte(record& r);

  pc::dos& dos_;
  text_space& space_;
  std::vector<std::unique_ptr<record>> records_;
  std::int16_t output_selection_ = 0;
  std::int16_t input_selection_ = 0;
  // The file being closed or positioned right now, and the file whose data
  // write DOS is carrying out, for the critical-error trap.
  std::int16_t interrupted_ = 0;
  std::int16_t writing_ = 0;
  // A handle at DOS with no record that is being closed right now.
  std::optional<std::uint16_t> loose_handle_;
};

}  // namespace rt
