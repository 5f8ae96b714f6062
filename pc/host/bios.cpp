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

namespace pc::host {

namespace {

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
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

// The restoring bytes: cancel any sequence a drawing was cut off in, normal
// colours, cursor shown.
constexpr char restore_sequence[] = "\x18\x1b[0m\x1b[?25h";

// The one terminal on which this process has hidden the cursor. A signal
// handler and the exit of the process cannot reach the display object that
// hid it, so the descriptor alone is kept where they can.
volatile std::sig_atomic_t cursor_hidden_on = -1;
constexpr std::array<int, 3> ending_signals = {SIGINT, SIGTERM, SIGHUP};

void show_cursor_again() {
  const int fd = cursor_hidden_on;
  if (fd < 0) return;
  cursor_hidden_on = -1;
  [[maybe_unused]] const ssize_t n = ::write(fd, restore_sequence, sizeof restore_sequence - 1);
}

extern "C" void on_ending_signal(int signal_number) {
  const int saved_errno = errno;
  show_cursor_again();
  // The handler was installed with SA_RESETHAND: the signal now ends the
  // process as it would have without it.
  ::raise(signal_number);
  errno = saved_errno;
}

extern "C" void on_exit_of_process() { show_cursor_again(); }

}  // namespace

bios::bios() {
  const char* term = std::getenv("TERM");
  if (term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0) {
    if (::isatty(STDOUT_FILENO)) {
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
  }
  choose_mode();
}

bios::bios(int fd, int terminal_columns, int terminal_rows)
    : fd_(fd), terminal_columns_(std::max(terminal_columns, 1)), terminal_rows_(std::max(terminal_rows, 1)) {
  choose_mode();
}

bios::~bios() {
  draw();
  restore_terminal();
}

void bios::choose_mode() {
  // 40 columns on a terminal narrower than 80; the most rows whose text
  // viewport (all rows but the bottom one) fits, 25 when none does.
  const std::uint8_t mode = terminal_columns_ < 80 ? 0x01 : 0x03;
  std::uint8_t rows = 25;
  if (fd_ >= 0) {
    if (terminal_rows_ >= 49)
      rows = 50;
    else if (terminal_rows_ >= 42)
      rows = 43;
  }
  screen_.set_mode(mode, rows);
  forget_terminal();
  // The first drawing clears the whole terminal, so that nothing of what stood
  // there before shows beside or below the PC screen.
  clear_terminal_ = fd_ >= 0;
}

void bios::forget_terminal() {
  shown_.assign(std::size_t{screen_.rows()} * screen_.columns(), unknown);
  row_unknown_.assign(screen_.rows(), true);
  terminal_row_ = terminal_column_ = -1;
  terminal_attribute_ = -1;
}

// Bits 4 and 5 = 10b: an 80-column colour display at start; bit 1 clear: no
// coprocessor, whose work the run-time's own floating point does.
std::uint16_t bios::equipment_list() { return 0x0020; }
display_adapter bios::adapter() { return display_adapter::vga; }

video_mode_info bios::get_video_mode() { return {screen_.mode(), screen_.columns(), screen_.active_page()}; }

std::uint8_t bios::font_information(std::uint8_t) { return static_cast<std::uint8_t>(screen_.rows() - 1); }

cursor_info bios::get_cursor(std::uint8_t page) {
  return {screen_.cursor_row(page), screen_.cursor_column(page), screen_.cursor_type()};
}

void bios::set_video_mode(std::uint8_t mode, std::uint8_t rows) {
  if (rows != 43 && rows != 50) rows = 25;
  screen_.set_mode(mode, rows);
  forget_terminal();
  clear_terminal_ = true;
}

// The terminal keeps its own colours.
void bios::set_palette(const std::uint8_t*) {}

// Cursor and page changes are drawn with the next drawing.
void bios::set_cursor_type(std::uint16_t type) { screen_.set_cursor_type(type); }

void bios::set_cursor_position(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
  screen_.set_cursor(page, row, column);
}

void bios::select_page(std::uint8_t page) { screen_.select_page(page); }

void bios::scroll_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                     std::uint8_t bottom, std::uint8_t right) {
  screen_.scroll_up(screen_.active_page(), lines, attribute, top, left, bottom, right);
}

void bios::write_char_attribute(std::uint8_t page, std::uint8_t ch, std::uint8_t attribute, std::uint16_t count) {
  screen_.write_char_attribute(page, ch, attribute, count);
}

void bios::teletype(std::uint8_t ch) {
  if (screen_.teletype(ch) && fd_ >= 0) pending_ += '\a';
  draw();
}

void bios::draw() {
  if (fd_ < 0) return;
  std::string out = std::move(pending_);
  pending_.clear();
  if (clear_terminal_) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    clear_terminal_ = false;
    terminal_attribute_ = 0x07;
  }

  const std::uint8_t page = screen_.active_page();
  const int columns = screen_.columns();
  const int visible_rows = std::min<int>(screen_.rows(), terminal_rows_);
  const int visible_columns = std::min(columns, terminal_columns_);
  for (int r = 0; r < visible_rows; ++r) {
    const bool first_drawing = row_unknown_[r];
    for (int c = 0; c < visible_columns; ++c) {
      const video_cell cell = screen_.cell(page, r, c);
      const std::uint32_t value = cell.ch | std::uint32_t{cell.attribute} << 8;
      std::uint32_t& shown = shown_[std::size_t(r) * columns + c];
      if (shown == value) continue;
      if (terminal_row_ != r || terminal_column_ != c) {
        // A few unchanged cells in between cost less sent again than a move.
        bool resend = terminal_row_ == r && terminal_column_ < c && c - terminal_column_ <= 4;
        for (int k = terminal_column_; resend && k < c; ++k)
          resend = screen_.cell(page, r, k).attribute == terminal_attribute_;
        if (resend)
          for (int k = terminal_column_; k < c; ++k) append_utf8(out, glyph(screen_.cell(page, r, k).ch));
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
      if (visible_columns < terminal_columns_) {
        append_move(out, r, visible_columns);
        if (terminal_attribute_ != 0x07) append_attribute(out, 0x07);
        terminal_attribute_ = 0x07;
        out += "\x1b[K";
        terminal_row_ = r;
        terminal_column_ = visible_columns;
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
    const int r = std::min<int>(screen_.cursor_row(page), terminal_rows_ - 1);
    const int c = std::min<int>({screen_.cursor_column(page), columns - 1, terminal_columns_ - 1});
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
      tty_.reset();
      fd_ = -1;
      cursor_shown();
      return;
    }
    p += done;
    left -= static_cast<std::size_t>(done);
  }
}

void bios::hide_cursor_guarded() {
  cursor_hidden_ = true;
  cursor_hidden_on = fd_;
  static bool exit_hook_registered = false;
  if (!exit_hook_registered) exit_hook_registered = std::atexit(on_exit_of_process) == 0;
  if (handlers_installed_) return;
  // Only signals that would end the process get a handler; one that is
  // ignored or already handled is left alone.
  for (std::size_t i = 0; i < ending_signals.size(); ++i) {
    struct sigaction old {};
    ::sigaction(ending_signals[i], nullptr, &old);
    saved_actions_[i] = old;
    if (old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) continue;
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(ending_signals[i], &action, nullptr);
  }
  handlers_installed_ = true;
}

void bios::cursor_shown() {
  cursor_hidden_ = false;
  if (cursor_hidden_on == fd_) cursor_hidden_on = -1;
}

void bios::restore_terminal() {
  if (fd_ >= 0) {
    std::string out;
    if (terminal_attribute_ != 0x07 && terminal_attribute_ != -1) out += "\x1b[0m";
    if (cursor_hidden_) out += "\x1b[?25h";
    if (!out.empty()) send(out);
  }
  cursor_shown();
  if (handlers_installed_) {
    for (std::size_t i = 0; i < ending_signals.size(); ++i) ::sigaction(ending_signals[i], &saved_actions_[i], nullptr);
    handlers_installed_ = false;
  }
}

}  // namespace pc::host
