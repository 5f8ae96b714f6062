// Standard output as a redirected stream: a file, a pipe, or a terminal that
// the display does not draw on (TERM dumb or unset).
//
// What DOS character output sends there is collected and written a line at a
// time, with one write at each line end; before the run waits or reads, and on
// every way out (the end of the run, or a signal that ends it), what is held
// is written too. The bytes are those DOS was given. On a terminal they are
// made safe to show: a control byte other than CR, LF, TAB and BEL is written
// as `^` and a letter, as `cat -v` shows it, so that no text can steer the
// terminal, and a byte from 80h up as its PC glyph where the locale's
// character set is UTF-8 (else as `cat -v` shows it). A run in the background
// of that terminal writes nothing there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pc/host/signals.h"

namespace pc::host {

class output_stream {
 public:
  enum class kind : std::uint8_t {
    bytes,             // a file or a pipe: the bytes as they are
    terminal_glyphs,   // a terminal with a UTF-8 character set
    terminal_visible,  // any other terminal
  };

  output_stream(int fd, kind k);
  ~output_stream();
  output_stream(const output_stream&) = delete;
  output_stream& operator=(const output_stream&) = delete;

  void put(std::uint8_t ch);
  // Writes what is held now.
  void write_held() { signals::write_held(held_); }

  // The kind of a terminal stream in an environment with these locale
  // variables (LC_ALL, LC_CTYPE, LANG: the first one set decides).
  static kind terminal_kind(const char* lc_all, const char* lc_ctype, const char* lang);

 private:
  void add(char c);
  void add_visible(std::uint8_t ch);

  // Room for any line the run writes but the longest clock-in texts, which
  // go in more than one write; allocated with the first byte.
  static constexpr std::size_t capacity = 4096;
  std::unique_ptr<char[]> buffer_;
  signals::held_output held_;
  kind kind_;
  int continuations_seen_ = 0;
  bool background_ = false;
};

}  // namespace pc::host
