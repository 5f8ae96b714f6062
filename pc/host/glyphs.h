// The glyphs of the PC's character set (code page 437) as this system's
// characters, for the display and for a stream shown on a terminal.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc::host {

// The code point of the PC's glyph for a byte of code page 437 (00h as a blank).
char32_t glyph(std::uint8_t ch);

// The UTF-8 bytes of a code point of the glyphs (below 10000h) into `out`,
// which has room for 3; gives their count.
std::size_t encode_utf8(char32_t c, char* out);

}  // namespace pc::host
