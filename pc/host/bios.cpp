#include "pc/host/bios.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pc/cp437.h"
#include "pc/host/signals.h"

namespace pc::host {

namespace {

void append_utf8(std::string& out, char32_t c) {
  char bytes[3];
  out.append(bytes, encode_utf8(c, bytes));
}

// The PC's colour order (blue, green, cyan, red, ...) in the terminal's
// (red, green, yellow, blue, ...).
constexpr std::array<int, 8> terminal_colour = {0, 4, 2, 6, 1, 5, 3, 7};

void append_attribute(std::string& out, std::uint8_t attribute) {
  // Light grey on black is the terminal's own normal colours.
  if (attribute == 0x07) {
    out += "\x1b[0m";
    return;
  }
  const int fg = attribute & 0x07;
  const int bg = (attribute >> 4) & 0x07;
  out += "\x1b[0;";
  out += std::to_string((attribute & 0x08 ? 90 : 30) + terminal_colour[fg]);
  out += ';';
  out += std::to_string(40 + terminal_colour[bg]);
  if (attribute & 0x80) out += ";5";
  out += 'm';
}

void append_move(std::string& out, int row, int column) {
  out += "\x1b[";
  out += std::to_string(row + 1);
  out += ';';
  out += std::to_string(column + 1);
  out += 'H';
}

constexpr std::uint16_t cursor_off_bit = 0x2000;  // CH bit 5: no cursor shown

// A blank in the normal colours, as the terminal shows a row it scrolls in.
constexpr std::uint32_t blank_cell = ' ' | 0x07u << 8;

}  // namespace

bios::bios() : standard_output_(device_status_of(STDOUT_FILENO)) {
  const char* term = std::getenv("TERM");
  if (term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0) {
    if (standard_output_.terminal) {
      fd_ = STDOUT_FILENO;
    } else {
      tty_.reset(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
      fd_ = tty_.get();
    }
  }
  if (fd_ >= 0) {
    winsize size{};
    if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      terminal_columns_ = size.ws_col;
      terminal_rows_ = size.ws_row;
    } else {
      // A terminal that does not tell its size is taken as the classic 80 by 24.
      terminal_columns_ = 80;
      terminal_rows_ = 24;
    }
    signals::install(true);
    background_ = signals::in_background(fd_);
    continuations_seen_ = signals::continuations();
  }
  choose_mode(terminal_columns_, terminal_rows_, fd_ >= 0);
}

bios::bios(int fd, int terminal_columns, int terminal_rows)
    : fd_(fd), terminal_columns_(std::max(terminal_columns, 1)), terminal_rows_(std::max(terminal_rows, 1)) {
  if (fd_ >= 0) continuations_seen_ = signals::continuations();
  choose_mode(terminal_columns_, terminal_rows_, fd_ >= 0);
}

bios::~bios() {
  draw();
  restore_terminal();
}

void bios::mode_set() {
  forget_terminal();
  clear_terminal_ = fd_ >= 0;
}

void bios::lay_out() {
  part_columns_ = std::min<int>(screen_.columns(), terminal_columns_);
  row_parts_ = (screen_.columns() + part_columns_ - 1) / part_columns_;
  view_rows_ = std::min(screen_.rows() * row_parts_, terminal_rows_);
  view_top_ = 0;
}

void bios::forget_terminal() {
  // Without a terminal there is nothing to remember.
  if (fd_ < 0) return;
  lay_out();
  shown_.assign(std::size_t(view_rows_) * part_columns_, unknown);
  row_unknown_.assign(view_rows_, true);
  terminal_row_ = terminal_column_ = -1;
  terminal_attribute_ = -1;
}

void bios::ring() {
  if (fd_ >= 0) pending_ += '\a';
}

int bios::view_top_for_cursor() const {
  const std::uint8_t page = screen_.active_page();
  const int column = std::min<int>(screen_.cursor_column(page), screen_.columns() - 1);
  const int cursor_row = screen_.cursor_row(page) * row_parts_ + column / part_columns_;
  const int last_top = screen_.rows() * row_parts_ - view_rows_;
  return std::clamp(cursor_row - view_rows_ + 1, 0, last_top);
}

void bios::after_continuation() {
  if (signals::continuations() == continuations_seen_) return;
  continuations_seen_ = signals::continuations();
  background_ = signals::in_background(fd_);
  // Whatever the shell wrote meanwhile goes: the screen is drawn anew.
  forget_terminal();
  clear_terminal_ = true;
}

void bios::scroll_view(std::string& out, int rows) {
  // Line feeds on the terminal's bottom row, in the normal colours that the
  // rows coming in take.
  if (terminal_attribute_ != 0x07) out += "\x1b[0m";
  terminal_attribute_ = 0x07;
  append_move(out, terminal_rows_ - 1, 0);
  const int fed = std::min(rows, view_rows_);
  out.append(std::size_t(fed), '\n');
  terminal_row_ = terminal_column_ = -1;
  const std::size_t kept = std::size_t(view_rows_ - fed) * part_columns_;
  std::move(shown_.end() - static_cast<std::ptrdiff_t>(kept), shown_.end(), shown_.begin());
  std::fill(shown_.begin() + static_cast<std::ptrdiff_t>(kept), shown_.end(), blank_cell);
  for (int r = 0; r < view_rows_; ++r) row_unknown_[r] = r + fed < view_rows_ && row_unknown_[r + fed];
  view_top_ += rows;
}

void bios::draw() {
  if (fd_ < 0) return;
  after_continuation();
  if (background_) {
    pending_.clear();
    return;
  }
  std::string out = std::move(pending_);
  pending_.clear();
  const int top = view_top_for_cursor();
  if (clear_terminal_) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    clear_terminal_ = false;
    terminal_attribute_ = 0x07;
    view_top_ = top;
  } else if (top > view_top_) {
    scroll_view(out, top - view_top_);
  } else if (top < view_top_) {
    // The view goes up: every row is drawn again.
    forget_terminal();
    view_top_ = top;
  }

  const std::uint8_t page = screen_.active_page();
  for (int r = 0; r < view_rows_; ++r) {
    // The part of a PC row that this terminal row shows.
    const int pc_row = (view_top_ + r) / row_parts_;
    const int first_column = (view_top_ + r) % row_parts_ * part_columns_;
    const int width = std::min<int>(part_columns_, screen_.columns() - first_column);
    const bool first_drawing = row_unknown_[r];
    for (int c = 0; c < width; ++c) {
      const video_cell cell = screen_.cell(page, pc_row, first_column + c);
      const std::uint32_t value = cell.ch | std::uint32_t{cell.attribute} << 8;
      std::uint32_t& shown = shown_[std::size_t(r) * part_columns_ + c];
      if (shown == value) continue;
      if (terminal_row_ != r || terminal_column_ != c) {
        // A few unchanged cells in between cost less sent again than a move.
        bool resend = terminal_row_ == r && terminal_column_ < c && c - terminal_column_ <= 4;
        for (int k = terminal_column_; resend && k < c; ++k)
          resend = screen_.cell(page, pc_row, first_column + k).attribute == terminal_attribute_;
        if (resend)
          for (int k = terminal_column_; k < c; ++k)
            append_utf8(out, glyph(screen_.cell(page, pc_row, first_column + k).ch));
        else
          append_move(out, r, c);
      }
      if (terminal_attribute_ != cell.attribute) append_attribute(out, cell.attribute);
      append_utf8(out, glyph(cell.ch));
      shown = value;
      terminal_attribute_ = cell.attribute;
      terminal_row_ = r;
      terminal_column_ = c + 1;
      // On the terminal's last column the cursor waits to wrap: where it
      // stands then differs from terminal to terminal.
      if (c + 1 >= terminal_columns_) terminal_row_ = terminal_column_ = -1;
    }
    if (first_drawing) {
      // The rest of a row the display did not draw before is cleared too.
      if (width < terminal_columns_) {
        append_move(out, r, width);
        if (terminal_attribute_ != 0x07) append_attribute(out, 0x07);
        terminal_attribute_ = 0x07;
        out += "\x1b[K";
        terminal_row_ = r;
        terminal_column_ = width;
      }
      row_unknown_[r] = false;
    }
  }

  const bool hide = (screen_.cursor_type() & cursor_off_bit) != 0;
  if (hide) {
    if (!cursor_hidden_) {
      out += "\x1b[?25l";
      hide_cursor_guarded();
    }
  } else {
    // The cursor of the active page, kept on the terminal.
    const int column = std::min<int>(screen_.cursor_column(page), screen_.columns() - 1);
    const int r = screen_.cursor_row(page) * row_parts_ + column / part_columns_ - view_top_;
    const int c = std::min(column % part_columns_, terminal_columns_ - 1);
    if (terminal_row_ != r || terminal_column_ != c) {
      append_move(out, r, c);
      terminal_row_ = r;
      terminal_column_ = c;
    }
    if (cursor_hidden_) {
      out += "\x1b[?25h";
      cursor_shown();
    }
  }
  if (!out.empty()) send(out);
}

void bios::send(const std::string& bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t done = ::write(fd_, p, left);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      // The terminal has gone away: go on headless.
      cursor_shown();
      tty_.reset();
      fd_ = -1;
      return;
    }
    p += done;
    left -= static_cast<std::size_t>(done);
  }
}

// The cursor hidden on the terminal is a thing the run gives back however it
// ends: a signal that ends or stops it shows the cursor first.
void bios::hide_cursor_guarded() {
  cursor_hidden_ = true;
  signals::cursor_hidden(fd_);
}

void bios::cursor_shown() {
  cursor_hidden_ = false;
  signals::cursor_shown();
}

void bios::restore_terminal() {
  if (fd_ >= 0 && !background_) {
    std::string out;
    if (terminal_attribute_ != 0x07 && terminal_attribute_ != -1) out += "\x1b[0m";
    if (cursor_hidden_) out += "\x1b[?25h";
    if (!out.empty()) send(out);
  }
  cursor_shown();
}

}  // namespace pc::host
