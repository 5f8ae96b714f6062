// The two number conversions: the number text of a single, and text to number.
//
// Number text is computed in two halves that can be tried apart: the single's
// exact decimal value becomes a digit string (first rounded to 16 digits, then to
// 7, both half up), and only then are the digits laid out in fixed or exponent
// form behind the sign position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rt {

// A digit string: the integer `digits`, of `count` decimal digits (1 to 16, the
// first not 0 except for the value zero, whose digit string is the one digit 0),
// times 10 to the power `exponent` (the power of ten of its last digit). Trailing
// zeros are always dropped, so `digits` never ends in 0 except for zero itself.
struct digit_string {
  std::uint64_t digits = 0;
  int count = 1;
  int exponent = 0;
  friend bool operator==(const digit_string&, const digit_string&) = default;
};

// The magnitude of x written exactly in decimal and rounded to 16 significant
// digits, half up (the 17th digit decides; carries run leftwards).
digit_string sixteen_digits(float x);
// The 16-digit string rounded to 7 digits, half up on the 8th digit, with carries
// and trailing zeros dropped again.
digit_string seven_digits(const digit_string& sixteen);

// The longest number text: sign position, one digit, point, six digits, "E",
// exponent sign and two exponent digits.
inline constexpr std::size_t max_number_text = 13;

// Lays out a 7-digit string behind its sign position ("-" or a blank) in fixed
// form or exponent form; writes at most max_number_text bytes to `out` and gives
// their count.
std::size_t lay_out_number_text(bool negative, const digit_string& seven, char* out);

// The number text of x into `out` (room for max_number_text bytes); gives the count.
std::size_t write_number_text(float x, char* out);
// The number text of x: the sign position followed by the body.
std::string number_text(float x);

// Text to number: the decimal number or based integer at the start of `text`
// (leading blanks, tabs and line feeds skipped), as a double, never -0. At most
// 255 characters of the number are examined. Raises error 6 (Overflow) for a
// value beyond the double range and error 13 (Type mismatch) for a type suffix
// that the number does not allow.
double text_to_number(std::string_view text);

}  // namespace rt
