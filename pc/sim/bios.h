// A simulated PC display: BIOS video services over video memory, with a record
// of every BIOS call made, in order, and the adapter a test chooses.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pc/video_bios.h"

namespace pc::sim {

// The functions of the record, each named as the pc::bios call that makes it:
// AH of INT 10h, or AX where AL chooses a subfunction (1002h, 1130h); 11h
// stands for INT 11h, and 1A00h for the adapter question, whatever it asks.
namespace bios_function {
inline constexpr std::uint16_t set_video_mode = 0x00;
inline constexpr std::uint16_t set_cursor_type = 0x01;
inline constexpr std::uint16_t set_cursor_position = 0x02;
inline constexpr std::uint16_t get_cursor = 0x03;
inline constexpr std::uint16_t select_page = 0x05;
inline constexpr std::uint16_t scroll_up = 0x06;
inline constexpr std::uint16_t write_char_attribute = 0x09;
inline constexpr std::uint16_t teletype = 0x0E;
inline constexpr std::uint16_t get_video_mode = 0x0F;
inline constexpr std::uint16_t equipment_list = 0x11;
inline constexpr std::uint16_t set_palette = 0x1002;
inline constexpr std::uint16_t font_information = 0x1130;
inline constexpr std::uint16_t adapter = 0x1A00;
}  // namespace bios_function

// One BIOS call as the record keeps it: the function (a bios_function number)
// and the registers it was given, as the real INT 10h takes them.
//   00h  AL mode, BL rows            01h  CX type
//   02h  BH page, DH row, DL column  03h  BH page
//   05h  AL page                     06h  AL lines, BH attribute, CH/CL top/left, DH/DL bottom/right
//   09h  AL char, BH page, BL attribute, CX count
//   0Eh  AL char                     1130h DL as given
struct bios_call {
  std::uint16_t function = 0;
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  friend bool operator==(const bios_call&, const bios_call&) = default;
};

class bios final : public pc::video_bios {
 public:
  bios();

  // --- What a test sets up before the run ------------------------------------
  // The adapter also decides which row counts a mode set can give.
  void set_adapter(display_adapter a) { adapter_ = a; }
  // A coprocessor in the equipment list (bit 1).
  void set_coprocessor(bool present) { coprocessor_ = present; }
  // The display as the program finds it: any mode, with `rows` for a text mode
  // (kept as given, so that a row count the adapter lacks can be set up too).
  void set_up_mode(std::uint8_t mode, std::uint8_t rows = 25) { screen_.set_mode(mode, rows); }
  void set_up_page(std::uint8_t page) { screen_.select_page(page); }
  void set_up_cursor(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
    screen_.set_cursor(page, row, column);
  }
  void set_up_cursor_type(std::uint16_t type) { screen_.set_cursor_type(type); }
  // Fills every cell of a page, so that a test can see what was cleared.
  void fill(std::uint8_t page, std::uint8_t ch, std::uint8_t attribute);
  void put(std::uint8_t page, int row, int column, video_cell c) { screen_.put(page, row, column, c); }
  // Called before every call is carried out: a test raises faults from here.
  std::function<void(const bios_call&)> before_call;

  // --- What a test reads back ---------------------------------------------------
  std::vector<bios_call> calls;
  std::vector<bios_call> calls_of(std::uint16_t function) const;
  // The 17 registers of the last 1002h (16 palette registers, then the border).
  std::optional<std::array<std::uint8_t, 17>> palette;
  // Row and column from 0, on the active page unless named.
  video_cell cell(int row, int column) const { return screen_.cell(screen_.active_page(), row, column); }
  video_cell cell(std::uint8_t page, int row, int column) const { return screen_.cell(page, row, column); }
  // The characters of a row, without trailing blanks.
  std::string row_text(int row) const { return row_text(screen_.active_page(), row); }
  std::string row_text(std::uint8_t page, int row) const;

  // --- The BIOS ----------------------------------------------------------------
  // Each call is recorded, then carried out as a VGA's BIOS does (pc/video_bios.h),
  // or as the adapter set up answers it.
  std::uint16_t equipment_list() override;
  display_adapter adapter() override;
  video_mode_info get_video_mode() override;
  std::uint8_t font_information(std::uint8_t dl) override;
  cursor_info get_cursor(std::uint8_t page) override;
  void set_video_mode(std::uint8_t mode, std::uint8_t rows) override;
  void set_palette(const std::uint8_t registers[17]) override;
  void set_cursor_type(std::uint16_t type) override;
  void set_cursor_position(std::uint8_t page, std::uint8_t row, std::uint8_t column) override;
  void select_page(std::uint8_t page) override;
  void scroll_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left, std::uint8_t bottom,
                 std::uint8_t right) override;
  void write_char_attribute(std::uint8_t page, std::uint8_t ch, std::uint8_t attribute, std::uint16_t count) override;
  void teletype(std::uint8_t ch) override;

 private:
  void record(std::uint16_t function, std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0,
              std::uint16_t dx = 0);

  display_adapter adapter_ = display_adapter::vga;
  bool coprocessor_ = false;
};

}  // namespace pc::sim
