// The PC's character set, code page 437: the glyph that each byte shows on a
// PC screen, as a Unicode code point. Every display of a host draws bytes as
// these glyphs, never as control bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// The code point of the PC's glyph for a byte of code page 437 (00h as a blank).
char32_t glyph(std::uint8_t ch);

// The UTF-8 bytes of a code point of the glyphs (below 10000h) into `out`,
// which has room for 3; gives their count.
std::size_t encode_utf8(char32_t c, char* out);

}  // namespace pc
