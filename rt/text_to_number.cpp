// Text to number: a decimal number or a based integer at the start of a text.
//
// A decimal number keeps its first 18 significant digits as the integer m, which
// is exact in the extended format, and scales it by 10^p in at most three
// extended multiplications by the factors of power_of_ten.h, each rounded to a
// 64-bit significand; the last product is rounded to the nearest double. This is
// not always the double nearest to the text, but it is what the program has
// always read back, so it is kept step for step.
#include <cstdint>

#include "rt/error.h"
#include "rt/extended.h"
#include "rt/number_text.h"
#include "rt/power_of_ten.h"

namespace rt {
namespace {

// The most characters of one number that are examined.
constexpr std::size_t max_examined = 255;
constexpr int max_digits = 18;
constexpr int max_exponent = 32767;
constexpr int min_scale = -346;
constexpr int max_scale = 314;
constexpr int no_character = -1;

constexpr double lowest_long = -2147483648.0;
constexpr double highest_long = 2147483647.0;

// Blanks, tabs and line feeds before a number.
bool is_leading_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
// Inside a decimal number carriage returns are passed over as well.
bool is_inner_blank(char c) { return is_leading_blank(c) || c == '\r'; }

// The value of a digit 0-9, A-F or a-f, or 16 for any other character.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 16;
}

// The type suffix after a number: "%" asks for a value in the 16-bit range, "&"
// for a whole number in the 32-bit range, "#" and "!" ask for nothing.
void check_suffix(int suffix, bool whole, double value) {
  if (suffix == '%') {
    if (!whole || value < -32768.0 || value > 32767.0) raise_error(error::type_mismatch);
  } else if (suffix == '&') {
    if (!whole) raise_error(error::type_mismatch);
  }
}

// (2 - 2^-53) x 2^1023: a product this large or larger rounds beyond the largest
// double.
constexpr std::uint16_t overflow_exponent = 1023 + extended::exponent_bias;
constexpr std::uint64_t overflow_significand = 0xFFFFFFFFFFFFFC00u;

double scale(std::uint64_t m, int p) {
  if (p < min_scale) p = min_scale;
  if (p > max_scale) p = max_scale;
  const int magnitude = p < 0 ? -p : p;
  const auto& factor = p < 0 ? power_of_ten::factors.negative : power_of_ten::factors.positive;
  const int a = magnitude % 8;
  const int b = (magnitude / 8) % 8;
  const int c = magnitude / 64;
  extended v(m);
  if (a != 0) v = v * factor[0][a];
  if (b != 0) v = v * factor[1][b];
  if (c != 0) v = v * factor[2][c];
  if (v.biased_exponent() > overflow_exponent ||
      (v.biased_exponent() == overflow_exponent && v.significand() >= overflow_significand))
    raise_error(error::overflow);
  return v.to_double();
}

double decimal_number(std::string_view w) {
  std::size_t i = 0;
  const auto skip_blanks = [&] {
    while (i < w.size() && is_inner_blank(w[i])) ++i;
  };
  const auto next = [&]() -> int {
    return i < w.size() ? static_cast<unsigned char>(w[i]) : no_character;
  };

  skip_blanks();
  bool negative = false;
  if (next() == '+' || next() == '-') {
    negative = next() == '-';
    ++i;
  }

  // Mantissa.
  std::uint64_t m = 0;
  int significant = 0;  // significant digits seen, kept or dropped
  int digits = 0;       // any digits at all
  int k = 0;            // digits before the point, less the leading zeros
  bool point = false;
  while (i < w.size()) {
    const char c = w[i];
    if (c >= '0' && c <= '9') {
      ++digits;
      if (significant == 0 && c == '0') {
        if (point) --k;  // a leading zero after the point
      } else {
        if (significant < max_digits) m = m * 10 + static_cast<std::uint64_t>(c - '0');
        ++significant;
        if (!point) ++k;
      }
    } else if (c == '.' && !point) {
      point = true;
    } else if (!is_inner_blank(c)) {
      break;
    }
    ++i;
  }

  // Exponent.
  bool letter = false;
  int t = 0;
  if (const int c = next(); c == 'E' || c == 'e' || c == 'D' || c == 'd') {
    letter = true;
    ++i;
    skip_blanks();
    bool exponent_negative = false;
    if (next() == '+' || next() == '-') {
      exponent_negative = next() == '-';
      ++i;
    }
    for (;;) {
      skip_blanks();
      const int d = next();
      if (d < '0' || d > '9') break;
      t = t * 10 + (d - '0');
      if (t > max_exponent) t = max_exponent;
      ++i;
    }
    if (exponent_negative) t = -t;
  }
  skip_blanks();
  const int suffix = next();

  double value = 0.0;
  if (significant > 0) {
    constexpr std::uint64_t padding[] = {1, 10, 100, 1'000, 10'000, 100'000, 1'000'000,
                                         10'000'000, 100'000'000, 1'000'000'000,
                                         10'000'000'000, 100'000'000'000, 1'000'000'000'000,
                                         10'000'000'000'000, 100'000'000'000'000,
                                         1'000'000'000'000'000, 10'000'000'000'000'000,
                                         100'000'000'000'000'000};
    if (significant < max_digits) m *= padding[max_digits - significant];  // zeros on the right
    value = scale(m, t + k - max_digits);
    if (negative && value != 0.0) value = -value;
  }
  const bool whole = digits > 0 && !point && !letter && value >= lowest_long && value <= highest_long;
  check_suffix(suffix, whole, value);
  return value;
}

// `w` is the text after "&".
double based_integer(std::string_view w) {
  std::uint32_t base = 8;
  std::size_t start = 0;
  if (!w.empty() && (w[0] == 'H' || w[0] == 'h')) {
    base = 16;
    start = 1;
  } else if (!w.empty() && (w[0] == 'O' || w[0] == 'o')) {
    start = 1;
  }
  w = w.substr(start, max_examined);

  std::size_t i = 0;
  bool negative = false;
  if (i < w.size() && (w[i] == '+' || w[i] == '-')) {
    negative = w[i] == '-';
    ++i;
  }
  std::uint32_t magnitude = 0;
  int digits = 0;
  bool overflowed = false;
  while (i < w.size()) {
    const int d = digit_value(w[i]);
    if (d >= static_cast<int>(base)) break;
    ++digits;
    ++i;
    const std::uint64_t wider = std::uint64_t{magnitude} * base + static_cast<std::uint32_t>(d);
    magnitude = static_cast<std::uint32_t>(wider);
    // Past 32 bits the scan stops after this digit; the value is then its low 32
    // bits, and the number is not whole.
    if (wider > 0xFFFFFFFFu) {
      overflowed = true;
      break;
    }
  }
  const int suffix = i < w.size() ? static_cast<unsigned char>(w[i]) : no_character;

  const std::int64_t signed_magnitude =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  const bool whole = digits > 0 && !overflowed && signed_magnitude >= -2147483648LL &&
                     signed_magnitude <= 2147483647LL;
  std::int64_t value;
  if (suffix == '&') {
    value = signed_magnitude;
  } else if (!negative && magnitude <= 0xFFFF) {
    value = magnitude >= 0x8000 ? static_cast<std::int64_t>(magnitude) - 0x10000 : magnitude;
  } else {
    // 32-bit two's complement of the signed magnitude.
    const std::uint32_t bits = negative ? 0u - magnitude : magnitude;
    value = bits >= 0x80000000u ? static_cast<std::int64_t>(bits) - 0x100000000LL : bits;
  }
  check_suffix(suffix, whole, static_cast<double>(value));
  return static_cast<double>(value);
}

}  // namespace

double text_to_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_leading_blank(text[i])) ++i;
  if (i < text.size() && text[i] == '&') return based_integer(text.substr(i + 1));
  return decimal_number(text.substr(i, max_examined));
}

}  // namespace rt
