// The console: write line and the clear screen on the PC text display, or write
// line as a byte stream when standard output is not the console.
//
// On the screen the console keeps its own output position and writes character
// cells straight into the video buffer; the BIOS is asked only for what it does
// better (scrolling, blanking the bottom row, the cursor). Rows 1 to N-1 are the
// text viewport that write line fills and scrolls; row N is never scrolled.
#include "rt/console.h"

#include <algorithm>
#include <array>

namespace rt {

namespace {

constexpr std::uint8_t text_attribute = 0x07;
constexpr std::uint8_t blank_attribute = 0x07;
constexpr std::uint16_t invisible_cursor = 0x2707;

// Function 1002h tables: 16 palette registers, then the border (black).
constexpr std::array<std::uint8_t, 17> colour_palette = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38,
                                                         0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x00};
constexpr std::array<std::uint8_t, 17> monochrome_palette = {0x00, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x10,
                                                             0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x00};

bool text_mode(std::uint8_t mode) { return mode <= 0x03 || mode == 0x07; }

bool rows_supported(int rows, pc::display_adapter adapter) {
  const bool ega_or_vga = adapter == pc::display_adapter::ega || adapter == pc::display_adapter::vga;
  return rows == 25 || (rows == 43 && ega_or_vga) || (rows == 50 && adapter == pc::display_adapter::vga);
}

std::uint8_t byte(int value) { return static_cast<std::uint8_t>(value); }

}  // namespace

console::console(pc::machine& machine) : machine_(machine) {}

void console::output_kind_test() {
  // A file (bit 7 clear) or a device other than the console (NUL, a printer:
  // bits 0 and 1 clear) is not the console. A handle DOS cannot answer for
  // counts as a file.
  auto is_console = [this](std::uint16_t handle) {
    const auto info = machine_.dos.get_device_info(handle);
    const std::uint16_t word = info.ok() ? info.value : 0;
    return (word & pc::device_info::character_device) != 0 &&
           (word & (pc::device_info::console_input | pc::device_info::console_output)) != 0;
  };
  output_console_ = is_console(1);
  input_console_ = is_console(0);
}

void console::prepare() {
  pc::bios& bios = machine_.bios;
  adapter_ = bios.adapter();
  const pc::video_mode_info video = bios.get_video_mode();
  mode_ = video.mode;
  page_ = video.page;
  width_ = video.columns;
  // A BIOS without function 1130h leaves DL at 24: 25 rows.
  rows_ = bios.font_information(24) + 1;
  const pc::cursor_info cursor = bios.get_cursor(page_);

  const bool supported = text_mode(mode_) && (width_ == 40 || width_ == 80) && rows_supported(rows_, adapter_);
  set_mode_first_ = !supported;
  scroll_first_ = false;
  if (set_mode_first_) {
    // The text mode of the display's width, keeping its row count where a
    // text mode can have it.
    width_ = width_ == 40 ? 40 : 80;
    if (!rows_supported(rows_, adapter_)) rows_ = 25;
    const bool monochrome = adapter_ == pc::display_adapter::monochrome || mode_ == 0x07 || mode_ == 0x0F;
    mode_ = monochrome ? 0x07 : (width_ == 40 ? 0x01 : 0x03);
    if (monochrome) width_ = 80;
    row_ = 1;
    column_ = 1;
  } else {
    row_ = cursor.row + 1;
    column_ = std::min(cursor.column + 1, width_ + 1);
    if (row_ >= rows_) {
      // The bottom row lies outside the viewport: the first screen operation
      // scrolls the viewport up and the output goes on from the row above.
      row_ = rows_ - 1;
      scroll_first_ = true;
    }
  }

  // A cursor whose start line lies below its end line would not show; put
  // back a plain underline cursor instead.
  start_cursor_type_ = cursor.type;
  if ((cursor.type >> 8) > (cursor.type & 0xFF))
    start_cursor_type_ = (mode_ == 0x07 && rows_ == 25) ? 0x0C0C : 0x0707;

  screen_prepared_ = false;
}

void console::prepare_screen() {
  if (screen_prepared_) return;
  pc::bios& bios = machine_.bios;
  if (set_mode_first_) {
    bios.set_video_mode(mode_, byte(rows_));
    bios.select_page(page_);
  }
  if (scroll_first_) scroll_viewport();
  if (adapter_ == pc::display_adapter::ega || adapter_ == pc::display_adapter::vga)
    bios.set_palette((mode_ == 0x07 ? monochrome_palette : colour_palette).data());
  screen_prepared_ = true;
}

void console::clear_screen() {
  prepare_screen();
  clear_display();
  machine_.bios.video_written();
}

void console::clear_display() {
  pc::bios& bios = machine_.bios;
  bios.scroll_up(0, blank_attribute, 0, 0, byte(rows_ - 2), byte(width_ - 1));
  bios.set_cursor_type(invisible_cursor);
  bios.set_cursor_position(page_, 0, 0);
  // Function 09h leaves the cursor where it is, so the bottom row is blanked
  // without anything scrolling.
  bios.set_cursor_position(page_, byte(rows_ - 1), 0);
  bios.write_char_attribute(page_, ' ', blank_attribute, static_cast<std::uint16_t>(width_));
  row_ = 1;
  column_ = 1;
  bios.set_cursor_position(page_, 0, 0);
}

void console::write_line(std::string_view text) {
  if (output_console_)
    write_screen(text);
  else
    write_redirected(text);
}

void console::write_redirected(std::string_view text) {
  // One byte per request, as DOS takes it; what a write answers is not looked at.
  auto put = [this](std::uint8_t ch) { machine_.dos.write(1, &ch, 1); };
  for (char c : text) {
    const auto ch = static_cast<std::uint8_t>(c);
    if (ch == 0x00) continue;
    if (ch == 0x0D || ch == 0x0A) {
      put(0x0D);
      put(0x0A);
    } else {
      put(ch);
    }
  }
  put(0x0D);
  put(0x0A);
}

void console::write_screen(std::string_view text) {
  prepare_screen();
  const bool fits = !text.empty() && column_ + static_cast<int>(text.size()) - 1 <= width_;
  const bool plain = std::none_of(text.begin(), text.end(), [](char c) { return static_cast<std::uint8_t>(c) < 0x20; });
  if (fits && plain) {
    // The whole text lands in the rest of this row: one pass over its cells.
    std::uint8_t* cell = machine_.bios.video_buffer(page_) + ((row_ - 1) * width_ + (column_ - 1)) * 2;
    for (char c : text) {
      *cell++ = static_cast<std::uint8_t>(c);
      *cell++ = text_attribute;
    }
    column_ += static_cast<int>(text.size());
    keep_cursor_word();
  } else {
    for (char c : text) screen_byte(static_cast<std::uint8_t>(c));
  }
  line_end();
  machine_.bios.video_written();
}

void console::screen_byte(std::uint8_t ch) {
  const int last_row = rows_ - 1;  // the bottom of the text viewport
  switch (ch) {
    case 0x07:
      machine_.dos.direct_console_output(0x07);
      return;
    case 0x09:
      do put_printable(' ');
      while ((column_ - 1) % 8 != 0);
      return;
    case 0x0A:
    case 0x0D:
      line_end();
      return;
    case 0x0B:
      row_ = 1;
      column_ = 1;
      break;
    case 0x0C:
      clear_display();
      break;
    case 0x1C:
      if (column_ < width_)
        ++column_;
      else if (row_ < last_row) {
        ++row_;
        column_ = 1;
      }
      break;
    case 0x1D:
      if (column_ > 1)
        --column_;
      else if (row_ > 1) {
        --row_;
        column_ = width_;
      }
      break;
    case 0x1E:
      if (row_ > 1) --row_;
      break;
    case 0x1F:
      if (row_ < last_row) ++row_;
      break;
    default:
      // 20h to FFh, and the control bytes that the display shows as glyphs.
      put_printable(ch);
      return;
  }
  keep_cursor_word();
}

void console::put_printable(std::uint8_t ch) {
  if (column_ > width_) line_end();
  std::uint8_t* cell = machine_.bios.video_buffer(page_) + ((row_ - 1) * width_ + (column_ - 1)) * 2;
  cell[0] = ch;
  cell[1] = text_attribute;
  ++column_;
  keep_cursor_word();
}

void console::line_end() {
  column_ = 1;
  if (row_ < rows_ - 1)
    ++row_;
  else
    scroll_viewport();
  keep_cursor_word();
}

void console::scroll_viewport() {
  machine_.bios.scroll_up(1, blank_attribute, 0, 0, byte(rows_ - 2), byte(width_ - 1));
}

void console::keep_cursor_word() {
  machine_.bios.cursor_word(page_) = static_cast<std::uint16_t>((row_ - 1) << 8 | (column_ - 1));
}

void console::report_line_end() {
  column_ = 1;
  if (row_ < rows_ - 1) ++row_;
  // Until the first screen operation the display is still the BIOS's own and
  // its cursor is where DOS left it.
  if (screen_prepared_) keep_cursor_word();
}

void console::finish() {
  if (!screen_prepared_) return;
  pc::bios& bios = machine_.bios;
  // A full row (column W+1) has its cursor on the last column.
  bios.set_cursor_position(page_, byte(row_ - 1), byte(std::min(column_, width_) - 1));
  bios.select_page(page_);
  bios.set_cursor_type(start_cursor_type_);
  bios.video_written();
}

bool console::output_is_console() const { return output_console_; }
bool console::input_is_console() const { return input_console_; }
int console::width() const { return width_; }
int console::rows() const { return rows_; }
int console::row() const { return row_; }
int console::column() const { return column_; }

}  // namespace rt
