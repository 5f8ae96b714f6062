/*
 * Simulates the BIOS for tests by noting a call and then carrying it out. An overridden service
 * first goes through record, which shows the call to the test's hook and appends it to calls.
 * After that the base class video_bios does the work on the shared screen_, or the answer comes
 * from the adapter and coprocessor the test set up. Set-up and read-back helpers such as fill and
 * row_text go straight to screen_, so they leave no trace in the record.
 */
#include "pc/sim/bios.h"

#include <algorithm>

namespace pc::sim {

namespace {

// Packs two 8-bit registers into their 16-bit pair, high half first: word(0x06, 3) gives 0603h,
// which is AH=06h with AL=3.
std::uint16_t word(std::uint8_t high, std::uint8_t low) { return static_cast<std::uint16_t>(high << 8 | low); }

}  // namespace

bios::bios() = default;

void bios::record(std::uint16_t function, std::uint16_t ax, std::uint16_t bx, std::uint16_t cx, std::uint16_t dx) {
  const bios_call call{function, ax, bx, cx, dx};
  // The hook runs before the call is stored. If it throws, the call is neither recorded nor
  // carried out, because the services call record first.
  if (before_call) before_call(call);
  calls.push_back(call);
}

std::vector<bios_call> bios::calls_of(std::uint16_t function) const {
  std::vector<bios_call> out;
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
               [function](const bios_call& c) { return c.function == function; });
  return out;
}

void bios::fill(std::uint8_t page, std::uint8_t ch, std::uint8_t attribute) {
  for (int r = 0; r < screen_.rows(); ++r)
    for (int c = 0; c < screen_.columns(); ++c) screen_.put(page, r, c, {ch, attribute});
}

std::string bios::row_text(std::uint8_t page, int row) const {
  std::string text;
  for (int c = 0; c < screen_.columns(); ++c) text.push_back(static_cast<char>(screen_.cell(page, row, c).ch));
  // For a row of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
  // text is erased and the result is empty.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::uint16_t bios::equipment_list() {
  record(bios_function::equipment_list, 0);
  // Bits 4-5: the initial video mode, 11b for monochrome, 10b for 80-column
  // colour; bit 1: a coprocessor.
  const std::uint16_t video = adapter_ == display_adapter::monochrome ? 0x0030 : 0x0020;
  return static_cast<std::uint16_t>(video | (coprocessor_ ? 0x0002 : 0));
}

display_adapter bios::adapter() {
  record(bios_function::adapter, 0x1A00);
  return adapter_;
}

video_mode_info bios::get_video_mode() {
  record(bios_function::get_video_mode, 0x0F00);
  // The class name is needed here and in the services below: an unqualified call would reach this
  // override again and recurse without end.
  return video_bios::get_video_mode();
}

std::uint8_t bios::font_information(std::uint8_t dl) {
  record(bios_function::font_information, 0x1130, 0, 0, dl);
  // Only an EGA or VGA BIOS has this function; the others leave DL alone.
  if (adapter_ == display_adapter::ega || adapter_ == display_adapter::vga) return video_bios::font_information(dl);
  return dl;
}

cursor_info bios::get_cursor(std::uint8_t page) {
  record(bios_function::get_cursor, 0x0300, word(page, 0));
  return video_bios::get_cursor(page);
}

void bios::set_video_mode(std::uint8_t mode, std::uint8_t rows) {
  // The record keeps the rows asked for, not those given: 50 rows on an EGA are recorded as 50,
  // while the screen comes up with 25.
  record(bios_function::set_video_mode, mode, rows);
  // The scan lines and fonts for 43 and 50 rows exist on an EGA (43) and a VGA
  // (43, 50) only; elsewhere the mode comes up with 25 rows.
  const bool ega = adapter_ == display_adapter::ega;
  const bool vga = adapter_ == display_adapter::vga;
  const bool possible = rows == 25 || (rows == 43 && (ega || vga)) || (rows == 50 && vga);
  screen_.set_mode(mode, possible ? rows : 25);
}

void bios::set_palette(const std::uint8_t registers[17]) {
  record(bios_function::set_palette, 0x1002);
  std::array<std::uint8_t, 17> r{};
  // The parameter is only a pointer, so the length comes from the 17 here and the caller must
  // supply that many bytes. The recorded call does not hold them; palette does.
  std::copy_n(registers, 17, r.begin());
  palette = r;
}

void bios::set_cursor_type(std::uint16_t type) {
  record(bios_function::set_cursor_type, 0x0100, 0, type);
  video_bios::set_cursor_type(type);
}

void bios::set_cursor_position(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
  record(bios_function::set_cursor_position, 0x0200, word(page, 0), 0, word(row, column));
  video_bios::set_cursor_position(page, row, column);
}

void bios::select_page(std::uint8_t page) {
  record(bios_function::select_page, word(0x05, page));
  video_bios::select_page(page);
}

void bios::scroll_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                     std::uint8_t bottom, std::uint8_t right) {
  record(bios_function::scroll_up, word(0x06, lines), word(attribute, 0), word(top, left), word(bottom, right));
  video_bios::scroll_up(lines, attribute, top, left, bottom, right);
}

void bios::write_char_attribute(std::uint8_t page, std::uint8_t ch, std::uint8_t attribute, std::uint16_t count) {
  record(bios_function::write_char_attribute, word(0x09, ch), word(page, attribute), count);
  video_bios::write_char_attribute(page, ch, attribute, count);
}

void bios::teletype(std::uint8_t ch) {
  record(bios_function::teletype, word(0x0E, ch), word(screen_.active_page(), 0));
  video_bios::teletype(ch);
}

}  // namespace pc::sim
