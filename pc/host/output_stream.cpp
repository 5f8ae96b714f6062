#include "pc/host/output_stream.h"

#include <atomic>
#include <string>
#include <string_view>

#include "pc/cp437.h"
#include "pc/dos_conventions.h"

namespace pc::host {

namespace {

constexpr std::uint8_t bell = 0x07;
constexpr std::uint8_t tab = 0x09;
constexpr std::uint8_t lf = 0x0A;
constexpr std::uint8_t cr = 0x0D;
constexpr std::uint8_t del = 0x7F;

// The longest form a byte takes on a terminal: "M-^?".
constexpr std::size_t longest_form = 4;

bool names_utf8(std::string_view locale) {
  std::string folded = ascii_lower(locale);
  std::erase(folded, '-');
  return folded.find("utf8") != std::string::npos;
}

}  // namespace

output_stream::output_stream(int fd, kind k) : kind_(k) {
  held_.fd = fd;
  if (kind_ != kind::bytes) {
    continuations_seen_ = signals::continuations();
    background_ = signals::in_background(fd);
  }
}

output_stream::~output_stream() {
  write_held();
  signals::release(held_);
}

output_stream::kind output_stream::terminal_kind(const char* lc_all, const char* lc_ctype, const char* lang) {
  for (const char* variable : {lc_all, lc_ctype, lang})
    if (variable != nullptr && *variable != '\0')
      return names_utf8(variable) ? kind::terminal_glyphs : kind::terminal_visible;
  return kind::terminal_visible;
}

void output_stream::add(char c) {
  if (!buffer_) {
    buffer_ = std::make_unique_for_overwrite<char[]>(capacity);
    held_.bytes = buffer_.get();
    signals::hold(held_, kind_ != kind::bytes);
  }
  buffer_[static_cast<std::size_t>(held_.length)] = c;
  // The byte is in place before it counts, for a signal that writes it.
  std::atomic_signal_fence(std::memory_order_release);
  held_.length = held_.length + 1;
}

void output_stream::put(std::uint8_t ch) {
  if (static_cast<std::size_t>(held_.length) + longest_form > capacity) write_held();
  if (kind_ == kind::bytes) {
    add(static_cast<char>(ch));
  } else {
    if (signals::continuations() != continuations_seen_) {
      continuations_seen_ = signals::continuations();
      background_ = signals::in_background(held_.fd);
    }
    if (background_) return;
    if (ch >= 0x80 && kind_ == kind::terminal_glyphs) {
      char bytes[3];
      const std::size_t n = encode_utf8(glyph(ch), bytes);
      for (std::size_t i = 0; i < n; ++i) add(bytes[i]);
    } else {
      add_visible(ch);
    }
  }
  if (ch == lf) write_held();
}

// As `cat -v` shows a byte: ^@ to ^_ and ^? for the control bytes, M- before
// the form of the low seven bits for a byte from 80h up.
void output_stream::add_visible(std::uint8_t ch) {
  const bool kept = ch == cr || ch == lf || ch == tab || ch == bell;
  if (ch >= 0x80) {
    add('M');
    add('-');
    ch = static_cast<std::uint8_t>(ch & 0x7F);
  }
  if (ch == del) {
    add('^');
    add('?');
  } else if (ch < 0x20 && !kept) {
    add('^');
    add(static_cast<char>(ch + 0x40));
  } else {
    add(static_cast<char>(ch));
  }
}

}  // namespace pc::host
