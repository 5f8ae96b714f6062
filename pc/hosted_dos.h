// What DOS keeps for the program in the same way on every operating system
// that hosts it (pc/host, pc/win): the program segment prefix, with the words
// typed after the program's name as its tail; the environment; version 6.22;
// the vector table; the Ctrl-Break setting; the memory block; drive C, with
// the process's current directory; and the extended error of the last
// request that failed, with the critical errors that a request meets. A host
// carries out the rest over its system: the clock, the console, the files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc/dos.h"

namespace pc {

// The largest file pointer DOS can hold: CX:DX of function 42h, 32 bits.
inline constexpr std::uint32_t largest_dos_position = 0xFFFFFFFF;

// Where a seek (42h) by `method` moves the pointer of a file at `position`,
// `size` bytes long (which counts for seek_from::end only): CX:DX is an
// unsigned offset from the start, a signed one from the pointer or the end.
// Nullopt for a method DOS does not have, and for a place before the start or
// beyond what DOS can name, so that no position is ever taken for a smaller one.
std::optional<std::uint32_t> seek_target(std::uint8_t method, std::int32_t offset, std::uint64_t position,
                                         std::uint64_t size);

class hosted_dos : public dos {
 public:
  const std::uint8_t* program_segment_prefix_tail() final { return psp_.data(); }
  std::uint16_t code_segment() final;
  std::string_view environment() final { return environment_; }
  dos_version get_version() final;
  bool get_break_checking() final { return break_checking_; }
  void set_break_checking(bool on) final { break_checking_ = on; }
  vector get_vector(std::uint8_t number) final { return vectors_.get(number); }
  void set_vector(std::uint8_t number, vector v) final { vectors_.set(number, v); }
  dos_result<std::uint16_t> resize_memory(std::uint16_t paragraphs) final;
  std::uint16_t memory_paragraphs() final { return memory_paragraphs_; }
  std::uint8_t current_drive() final;
  dos_result<std::string> current_directory(std::uint8_t drive) final;
  extended_error get_extended_error() final;
  void reset_disks() final;

 protected:
  // `argv` holds the program's name, then the words typed after it, and
  // `envp` the environment's "NAME=value" entries up to a null pointer, as the
  // process got them; `word` and `entry` give each as DOS holds it.
  template <class Char, class Word, class Entry>
  hosted_dos(int argc, const Char* const* argv, const Char* const* envp, Word word, Entry entry) {
    // DOS holds the words typed after the program's name behind one blank.
    std::string tail;
    for (int i = 1; i < argc; ++i) {
      tail.push_back(' ');
      tail.append(word(argv[i]));
    }
    program_prefix::put_tail(psp_, tail);
    for (const Char* const* e = envp; e != nullptr && *e != nullptr; ++e) {
      environment_.append(entry(*e));
      environment_.push_back('\0');
    }
    environment_.push_back('\0');
  }

  // The process's current directory as DOS shows it; nullopt when it has
  // none any more. The process never changes its directory, so one look
  // (find_current_directory) serves the run.
  const std::optional<std::string>& dos_directory();

  // A request that fails with `error`; 59h reports `extended` (0: the error).
  template <class T>
  dos_result<T> failed(std::uint16_t error, std::uint16_t extended = 0) {
    last_error_ = extended ? extended : error;
    return {T{}, error};
  }
  // A request that met a critical error: the handler behind vector 24h is
  // entered, as DOS enters it. Its answer ignore gives `ignored` (for a
  // request that cannot be ignored into being done, a failure: 59h then still
  // reports the critical error); any other fails the request with 53h. Retry
  // is not offered again: the condition of a host's disk lasts.
  template <class T>
  dos_result<T> enter_critical_error(const critical_error_info& info, dos_result<T> ignored) {
    last_error_ = dos_error::of_critical(info.code);
    if (vectors_.critical_error(info) == critical_action::ignore) return ignored;
    last_error_ = dos_error::fail_on_int24;
    return {T{}, dos_error::fail_on_int24};
  }

 private:
  // The process's current directory as DOS shows it, looked up on the host.
  virtual std::optional<std::string> find_current_directory() = 0;

  program_prefix::tail_bytes psp_{};
  std::string environment_;
  vector_table vectors_;
  bool break_checking_ = false;
  // DOS gives a program all the free memory above its prefix: on a PC with
  // 640 KB (up to A000h) and the prefix at 0F7Ch, some 9084h paragraphs, here
  // a round 9000h (576 KB), far more than the run keeps of it.
  std::uint16_t memory_paragraphs_ = 0x9000;
  std::optional<std::optional<std::string>> dos_directory_;
  // The extended error of the last request that failed (59h).
  std::uint16_t last_error_ = 0;
};

}  // namespace pc
