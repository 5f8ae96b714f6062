// A simulated PC display: BIOS video services over video memory.
#pragma once

#include <array>
#include <cstdint>

#include "pc/bios.h"

namespace pc::sim {

class bios final : public pc::bios {
 public:
  bios();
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
  void scroll_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                 std::uint8_t bottom, std::uint8_t right) override;
  void write_char_attribute(std::uint8_t page, std::uint8_t ch, std::uint8_t attribute, std::uint16_t count) override;
  void teletype(std::uint8_t ch) override;
  std::uint8_t* video_buffer(std::uint8_t page) override;
  std::uint16_t& cursor_word(std::uint8_t page) override;
  void video_written() override {}

 private:
  std::array<std::uint8_t, 0x8000> memory_{};
  std::array<std::uint16_t, 8> cursor_words_{};
};

}  // namespace pc::sim
