#include "pc/sim/bios.h"

namespace pc::sim {

bios::bios() = default;
std::uint16_t bios::equipment_list() { return 0x0020; }
display_adapter bios::adapter() { return display_adapter::vga; }
video_mode_info bios::get_video_mode() { return {}; }
std::uint8_t bios::font_information(std::uint8_t) { return 24; }
cursor_info bios::get_cursor(std::uint8_t) { return {}; }
void bios::set_video_mode(std::uint8_t, std::uint8_t) {}
void bios::set_palette(const std::uint8_t*) {}
void bios::set_cursor_type(std::uint16_t) {}
void bios::set_cursor_position(std::uint8_t, std::uint8_t, std::uint8_t) {}
void bios::select_page(std::uint8_t) {}
void bios::scroll_up(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) {}
void bios::write_char_attribute(std::uint8_t, std::uint8_t, std::uint8_t, std::uint16_t) {}
void bios::teletype(std::uint8_t) {}
std::uint8_t* bios::video_buffer(std::uint8_t) { return memory_.data(); }
std::uint16_t& bios::cursor_word(std::uint8_t page) { return cursor_words_[page & 7]; }

}  // namespace pc::sim
