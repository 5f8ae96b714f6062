// What the tests of the hosts' displays share: text written straight into
// the video buffer, as the run-time's screen writes do, and the text mode a
// display takes for a window of each size.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "pc/bios.h"

namespace display_support {

// `text` in the cells of page 0 from `row` and `column` on, with `attribute`.
inline void put(pc::bios& b, int row, int column, std::string_view text, std::uint8_t attribute = 0x07) {
  std::uint8_t* cell = b.video_buffer(0) + (row * b.get_video_mode().columns + column) * 2;
  for (char c : text) {
    *cell++ = static_cast<std::uint8_t>(c);
    *cell++ = attribute;
  }
}

// A window (a terminal, a console window) of `columns` by `rows` cells and
// the text mode a display takes for it: `width` columns, `text_rows` rows.
struct window_mode {
  int columns, rows;
  int width, text_rows;
};
inline constexpr window_mode window_modes[] = {
    {80, 25, 80, 25}, {80, 24, 80, 25},  {132, 60, 80, 50}, {80, 49, 80, 50},
    {80, 48, 80, 43}, {100, 42, 80, 43}, {79, 30, 40, 25},  {20, 10, 40, 25},
};

// The BIOS tells the mode of `c`: mode 1 or 3, its width, its rows (1130h),
// on a VGA.
inline void expect_mode(pc::bios& b, const window_mode& c) {
  EXPECT_EQ(b.get_video_mode().columns, c.width);
  EXPECT_EQ(b.get_video_mode().mode, c.width == 40 ? 0x01 : 0x03);
  EXPECT_EQ(b.font_information(24) + 1, c.text_rows);
  EXPECT_EQ(b.adapter(), pc::display_adapter::vga);
}

}  // namespace display_support
